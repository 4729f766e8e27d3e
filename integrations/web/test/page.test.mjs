// SPDX-License-Identifier: Zlib
// The page in headless Chromium (Debian's), from file:// and from a small
// web server on 127.0.0.1: files picked and dropped, the facts it lists
// against `unkwz --info --json`, downloads (one module, and a zip of all)
// against the native program's bytes, two seconds of playing that must not
// be silent, a damaged file's reason, the keyboard, and no request to
// anywhere else. Leaves a screenshot in build-web/page.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, mkdtempSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { basename, extname, join, normalize } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { buildDir, corpusFiles, kwzpack, native, repo, siteDir, nativeFacts } from './common.mjs';

const require = createRequire(join(process.env.UNKWZ_TEST_DEPS ?? join(buildDir, 'test-deps', 'node_modules'), 'x'));
const puppeteer = require('puppeteer-core');

const corpus = corpusFiles();
const pick = (part) => corpus.find((f) => f.includes(part));
// One of each format, one with Vorbis samples, and one that plays for a while.
const goodFiles = [
  pick('lossless/test-dev_cases_it_PatternDelaysRetrig'),
  pick('vorbis/test-dev_data_m_MRHPx-HBTN_LUCiFER.xm'),
  pick('raw/test-dev_cases_mod_DelayBreak'),
  pick('lossless/test-dev_cases_s3m_OffsetLoopWraparound'),
  pick('raw/test-dev_data_TEMPO.MTM'),
];
const work = mkdtempSync(join(tmpdir(), 'unkwz-page-'));
const damagedFile = join(work, 'damaged.kwz');
{
  const bytes = Uint8Array.from(readFileSync(goodFiles[0]));
  bytes.fill(0xff, bytes[3] === 5 ? 12 : 8, 80);  // the song data no longer unpacks
  writeFileSync(damagedFile, bytes);
}
// A file whose samples are MPEG-coded, which the page writes as silence.
const mpegFile = join(work, 'mpeg-samples.kwz');
execFileSync(kwzpack, ['-q', '--codec=mpeg', '-o', mpegFile, join(repo, 'tests', 'data', 'corpus', 'modules', 'test-dev_cases_mod_DelayBreak.mod')]);
// A module dropped by mistake, not packed.
const notKwzFile = join(repo, 'tests', 'data', 'corpus', 'modules', 'test-dev_cases_it_Bidi-Loops.it');
const failingFiles = [damagedFile, notKwzFile];
const nativeInfo = (file) => nativeFacts(execFileSync(native, ['--info', '--json', '--mpeg=silence', file], { encoding: 'utf8' }));
const nativeModule = (file) => execFileSync(native, ['-c', '--mpeg=silence', file], { maxBuffer: 1 << 30 });

