// SPDX-License-Identifier: Zlib
// The page's worker: decodes KWZ files and renders the song being played,
// so the page stays responsive with large files. It runs as a classic
// worker made from a Blob (pages opened from file:// may not start module
// workers or fetch files), with the decoder's core.js put in front of it;
// the two WebAssembly modules come in the first message.
/* global unkwzDecoder */
'use strict';

let unkwz = null;
let xmp = null;
let song = null; // { context, pcm (wasm pointer), frames }
const POSITION_WORDS = 6;

// libxmp reads modules from memory here, so the file and directory calls
// of its C library are never made: any that the module imports (they differ
// between libxmp versions) answer "not implemented" (ENOSYS).
function xmpImports(module, memoryOf) {
  const imports = {
    env: {
      emscripten_notify_memory_growth() {},
      setTempRet0() {},
    },
    wasi_snapshot_preview1: {
      clock_time_get(id, precision, at) {
        new DataView(memoryOf().buffer).setBigUint64(at, BigInt(Date.now()) * 1000000n, true);
        return 0;
      },
      environ_sizes_get(count, size) {
        const view = new DataView(memoryOf().buffer);
        view.setUint32(count, 0, true);
        view.setUint32(size, 0, true);
        return 0;
      },
      environ_get: () => 0,
    },
  };
  for (const wanted of WebAssembly.Module.imports(module)) {
    const table = imports[wanted.module] || (imports[wanted.module] = {});
    if (wanted.kind === 'function' && !(wanted.name in table)) table[wanted.name] = wanted.module === 'env' ? () => -52 : () => 52;
  }
  return imports;
}

async function start(unkwzWasm, xmpWasm) {
  unkwz = unkwzDecoder(await WebAssembly.compile(unkwzWasm));
  let memory = null;
  const module = await WebAssembly.compile(xmpWasm);
  const player = await WebAssembly.instantiate(module, xmpImports(module, () => memory));
  xmp = player.exports;
  memory = xmp.memory;
  xmp._initialize();
}

function stopSong() {
  if (song === null) return;
  xmp.web_xmp_close(song.context);
  xmp.free(song.pcm);
  xmp.free(song.position);
  song = null;
}

// libxmp loads the rebuilt module; its own errors are negative numbers.
function playSong(module, rate, frames) {
  stopSong();
  const data = xmp.malloc(module.length);
  const error = xmp.malloc(4);
  if (data === 0 || error === 0) throw new Error('out of memory');
  try {
    new Uint8Array(xmp.memory.buffer).set(module, data);
    const context = xmp.web_xmp_open(data, module.length, rate, error);
    if (context === 0) {
      const code = new DataView(xmp.memory.buffer).getInt32(error, true);
      throw new Error(`the player cannot load this module (libxmp error ${-code})`);
    }
    song = { context, frames, pcm: xmp.malloc(frames * 4), position: xmp.malloc(POSITION_WORDS * 4) };
  } finally {
    xmp.free(data);
    xmp.free(error);
  }
}

function renderChunk() {
  const ended = xmp.web_xmp_render(song.context, song.pcm, song.frames) !== 0;
  xmp.web_xmp_position(song.context, song.position);
  const position = new Int32Array(xmp.memory.buffer, song.position, POSITION_WORDS).slice();
  const pcm = new Int16Array(xmp.memory.buffer, song.pcm, song.frames * 2);
  const left = new Float32Array(song.frames);
  const right = new Float32Array(song.frames);
  let peak = 0;
  for (let i = 0; i < song.frames; i += 1) {
    left[i] = pcm[2 * i] / 32768;
    right[i] = pcm[2 * i + 1] / 32768;
    peak = Math.max(peak, Math.abs(pcm[2 * i]), Math.abs(pcm[2 * i + 1]));
  }
  return {
    left,
    right,
    peak: peak / 32768,
    ended,
    position: { order: position[0], pattern: position[1], row: position[2], rows: position[3], time: position[4], total: position[5] },
  };
}

const handlers = {
  async start(message) {
    await start(message.unkwzWasm, message.xmpWasm);
    return { version: await unkwz.version() };
  },
  async inspect(message) {
    return { info: await unkwz.inspect(message.bytes) };
  },
  async decode(message) {
    try {
      const result = await unkwz.decode(message.bytes, {});
      return { result, transfer: [result.module.buffer] };
    } catch (error) {
      if (error.code === undefined) throw error;
      return { failure: { code: error.code, message: error.message } };
    }
  },
  play(message) {
    playSong(message.module, message.rate, message.frames);
    return {};
  },
  render() {
    if (song === null) return { stopped: true };
    const chunk = renderChunk();
    return { chunk, transfer: [chunk.left.buffer, chunk.right.buffer] };
  },
  stop() {
    stopSong();
    return {};
  },
};

self.onmessage = async (event) => {
  const message = event.data;
  try {
    const reply = await handlers[message.type](message);
    const transfer = reply.transfer || [];
    delete reply.transfer;
    self.postMessage({ id: message.id, ...reply }, transfer);
  } catch (error) {
    self.postMessage({ id: message.id, error: String(error && error.message ? error.message : error) });
  }
};
