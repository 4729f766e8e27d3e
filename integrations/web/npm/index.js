// SPDX-License-Identifier: Zlib
// unkwz: KWZ files (packed tracker modules) back into IT, XM, S3M, MOD and
// MTM files, in Node 18+ and in browsers (pages and Web Workers). The
// WebAssembly module beside this file is loaded on the first decode, once.
// Loading waits for that call rather than for the import: a worker that
// imports this module gets every message sent to it while it starts.
import { probeHeader, unkwzDecoder } from './core.js';

const wasmUrl = new URL('./unkwz.wasm', import.meta.url);

async function wasmBytes() {
  if (wasmUrl.protocol === 'file:' && typeof process === 'object' && process.versions && process.versions.node) {
    const { readFile } = await import('node:fs/promises');
    return readFile(wasmUrl);
  }
  const response = await fetch(wasmUrl);
  if (!response.ok) throw new Error(`cannot load ${wasmUrl}: HTTP ${response.status}`);
  return response.arrayBuffer();
}

let loading = null;
function decoder() {
  if (loading === null) {
    loading = wasmBytes()
      .then((bytes) => WebAssembly.compile(bytes))
      .then(unkwzDecoder)
      .catch((error) => {
        loading = null; // a later call tries again
        throw error;
      });
  }
  return loading;
}

/** The library's version, "major.minor.patch.tweak". */
export const version = '@VERSION@';

/** The library's strict header test: can these bytes be a KWZ file it reads? */
export function probe(bytes) {
  return probeHeader(bytes);
}

/**
 * Rebuilds the module held in a KWZ file. Resolves to { format, module,
 * losses }; rejects with an Error whose `code` is 2 (not a KWZ file) or 3
 * (damaged, or too large).
 */
export async function decode(bytes, options = {}) {
  return (await decoder()).decode(bytes, options);
}

/** What a KWZ file holds (song, counts, samples), from its records. */
export async function inspect(bytes) {
  return (await decoder()).inspect(bytes);
}

/**
 * Bytes the decoder's heap holds and the size of its memory (for tests). A
 * call that leaves more than 64 MiB of memory gives it back afterwards.
 */
export async function memoryUse() {
  return (await decoder()).memoryUse();
}