// ---- a web server for build-web/, on the loopback only ---------------------
const types = { '.json': 'application/json', '.md': 'text/plain', '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
let server = null;
let origin = '';
before(async () => {
  server = createServer((request, response) => {
    const path = normalize(join(buildDir, decodeURIComponent(new URL(request.url, 'http://x').pathname)));
    if (!path.startsWith(buildDir) || !existsSync(path) || statSync(path).isDirectory()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[extname(path)] ?? 'application/octet-stream' });
    createReadStream(path).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  // However the tests end, the server does not outlive them by long.
  setTimeout(() => server.close(), 5 * 60 * 1000).unref();
});
after(() => server.close());

async function launch() {
  const args = ['--autoplay-policy=no-user-gesture-required'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true, args });
}

// What the page lists for each file.
const listed = (page) => page.$$eval('#files > li', (items) => items.map((li) => ({
  title: li.querySelector('h2').textContent,
  state: li.dataset.state,
  problem: li.querySelector('.problem')?.textContent ?? null,
  facts: Object.fromEntries([...li.querySelectorAll('dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent])),
  // Each sample's row as `unkwz --info` writes its line (after the name).
  samples: [...li.querySelectorAll('tbody tr')].map((tr) => {
    const [, , frames, type, loop, sustain, stored] = [...tr.cells].map((td) => td.textContent.replace('–', '-'));
    return `${frames} frames, ${type}, loop ${loop}${sustain === '—' ? '' : `, sustain loop ${sustain}`}, ${stored}`;
  }),
})));

async function dropFiles(page, files) {
  const payload = files.map((f) => ({ name: basename(f), data: readFileSync(f).toString('base64') }));
  await page.evaluate((items) => {
    const transfer = new DataTransfer();
    for (const item of items) {
      const bytes = Uint8Array.from(atob(item.data), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], item.name));
    }
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, payload);
}

async function waitForFile(folder, name) {
  for (let i = 0; i < 200; i += 1) {
    const path = join(folder, name);
    if (existsSync(path) && !readdirSync(folder).some((f) => f.endsWith('.crdownload'))) return readFileSync(path);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`${name} was not downloaded`);
}

// Reads a zip with Python's zipfile, which checks every CRC: an oracle
// that is not our own writer.
function unzip(path) {
  const script = 'import base64,json,sys,zipfile\n' +
    'z=zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n' +
    'print(json.dumps({i.filename: base64.b64encode(z.read(i)).decode() for i in z.infolist()}))';
  const listing = JSON.parse(execFileSync('python3', ['-c', script, path], { encoding: 'utf8', maxBuffer: 1 << 30 }));
  return Object.fromEntries(Object.entries(listing).map(([name, data]) => [name, Buffer.from(data, 'base64')]));
}

const moduleName = (file, format) => basename(file).replace(/\.kwz$/i, '').replace(new RegExp(`(\\.${format})?$`, 'i'), (m) => m || `.${format}`);

for (const where of ['file', 'http']) {
  describe(`the page from ${where === 'file' ? 'file://' : 'a web server'}`, () => {
    let browser;
    let page;
    const requests = [];
    const downloads = mkdtempSync(join(tmpdir(), `unkwz-downloads-${where}-`));
    before(async () => {
      browser = await launch();
      page = await browser.newPage();
      await page.setViewport({ width: 1100, height: 1400 });
      page.on('request', (request) => requests.push(request.url()));
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      const cdp = await page.createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      const url = where === 'file' ? pathToFileURL(join(siteDir, 'index.html')).href : `${origin}/site/index.html`;
      await page.goto(url);
      await page.waitForFunction(() => document.body.dataset.ready === 'true' || /cannot start|stopped/.test(document.getElementById('status').textContent), { timeout: 20000 });
      assert.equal(await page.$eval('body', (b) => b.dataset.ready), 'true', `the decoder did not start: ${await page.$eval('#status', (s) => s.textContent)} ${errors.join('; ')}`);
    });
    after(async () => {
      if (browser) await browser.close();
    });

    test('lists picked and dropped files with the facts --info gives, and the reason a damaged one fails', async () => {
      const input = await page.$('#pick');
      await input.uploadFile(...goodFiles.slice(0, 2));
      await dropFiles(page, [...goodFiles.slice(2), ...failingFiles]);
      await page.waitForFunction((n) => document.querySelectorAll('#files > li').length === n && document.body.dataset.busy === '0',
        { timeout: 20000 }, goodFiles.length + failingFiles.length);
      const items = await listed(page);
      assert.deepEqual(items.map((i) => i.title), [...goodFiles, ...failingFiles].map((f) => basename(f)));
      goodFiles.forEach((file, n) => {
        const info = nativeInfo(file);
        const item = items[n];
        assert.equal(item.state, 'decoded', file);
        assert.ok(item.facts.Format.startsWith(`${info.format} (`) && item.facts.Format.endsWith(`KWZ version ${info.kwz_version}`), `${file}: ${item.facts.Format}`);
        assert.equal(item.facts['Song name'], info.name === '' ? '(none)' : `“${info.name}”`, file);
        for (const [label, key] of [['Channels', 'channels'], ['Orders', 'orders'], ['Patterns', 'patterns'], ['Tracks', 'tracks'], ['Instruments', 'instruments']]) {
          assert.equal(item.facts[label], String(info[key]), `${file}: ${label}`);
        }
        assert.equal(item.facts.Samples, String(info.samples.length), file);
        const lines = execFileSync(native, ['--info', file], { encoding: 'latin1' }).split('\n')
          .filter((line) => /^ {2}sample \d+: /.test(line)).map((line) => line.replace(/^ {2}sample \d+: ".*?", /, ''));
        assert.deepEqual(item.samples, lines, file);
      });
      for (const broken of items.slice(goodFiles.length)) assert.equal(broken.state, 'failed', broken.title);
    });

    test('a damaged file, and one that is no KWZ file, show the reason the native program gives', async () => {
      const items = await listed(page);
      failingFiles.forEach((file, n) => {
        let stderr = '';
        try {
          execFileSync(native, ['-c', file], { stdio: ['ignore', 'ignore', 'pipe'] });
        } catch (error) {
          stderr = error.stderr.toString('latin1');
        }
        const problem = items[goodFiles.length + n].problem.replace(/^Cannot be read: /, '');
        assert.ok(problem.length > 10 && stderr.includes(problem), `${file}: page: ${problem}; native: ${stderr}`);
      });
    });

    test('downloads one module and a zip of all with the native bytes', async () => {
      const first = goodFiles[0];
      const format = nativeInfo(first).format.toLowerCase();
      await page.click('#files > li:first-child .buttons button:first-child');
      assert.ok((await waitForFile(downloads, moduleName(first, format))).equals(nativeModule(first)), 'the module differs');
      await page.click('#download-all');
      await waitForFile(downloads, 'modules.zip');
      const archive = unzip(join(downloads, 'modules.zip'));
      assert.deepEqual(Object.keys(archive).sort(), goodFiles.map((f) => moduleName(f, nativeInfo(f).format.toLowerCase())).sort());
      for (const file of goodFiles) {
        const name = moduleName(file, nativeInfo(file).format.toLowerCase());
        assert.ok(archive[name].equals(nativeModule(file)), `${name} in the zip differs`);
      }
    });

    test('every control is reached with Tab, and plays two seconds of sound from the keyboard', async () => {
      await page.focus('#pick');
      const reached = [];
      for (let i = 0; i < 40; i += 1) {
        reached.push(await page.evaluate(() => document.activeElement.id || document.activeElement.textContent));
        await page.keyboard.press('Tab');
      }
      assert.ok(reached.includes('pick'));
      assert.ok(reached.includes('download-all'));
      for (const file of goodFiles) assert.ok(reached.includes('Play'), file);
      assert.ok(reached.some((r) => r === `Download ${moduleName(goodFiles[1], 'xm')}`));
      // Play the XM (Vorbis samples) with the keyboard: focus its Play button by Tab.
      await page.focus('#pick');
      for (let i = 0; i < 40; i += 1) {
        await page.keyboard.press('Tab');
        const label = await page.evaluate(() => document.activeElement.getAttribute('aria-label'));
        if (label === `Play ${basename(goodFiles[1])}`) break;
      }
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => !document.getElementById('player').hidden, { timeout: 5000 });
      await new Promise((resolve) => setTimeout(resolve, 2000));
      const played = await page.evaluate(() => ({ ...window.unkwzPage.play, text: document.getElementById('position').textContent }));
      const rate = await page.evaluate(() => new AudioContext().sampleRate);
      assert.ok(played.frames >= 1.5 * rate, `only ${played.frames} frames rendered in two seconds`);
      assert.ok(played.peak > 0.01, `the sound is silent (peak ${played.peak})`);
      assert.ok(played.position !== null && /pattern \d+, row \d+/.test(played.text), `no position shown: ${played.text}`);
      if (where === 'file') {
        // One sample table open, to show it too.
        await page.$eval('#files > li:nth-child(3) details', (d) => { d.open = true; });
        await page.screenshot({ path: join(buildDir, 'page.png'), fullPage: true });
      }
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => document.getElementById('player').hidden, { timeout: 5000 });
    });

    test('says which samples a module lacks', async () => {
      await dropFiles(page, [mpegFile]);
      await page.waitForFunction(() => document.querySelector('#files > li:last-child').dataset.state === 'decoded', { timeout: 20000 });
      const notes = await page.$$eval('#files > li:last-child .loss', (ps) => ps.map((p) => p.textContent));
      const mpeg = nativeInfo(mpegFile).samples.filter((s) => s.storage === 'mpeg').length;
      assert.deepEqual(notes, [`Note: ${mpeg} MPEG samples were written as silence (no MPEG decoder in this build).`]);
    });

    test('keeps two modules of the same name apart in the zip', async () => {
      const again = join(mkdtempSync(join(tmpdir(), 'unkwz-same-name-')), basename(goodFiles[2]));
      const other = pick('raw/test-dev_cases_mod_PTInstrSwap');
      writeFileSync(again, readFileSync(other));  // another MOD under the same file name
      await dropFiles(page, [again]);
      await page.waitForFunction((n) => document.querySelectorAll('#files > li[data-state="decoded"]').length === n,
        { timeout: 20000 }, goodFiles.length + 2);
      const folder = mkdtempSync(join(tmpdir(), `unkwz-zip-${where}-`));
      const cdp = await page.createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
      await page.click('#download-all');
      await waitForFile(folder, 'modules.zip');
      const archive = unzip(join(folder, 'modules.zip'));
      const second = basename(goodFiles[2]).replace(/\.mod\.kwz$/i, ' (2).mod');
      assert.ok(archive[second]?.equals(nativeModule(other)), `no ${second} in ${Object.keys(archive)}`);
      assert.ok(archive[moduleName(goodFiles[2], 'mod')].equals(nativeModule(goodFiles[2])));
      assert.equal(Object.keys(archive).length, goodFiles.length + 2);
    });

    test('asks for nothing outside the page', () => {
      const allowed = where === 'file' ? ['file:', 'blob:', 'data:'] : [`${origin}/`, 'blob:', 'data:'];
      const elsewhere = requests.filter((url) => !allowed.some((prefix) => url.startsWith(prefix)));
      assert.deepEqual(elsewhere, []);
    });
  });
}

describe('the npm package in a browser', () => {
  test('loads in a page and in a module worker, and decodes the native bytes', async () => {
    const browser = await launch();
    try {
      const page = await browser.newPage();
      await page.goto(`${origin}/npm/package.json`);
      const file = goodFiles[0];
      const data = readFileSync(file).toString('base64');
      const lengths = await page.evaluate(async (kwz) => {
        const bytes = Uint8Array.from(atob(kwz), (c) => c.charCodeAt(0));
        const here = await import('/npm/index.js');
        const inPage = await here.decode(bytes);
        const source = `import { decode } from '${location.origin}/npm/index.js';
          onmessage = async (e) => { const r = await decode(e.data); postMessage(r.module.length); };`;
        const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })), { type: 'module' });
        const inWorker = await new Promise((resolve, reject) => {
          worker.onmessage = (e) => resolve(e.data);
          worker.onerror = (e) => reject(new Error(e.message));
          worker.postMessage(bytes);
        });
        return { inPage: inPage.module.length, inWorker, format: inPage.format, sum: inPage.module.reduce((s, b) => (s * 31 + b) >>> 0, 0) };
      }, data);
      const expected = nativeModule(file);
      assert.equal(lengths.inPage, expected.length);
      assert.equal(lengths.inWorker, expected.length);
      assert.equal(lengths.format, 'it');
      assert.equal(lengths.sum, expected.reduce((s, b) => (s * 31 + b) >>> 0, 0));
    } finally {
      await browser.close();
    }
  });
});
