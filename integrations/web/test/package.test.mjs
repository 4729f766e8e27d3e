// SPDX-License-Identifier: Zlib
// The npm package in Node against the native program: every KWZ file of the
// corpora gives the native bytes, the same facts as `unkwz --info --json`,
// the library's result codes on damaged files, and no memory kept over
// many decodes.
//
//   UNKWZ_NATIVE=build-web/native/unkwz node --test package.test.mjs
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { corpusFiles, kwzpack, native, packageDir, repo, systemNative, nativeFacts } from './common.mjs';

const unkwz = await import(join(packageDir, 'index.js'));
const files = corpusFiles();

function nativeModule(file, extra = [], program = native) {
  return execFileSync(program, ['-c', '--mpeg=silence', ...extra, file], { maxBuffer: 1 << 30 });
}

function nativeInfo(file) {
  return nativeFacts(execFileSync(native, ['--info', '--json', '--mpeg=silence', file], { encoding: 'utf8' }));
}

describe('every corpus file', () => {
  assert.ok(files.length >= 40, `too few KWZ files found (${files.length}): is the corpus there?`);
  test('decodes to the bytes the native program writes', async () => {
    for (const file of files) {
      const { module, format } = await unkwz.decode(readFileSync(file));
      const expected = nativeModule(file);
      assert.ok(Buffer.from(module).equals(expected), `${file}: ${module.length} bytes, native ${expected.length}`);
      assert.equal(format, nativeInfo(file).format.toLowerCase(), file);
    }
  });
  test('without Vorbis samples, decodes to the bytes of the native program on the system libraries', async () => {
    let compared = 0;
    for (const file of files) {
      if (nativeInfo(file).samples.some((s) => s.storage.startsWith('vorbis'))) continue;
      const { module } = await unkwz.decode(readFileSync(file));
      assert.ok(Buffer.from(module).equals(nativeModule(file, [], systemNative)), file);
      compared += 1;
    }
    assert.ok(compared >= 30, `only ${compared} files without Vorbis samples`);
  });
  test('decodes with skipSamples to the native --skip-samples bytes', async () => {
    for (const file of files) {
      const { module } = await unkwz.decode(readFileSync(file), { skipSamples: true });
      assert.ok(Buffer.from(module).equals(nativeModule(file, ['--skip-samples'])), file);
    }
  });
  test('shows what --info shows', async () => {
    for (const file of files) {
      const info = await unkwz.inspect(readFileSync(file));
      const expected = nativeInfo(file);
      assert.equal(info.status, 'ok', file);
      for (const key of ['kwz_version', 'name', 'channels', 'orders', 'patterns', 'tracks', 'instruments', 'truncated']) {
        assert.deepEqual(info[key], expected[key], `${file}: ${key}`);
      }
      assert.equal(info.format, expected.format.toLowerCase(), file);
      assert.equal(info.samples.length, expected.samples.length, file);
      info.samples.forEach((s, i) => {
        const e = expected.samples[i];
        for (const key of ['number', 'name', 'length', 'loop', 'sustain', 'bits', 'channels', 'storage', 'stored_bytes']) {
          assert.deepEqual(s[key], e[key], `${file}: sample ${i + 1} ${key}`);
        }
        const related = e.shared_with ?? e.headers_from;
        if (related !== undefined) assert.equal(s.related, related ?? 0, `${file}: sample ${i + 1} related`);
      });
    }
  });
  test('passes the header test', () => {
    for (const file of files) assert.equal(unkwz.probe(readFileSync(file)), true, file);
  });
});

// Damaged files made from a real one, each with the result the library
// gives and the reason the native program prints for it.
const sound = readFileSync(files[0]);
const header = sound[3] === 5 ? 12 : 8;
const withBytes = (at, bytes) => {
  const copy = Uint8Array.from(sound);
  copy.set(bytes, at);
  return copy;
};
const damaged = [
  { name: 'empty', bytes: new Uint8Array(0), code: 2 },
  { name: 'no magic', bytes: new TextEncoder().encode('MZ\x90\x00 not a packed module at all'), code: 2 },
  { name: 'only "KWZ"', bytes: new TextEncoder().encode('KWZ'), code: 2 },
  { name: 'a newer version', bytes: withBytes(3, [9]), code: 2 },
  { name: 'cut inside the header', bytes: sound.subarray(0, header - 2), code: 3 },
  { name: 'cut inside the song data', bytes: sound.subarray(0, header + 12), code: 3 },
  // The native program gets 2 GiB and finds the song data short of it; the
  // WebAssembly memory stops at 2 GiB in all, so the buffer is refused.
  { name: 'song data of 2 GiB - 1', bytes: withBytes(4, [0xff, 0xff, 0xff, 0x7f]), code: 3, ours: 'out of memory' },
  { name: 'song data overwritten', bytes: withBytes(header, new Uint8Array(64).fill(0xff)), code: 3 },
];

