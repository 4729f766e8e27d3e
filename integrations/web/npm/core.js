// SPDX-License-Identifier: Zlib
// The decoder's JavaScript side, on top of an instance of unkwz.wasm: the
// same for Node, a page and a Web Worker. It has no imports of its own and
// only `export` declarations at the top level, so the page's worker takes it
// in as a plain script with the word `export` removed.

// What unkwz.wasm asks of its host: nothing but a way to stop (never taken
// by the library, which reports every failure as a result) and a note when
// the memory has grown, which the views below notice by themselves.
export function unkwzImports() {
  return {
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: {
      proc_exit(code) {
        throw new Error(`unkwz.wasm stopped with status ${code}`);
      },
    },
  };
}

const RESULT_NOT_KWZ = 2; // the library's results (unkwz.h)
const RESULT_DECODE_FAILED = 3;
const SKIP_SAMPLES = 1;

// The library writes each format with its own signature; MOD has none of
// its own that is certain, so it is what is left.
export function moduleFormat(module) {
  const text = (at, length) => String.fromCharCode(...module.subarray(at, at + length));
  if (text(0, 4) === 'IMPM') return 'it';
  if (text(0, 17) === 'Extended Module: ') return 'xm';
  if (text(44, 4) === 'SCRM') return 's3m';
  if (text(0, 3) === 'MTM') return 'mtm';
  return 'mod';
}

export function humanBytes(n) {
  const units = ['KiB', 'MiB', 'GiB', 'TiB'];
  let value = n;
  let unit = 'bytes';
  for (const next of units) {
    if (value < 1024) break;
    value /= 1024;
    unit = next;
  }
  return unit === 'bytes' ? `${n} bytes` : `${n} bytes (${value.toFixed(1)} ${unit})`;
}

// Why a file is refused, in the words `unkwz` uses.
export function problemText(bytes, info) {
  const kwz = bytes.length >= 3 && bytes[0] === 0x4b && bytes[1] === 0x57 && bytes[2] === 0x5a;
  if (!kwz) return 'not a KWZ file';
  if (bytes.length < 4) return 'damaged data: the file ends after "KWZ"';
  const newest = info ? info.newest_version : 5;
  if (bytes[3] > newest) {
    return `KWZ version ${bytes[3]} is newer than this program knows (it reads versions 0 to ${newest})`;
  }
  if (!info || info.status === 'corrupt' || info.status === 'not-kwz') {
    return 'damaged data: the song data does not unpack or is cut short';
  }
  switch (info.refusal) {
    case 'block-too-large':
      return `the file is damaged or hostile: it asks for a buffer of ${humanBytes(info.refused_size)}, over the limit of 2 GiB`;
    case 'output-too-large':
      return `the file is damaged or hostile: its module would be ${humanBytes(info.refused_size)}, over the limit of 4 GiB`;
    case 'too-much-work':
      return 'the file is damaged or hostile: its Vorbis headers ask for more decoding work than a file of its size can justify';
    default:
      return 'out of memory';
  }
}

// What the module keeps of each sample, in words; the storage keys are
// those of `unkwz --info --json`.
export function storageText(sample) {
  const other = sample.related > 0 ? `sample ${sample.related}` : 'a sample outside the table';
  switch (sample.storage) {
    case 'empty': return 'no data';
    case 'raw': return 'raw';
    case 'delta': return 'delta-coded';
    case 'prediction': return 'prediction-coded';
    case 'vorbis': return 'Vorbis';
    case 'vorbis-shared-headers': return `Vorbis, headers shared with ${other}`;
    case 'mpeg': return 'MPEG (written as silence: this build has no MPEG decoder)';
    case 'shared': return `shares the data of ${other}`;
    default: return 'other codec (written as silence)';
  }
}

// What the decoded module lacks against the KWZ file, one sentence each.
// With skipSamples every sample is silence by request, so only the cut
// song data counts.
export function lossesOf(info, skipSamples = false) {
  const losses = [];
  if (info.truncated) losses.push('the file ends early; what is missing was rebuilt as zeros');
  if (skipSamples) return losses;
  const silent = (key) => info.samples.filter((s) => s.storage === key).length;
  const mpeg = silent('mpeg');
  const other = silent('other');
  if (mpeg > 0) losses.push(`${mpeg} MPEG sample${mpeg === 1 ? ' was' : 's were'} written as silence (no MPEG decoder in this build)`);
  if (other > 0) losses.push(`${other} sample${other === 1 ? '' : 's'} of an unknown codec written as silence`);
  return losses;
}

// The library's header test (UNKWZ_Probe, an inline function of unkwz.h
// that hosts compile in), here so that it needs no WebAssembly: the magic
// "KWZ", a version of at most 5, the whole container header (8 bytes, 12 for
// version 5) and song data after it, an unpacked size of 1 to 2^31 - 1 and,
// for version 5, a packed size that fits. It reads at most 12 bytes.
export function probeHeader(bytes) {
  const b = asBytes(bytes);
  if (b.length < 9) return false;
  if (b[0] !== 0x4b || b[1] !== 0x57 || b[2] !== 0x5a || b[3] > 5) return false;
  const header = b[3] === 5 ? 12 : 8;
  if (b.length <= header) return false;
  const word = (at) => (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)) >>> 0;
  const unpacked = word(4);
  if (unpacked === 0 || unpacked > 0x7fffffff) return false;
  if (b[3] === 5) {
    const packed = word(8);
    if (packed === 0 || packed > b.length - header) return false;
  }
  return true;
}

