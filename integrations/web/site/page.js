// SPDX-License-Identifier: Zlib
// The page: lists the KWZ files given to it, hands back their modules and
// plays them. Decoding and rendering happen in the worker (worker.js), so a
// large file never freezes the page. Everything it needs is in assets.js,
// put there by the build, so that it works from file:// as well as from a
// web server, and reaches no network. The words for what each sample is
// stored as come from the decoder's core.js, loaded before this file.
/* global UNKWZ_ASSETS, makeZip, storageText */
'use strict';

const FORMAT_TITLES = {
  it: 'Impulse Tracker',
  xm: 'FastTracker 2',
  s3m: 'Scream Tracker 3',
  mod: 'Amiga MOD',
  mtm: 'MultiTracker',
};
const CHUNK_FRAMES = 4096;
const AHEAD_SECONDS = 0.6;

const $ = (id) => document.getElementById(id);
const entries = []; // { file, info, result, failure, element }
// What tests and curious users can read: the list, and what the player did.
window.unkwzPage = { entries, play: { chunks: 0, frames: 0, peak: 0, position: null } };

// ---- the worker -------------------------------------------------------------
function base64Bytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

const worker = new Worker(URL.createObjectURL(new Blob([UNKWZ_ASSETS.workerSource], { type: 'text/javascript' })));
let nextId = 1;
const waiting = new Map();
worker.onmessage = (event) => {
  const reply = event.data;
  const pending = waiting.get(reply.id);
  waiting.delete(reply.id);
  if (reply.error !== undefined) pending.reject(new Error(reply.error));
  else pending.resolve(reply);
};
worker.onerror = (event) => {
  $('status').textContent = `The decoder stopped: ${event.message || 'unknown error'}`;
};
function ask(type, fields = {}, transfer = []) {
  const id = nextId;
  nextId += 1;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    worker.postMessage({ id, type, ...fields }, transfer);
  });
}

const started = (() => {
  const unkwzWasm = base64Bytes(UNKWZ_ASSETS.unkwzWasm);
  const xmpWasm = base64Bytes(UNKWZ_ASSETS.xmpWasm);
  return ask('start', { unkwzWasm, xmpWasm }, [unkwzWasm.buffer, xmpWasm.buffer]).then((reply) => {
    $('version').textContent = reply.version;
    $('status').textContent = 'Ready. Drop KWZ files, or choose them.';
    document.body.dataset.ready = 'true';
    return reply;
  });
})();
started.catch((error) => {
  $('status').textContent = `The decoder cannot start: ${error.message}`;
});

// ---- names ------------------------------------------------------------------
// As `unkwz` names its outputs: ".kwz" in any case is dropped and the
// format's extension added, unless the name already ends with it.
function moduleName(input, format) {
  let base = input.replace(/\.kwz$/i, '');
  if (base === '') base = 'module';
  return base.toLowerCase().endsWith(`.${format}`) ? base : `${base}.${format}`;
}

// Distinct names for the zip: a second "song.it" becomes "song (2).it".
function distinctNames(names) {
  const taken = new Set();
  return names.map((name) => {
    let candidate = name;
    const dot = name.lastIndexOf('.');
    for (let n = 2; taken.has(candidate.toLowerCase()); n += 1) {
      candidate = dot > 0 ? `${name.slice(0, dot)} (${n})${name.slice(dot)}` : `${name} (${n})`;
    }
    taken.add(candidate.toLowerCase());
    return candidate;
  });
}

// Names are bytes in the tracker's code page, shown one character a byte.
function shownName(text) {
  return text === '' ? '(none)' : `“${text}”`;
}

// ---- the list ---------------------------------------------------------------
function element(tag, fields = {}, children = []) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(fields)) {
    if (key === 'text') node.textContent = value;
    else if (key === 'className') node.className = value;
    else node.setAttribute(key, value);
  }
  for (const child of children) node.append(child);
  return node;
}

function loopText(loop) {
  return `${loop.start}–${loop.end} ${loop.on ? (loop.pingpong ? 'ping-pong' : 'on') : 'off'}`;
}