describe('damaged files', () => {
  const folder = mkdtempSync(join(tmpdir(), 'unkwz-web-'));
  for (const c of damaged) {
    test(`${c.name}: result ${c.code}, with the native program's reason`, async () => {
      const error = await unkwz.decode(c.bytes).then(() => null, (e) => e);
      assert.ok(error instanceof Error, 'decode should fail');
      assert.equal(error.code, c.code);
      const path = join(folder, `${c.name.replace(/\W+/g, '-')}.kwz`);
      writeFileSync(path, c.bytes);
      const run = spawnSync(native, ['-c', path], { encoding: 'latin1' });
      assert.equal(run.status, 1, `the native program should fail too: ${run.stderr}`);
      if (c.ours) assert.equal(error.message, c.ours);
      else assert.ok(run.stderr.includes(error.message), `native says ${JSON.stringify(run.stderr)}, we say ${JSON.stringify(error.message)}`);
    });
  }
  test('a version byte above 5 and a short buffer fail the header test', () => {
    assert.equal(unkwz.probe(withBytes(3, [6])), false);
    assert.equal(unkwz.probe(sound.subarray(0, header)), false);
    assert.equal(unkwz.probe(withBytes(4, [0, 0, 0, 0])), false);
  });
  test('the header test in JavaScript answers as the library compiled to WebAssembly', async () => {
    const core = await import(join(packageDir, 'core.js'));
    const { instance } = await WebAssembly.instantiate(readFileSync(join(packageDir, 'unkwz.wasm')), core.unkwzImports());
    const library = core.bindUnkwz(instance);
    assert.equal(unkwz.version, library.version);
    // Every version byte, sizes at and around each limit, every length up to 20.
    const cases = [];
    for (const version of [0, 4, 5, 6, 255]) {
      for (const unpacked of [0, 1, 0x7fffffff, 0x80000000, 0xffffffff]) {
        for (const packed of [0, 1, 7, 8, 9, 0xffffffff]) {
          const b = new Uint8Array(20);
          b.set([0x4b, 0x57, 0x5a, version]);
          new DataView(b.buffer).setUint32(4, unpacked, true);
          new DataView(b.buffer).setUint32(8, packed, true);
          for (let length = 0; length <= 20; length += 1) cases.push(b.subarray(0, length));
        }
      }
    }
    cases.push(new TextEncoder().encode('KWY\x05aaaaaaaaaaaa'), sound);
    let accepted = 0;
    for (const bytes of cases) {
      assert.equal(unkwz.probe(bytes), library.probe(bytes), `${Buffer.from(bytes).toString('hex')}`);
      accepted += unkwz.probe(bytes) ? 1 : 0;
    }
    assert.ok(accepted > 50 && accepted < cases.length / 2, `${accepted} of ${cases.length} accepted`);
  });
});

