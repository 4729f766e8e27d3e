// SPDX-License-Identifier: Zlib
// unkwz: KWZ files (packed tracker modules) back into IT, XM, S3M, MOD and
// MTM files, in Node 18+ and in browsers (pages and Web Workers). The
// WebAssembly module beside this file is loaded once, when this module is
// first imported.
import { bindUnkwz, unkwzImports } from './core.js';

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

const { instance } = await WebAssembly.instantiate(await wasmBytes(), unkwzImports());
const unkwz = bindUnkwz(instance);

/** The library's version, "major.minor.patch.tweak". */
export const version = unkwz.version;

/** The library's strict header test: can these bytes be a KWZ file it reads? */
export function probe(bytes) {
  return unkwz.probe(bytes);
}

/**
 * Rebuilds the module held in a KWZ file. Resolves to { format, module,
 * losses }; rejects with an Error whose `code` is 2 (not a KWZ file) or 3
 * (damaged, or too large).
 */
export async function decode(bytes, options = {}) {
  return unkwz.decode(bytes, options);
}

/** What a KWZ file holds (song, counts, samples), from its records. */
export function inspect(bytes) {
  return unkwz.inspect(bytes);
}

/** Bytes the decoder's heap holds and the size of its memory (for tests). */
export function memoryUse() {
  return { heapInUse: unkwz.heapInUse(), memoryBytes: unkwz.memoryBytes() };
}