function sampleTable(samples) {
  const head = element('tr', {}, ['#', 'Name', 'Frames', 'Type', 'Loop', 'Sustain loop', 'Stored as', 'Stored bytes'].map(
    (title) => element('th', { scope: 'col', text: title })));
  const rows = samples.map((s) => element('tr', {}, [
    element('td', { className: 'n', text: String(s.number) }),
    element('td', { text: s.name }),
    element('td', { className: 'n', text: String(s.length) }),
    element('td', { text: `${s.bits}-bit ${s.channels === 2 ? 'stereo' : 'mono'}` }),
    element('td', { text: loopText(s.loop) }),
    element('td', { text: s.sustain.on ? loopText(s.sustain) : '—' }),
    element('td', { text: storageText(s) }),
    element('td', { className: 'n', text: String(s.stored_bytes) }),
  ]));
  return element('table', {}, [element('thead', {}, [head]), element('tbody', {}, rows)]);
}

function facts(pairs) {
  const list = element('dl', { className: 'facts' });
  for (const [term, value] of pairs) list.append(element('dt', { text: term }), element('dd', { text: value }));
  return list;
}

function showEntry(entry) {
  const { info, result, failure } = entry;
  const item = entry.element;
  item.replaceChildren(element('h2', { text: entry.file.name }));
  item.className = failure ? 'file failed' : 'file';
  if (failure) {
    item.dataset.state = 'failed';
    item.append(element('p', { className: 'problem', text: `Cannot be read: ${failure.message}` }));
    return;
  }
  item.dataset.state = 'decoded';
  item.dataset.format = result.format;
  const name = moduleName(entry.file.name, result.format);
  item.append(facts([
    ['Format', `${result.format.toUpperCase()} (${FORMAT_TITLES[result.format]}), KWZ version ${info.kwz_version}`],
    ['Song name', shownName(info.name)],
    ['Channels', String(info.channels)],
    ['Orders', String(info.orders)],
    ['Patterns', String(info.patterns)],
    ['Tracks', String(info.tracks)],
    ['Instruments', String(info.instruments)],
    ['Samples', String(info.samples.length)],
    ['Sizes', `${entry.file.size} bytes of KWZ, ${result.module.length} bytes of module`],
  ]));
  for (const loss of result.losses) item.append(element('p', { className: 'loss', text: `Note: ${loss}.` }));
  if (info.samples.length > 0) {
    const details = element('details', {}, [element('summary', { text: `The ${info.samples.length} samples` })]);
    details.append(sampleTable(info.samples));
    item.append(details);
  }
  const download = element('button', { type: 'button', text: `Download ${name}` });
  download.addEventListener('click', () => saveBytes(result.module, name));
  const play = element('button', { type: 'button', text: 'Play', 'aria-label': `Play ${entry.file.name}` });
  play.addEventListener('click', () => playEntry(entry));
  item.append(element('div', { className: 'buttons' }, [download, play]));
}

function updateSummary() {
  const good = entries.filter((e) => e.result);
  const failed = entries.filter((e) => e.failure).length;
  const busy = entries.length - good.length - failed;
  $('download-all').hidden = good.length < 2;
  $('status').textContent = busy > 0
    ? `Reading ${busy} file${busy === 1 ? '' : 's'}…`
    : `${entries.length} file${entries.length === 1 ? '' : 's'}: ${good.length} converted, ${failed} cannot be read.`;
  document.body.dataset.busy = String(busy);
}

async function addFile(file) {
  const item = element('li', { className: 'file', 'data-state': 'reading' }, [element('h2', { text: file.name })]);
  $('files').append(item);
  const entry = { file, info: null, result: null, failure: null, element: item };
  entries.push(entry);
  updateSummary();
  try {
    await started;
    const bytes = new Uint8Array(await file.arrayBuffer());
    const { info } = await ask('inspect', { bytes });
    entry.info = info;
    const reply = await ask('decode', { bytes }, [bytes.buffer]);
    if (reply.failure) entry.failure = reply.failure;
    else entry.result = reply.result;
  } catch (error) {
    entry.failure = { code: 0, message: error.message };
  }
  showEntry(entry);
  updateSummary();
}