export function decodeError(code, message) {
  const error = new Error(message);
  error.code = code;
  return error;
}

export function asBytes(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  throw new TypeError('expected a Uint8Array, an ArrayBuffer or another view of bytes');
}

// The functions of one instance. Every buffer it takes from the wasm heap is
// given back before a call returns or throws.
export function bindUnkwz(instance) {
  const x = instance.exports;
  x._initialize();
  const heap = () => new Uint8Array(x.memory.buffer);
  const words = () => new DataView(x.memory.buffer);

  // Runs use(pointer) with a copy of `bytes` on the wasm heap.
  function withCopy(bytes, use) {
    if (bytes.length > 0xfffffff0) throw decodeError(RESULT_DECODE_FAILED, 'the file is too large (4 GiB or more)');
    const at = x.malloc(Math.max(bytes.length, 1));
    if (at === 0) throw decodeError(RESULT_DECODE_FAILED, 'out of memory');
    try {
      heap().set(bytes, at);
      return use(at);
    } finally {
      x.free(at);
    }
  }

  // The JSON text at `text` (ASCII: names come as \u00XX escapes), or null.
  const ascii = new TextDecoder();
  function readText(text) {
    if (text === 0) return null;
    const bytes = heap();
    return JSON.parse(ascii.decode(bytes.subarray(text, bytes.indexOf(0, text))));
  }

  function inspectAt(at, length) {
    const text = x.unkwz_web_inspect(at, length);
    try {
      return readText(text);
    } finally {
      if (text !== 0) x.free(text);
    }
  }

  const number = x.UNKWZ_GetVersion() >>> 0;
  const version = [number >>> 24, (number >>> 16) & 255, (number >>> 8) & 255, number & 255].join('.');

  return {
    version,
    // The header test as compiled into the WebAssembly module.
    probe(bytes) {
      const data = asBytes(bytes);
      return withCopy(data.subarray(0, 12), (at) => x.unkwz_web_probe(at, data.length) !== 0);
    },
    // What the file holds, from its records: null when it cannot be read;
    // on failure `problem` gives the reason in words.
    inspect(bytes) {
      const data = asBytes(bytes);
      return withCopy(data, (at) => {
        const info = inspectAt(at, data.length);
        if (info === null) return { status: 'no-memory', problem: 'out of memory' };
        if (info.status !== 'ok') info.problem = problemText(data, info);
        else info.losses = lossesOf(info);
        return info;
      });
    },
    // One pass, as the command-line program decodes: the module and what
    // it lacks (MPEG samples, a file cut short) come from the same read.
    decode(bytes, options = {}) {
      const data = asBytes(bytes);
      const skipSamples = Boolean(options.skipSamples);
      return withCopy(data, (input) => {
        const record = x.unkwz_web_decode(input, data.length, skipSamples ? SKIP_SAMPLES : 0);
        if (record === 0) throw decodeError(RESULT_DECODE_FAILED, 'out of memory');
        try {
          const field = (at) => words().getUint32(record + at, true);
          const result = field(0);
          const info = readText(field(12));
          if (result !== 0) {
            const code = result === RESULT_NOT_KWZ ? RESULT_NOT_KWZ : RESULT_DECODE_FAILED;
            throw decodeError(code, problemText(data, code === RESULT_NOT_KWZ ? null : info));
          }
          const module = heap().slice(field(4), field(4) + field(8));
          const losses = info ? lossesOf(info, skipSamples) : ['what the module lacks is not known (out of memory)'];
          return { format: moduleFormat(module), module, losses };
        } finally {
          x.unkwz_web_release(record);
        }
      });
    },
    heapInUse() {
      return x.unkwz_web_heap_in_use() >>> 0;
    },
    memoryBytes() {
      return x.memory.buffer.byteLength;
    },
  };
}

// The memory of a WebAssembly instance never shrinks, and a small hostile
// file can make a decode ask for hundreds of megabytes before it fails. So
// after any call that leaves an instance with more than this, the instance
// is let go and the next call makes a fresh one from the compiled module.
export const KEEP_MEMORY_BYTES = 64 << 20;

// The decoder over a compiled unkwz.wasm: the functions of bindUnkwz, each
// async, on an instance made when first needed.
export function unkwzDecoder(module) {
  let current = null;
  async function use(call) {
    if (current === null) current = WebAssembly.instantiate(module, unkwzImports()).then(bindUnkwz);
    const mine = current;
    const unkwz = await mine;
    try {
      return call(unkwz);
    } finally {
      if (unkwz.memoryBytes() > KEEP_MEMORY_BYTES && current === mine) current = null;
    }
  }
  return {
    version: () => use((u) => u.version),
    probe: (bytes) => use((u) => u.probe(bytes)),
    inspect: (bytes) => use((u) => u.inspect(bytes)),
    decode: (bytes, options) => use((u) => u.decode(bytes, options)),
    memoryUse: () => use((u) => ({ heapInUse: u.heapInUse(), memoryBytes: u.memoryBytes() })),
  };
}