// What the module cannot hold is said in `losses`, and the bytes are still
// the native program's: MPEG samples (no MPEG decoder here) and a file that
// ends inside its sample data.
describe('what a module lacks', () => {
  const folder = mkdtempSync(join(tmpdir(), 'unkwz-web-lacks-'));
  test('MPEG samples become silence, and losses says how many', async () => {
    const module = join(repo, 'tests', 'data', 'corpus', 'modules', 'test-dev_cases_mod_DelayBreak.mod');
    const packed = join(folder, 'mpeg.kwz');
    execFileSync(kwzpack, ['-q', '--codec=mpeg', '--bitrate=128', '-o', packed, module]);
    const bytes = readFileSync(packed);
    const info = await unkwz.inspect(bytes);
    const mpeg = info.samples.filter((s) => s.storage === 'mpeg').length;
    assert.equal(mpeg, nativeInfo(packed).samples.filter((s) => s.storage === 'mpeg').length);
    assert.ok(mpeg >= 2, `only ${mpeg} MPEG samples in the fixture`);
    const decoded = await unkwz.decode(bytes);
    assert.deepEqual(decoded.losses, [`${mpeg} MPEG samples were written as silence (no MPEG decoder in this build)`]);
    assert.ok(Buffer.from(decoded.module).equals(nativeModule(packed)));
    assert.deepEqual((await unkwz.decode(bytes, { skipSamples: true })).losses, []);
  });
  test('a file that ends inside its samples is rebuilt with zeros, and losses says so', async () => {
    const raw = files.find((f) => f.includes('/raw/') && readFileSync(f).length > 50000);
    const whole = readFileSync(raw);
    const cut = whole.subarray(0, whole.length - 1000);
    const path = join(folder, 'cut.kwz');
    writeFileSync(path, cut);
    const decoded = await unkwz.decode(cut);
    assert.deepEqual(decoded.losses, ['the file ends early; what is missing was rebuilt as zeros']);
    assert.ok(Buffer.from(decoded.module).equals(nativeModule(path)), raw);
    assert.equal(nativeInfo(path).truncated, true);
  });
});

describe('the package as npm packs it', () => {
  test('installs from its tarball and decodes when imported by name', () => {
    const folder = mkdtempSync(join(tmpdir(), 'unkwz-web-install-'));
    const tarball = execFileSync('npm', ['pack', '--silent', '--pack-destination', folder, packageDir], { encoding: 'utf8' }).trim().split('\n').pop();
    writeFileSync(join(folder, 'package.json'), '{"private": true, "type": "module"}');
    execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--silent', join(folder, tarball)], { cwd: folder });
    const script = "import { readFileSync } from 'node:fs'; import { decode, version } from 'unkwz';" +
      'const r = await decode(readFileSync(process.argv[1])); console.log(version, r.format, r.module.length);';
    const file = files[0];
    const said = execFileSync('node', ['--input-type=module', '-e', script, file], { cwd: folder, encoding: 'utf8' }).trim();
    assert.equal(said, `${unkwz.version} ${nativeInfo(file).format.toLowerCase()} ${nativeModule(file).length}`);
  });
});

describe('memory', () => {
  test('1,000 decodes, good and damaged, keep nothing and do not grow the memory', async () => {
    const bad = damaged.find((c) => c.name === 'song data overwritten').bytes;
    const vorbis = files.find((f) => f.includes('/vorbis/')) ?? files[0];
    const good = readFileSync(vorbis);
    await unkwz.decode(good);
    const before = (await unkwz.memoryUse());
    for (let i = 0; i < 1000; i += 1) {
      await unkwz.decode(i % 10 === 9 ? bad : good).catch(() => {});
      if (i % 100 === 0) await unkwz.inspect(good);
    }
    const after = (await unkwz.memoryUse());
    assert.equal(after.heapInUse, before.heapInUse, 'bytes still held by the heap');
    assert.equal(after.memoryBytes, before.memoryBytes, 'the memory grew');
  });
  test('a small file that asks for 512 MiB leaves no such memory behind', async () => {
    const hostile = Uint8Array.from(sound);
    new DataView(hostile.buffer).setUint32(4, 512 << 20, true);  // its song data would unpack to 512 MiB
    const error = await unkwz.decode(hostile).then(() => null, (e) => e);
    assert.equal(error?.code, 3);
    const after = await unkwz.memoryUse();
    assert.ok(after.memoryBytes < 16 << 20, `${after.memoryBytes} bytes of memory kept`);
    assert.equal(after.heapInUse, 0);
    assert.ok(Buffer.from((await unkwz.decode(sound)).module).equals(nativeModule(files[0])), 'the next decode');
  });
  test('the memory grows with the largest file, not beyond', async () => {
    let largest = 0;
    for (const file of files) {
      const bytes = readFileSync(file);
      const { module } = await unkwz.decode(bytes);
      largest = Math.max(largest, bytes.length + module.length);
    }
    // Input, output and the decoder's working buffers, plus the 2 MiB it starts with.
    assert.ok((await unkwz.memoryUse()).memoryBytes <= 4 * largest + (4 << 20), `${(await unkwz.memoryUse()).memoryBytes} bytes of memory for files of ${largest}`);
  });
});