function addFiles(files) {
  for (const file of files) addFile(file);
}

// ---- downloads --------------------------------------------------------------
function saveBytes(bytes, name) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const link = element('a', { href: url, download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

$('download-all').addEventListener('click', () => {
  const good = entries.filter((e) => e.result);
  const names = distinctNames(good.map((e) => moduleName(e.file.name, e.result.format)));
  saveBytes(makeZip(good.map((e, i) => ({ name: names[i], bytes: e.result.module }))), 'modules.zip');
});

// ---- playing ----------------------------------------------------------------
let audio = null;
let playing = null; // { entry, nextTime, timers, ended }

function positionText(p) {
  const seconds = (ms) => `${Math.floor(ms / 60000)}:${String(Math.floor(ms / 1000) % 60).padStart(2, '0')}`;
  return `order ${p.order}, pattern ${p.pattern}, row ${p.row} of ${p.rows} · ${seconds(p.time)} / ${seconds(p.total)}`;
}

async function stopPlaying() {
  if (playing === null) return;
  const was = playing;
  playing = null;
  for (const timer of was.timers) clearTimeout(timer);
  for (const source of was.sources) source.stop();
  $('player').hidden = true;
  await ask('stop');
}

async function keepAhead(session) {
  while (playing === session && !session.ended && session.nextTime < audio.currentTime + AHEAD_SECONDS) {
    const reply = await ask('render');
    if (playing !== session || reply.stopped) return;
    const { chunk } = reply;
    const stats = window.unkwzPage.play;
    stats.chunks += 1;
    stats.frames += chunk.left.length;
    stats.peak = Math.max(stats.peak, chunk.peak);
    const buffer = audio.createBuffer(2, chunk.left.length, audio.sampleRate);
    buffer.copyToChannel(chunk.left, 0);
    buffer.copyToChannel(chunk.right, 1);
    const source = audio.createBufferSource();
    source.buffer = buffer;
    source.connect(audio.destination);
    const at = Math.max(session.nextTime, audio.currentTime + 0.05);
    source.start(at);
    session.sources.push(source);
    source.onended = () => session.sources.splice(session.sources.indexOf(source), 1);
    session.nextTime = at + buffer.duration;
    const delay = Math.max(0, (at - audio.currentTime) * 1000);
    session.timers.push(setTimeout(() => {
      if (playing !== session) return;
      stats.position = chunk.position;
      $('position').textContent = positionText(chunk.position);
    }, delay));
    if (session.timers.length > 64) session.timers.splice(0, session.timers.length - 64);
    if (chunk.ended) {
      session.ended = true;
      session.timers.push(setTimeout(() => { if (playing === session) stopPlaying(); }, delay + buffer.duration * 1000));
    }
  }
  if (playing === session && !session.ended) session.timers.push(setTimeout(() => keepAhead(session), 100));
}

async function playEntry(entry) {
  await stopPlaying();
  if (audio === null) audio = new AudioContext();
  await audio.resume();
  const session = { entry, nextTime: 0, timers: [], sources: [], ended: false };
  try {
    await ask('play', { module: entry.result.module, rate: audio.sampleRate, frames: CHUNK_FRAMES });
  } catch (error) {
    $('status').textContent = `${entry.file.name} cannot be played: ${error.message}`;
    return;
  }
  playing = session;
  $('now-playing').textContent = `Playing ${entry.file.name}`;
  $('position').textContent = '';
  $('player').hidden = false;
  $('stop').focus();
  keepAhead(session);
}

$('stop').addEventListener('click', () => stopPlaying());
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') stopPlaying();
});

// ---- dropping and picking ---------------------------------------------------
const drop = $('drop');
for (const type of ['dragenter', 'dragover']) {
  drop.addEventListener(type, (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
}
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  event.stopPropagation();
  drop.classList.remove('over');
  addFiles(event.dataTransfer.files);
});
// A file dropped beside the zone is taken too, rather than opened by the
// browser in place of the page.
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  event.preventDefault();
  if (event.dataTransfer) addFiles(event.dataTransfer.files);
});
$('pick').addEventListener('change', (event) => {
  addFiles(event.target.files);
  event.target.value = '';
});
