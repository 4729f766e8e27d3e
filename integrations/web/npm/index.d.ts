// SPDX-License-Identifier: Zlib
export type ModuleFormat = 'it' | 'xm' | 's3m' | 'mod' | 'mtm';

export interface DecodeOptions {
  /** Write every sample as zero bytes of its full size (fast; for listing). */
  skipSamples?: boolean;
}

export interface Decoded {
  format: ModuleFormat;
  /** The rebuilt module file, a copy of its own (nothing is kept inside). */
  module: Uint8Array;
  /** What the module lacks against the KWZ file, one sentence each (MPEG samples written as silence, a file cut short); empty when nothing. */
  losses: string[];
}

/** The Error that decode() rejects with. */
export interface DecodeError extends Error {
  /** 2: not a KWZ file (or a newer version); 3: damaged, or too large. */
  code: 2 | 3;
}

export interface Loop {
  on: boolean;
  pingpong: boolean;
  start: number;
  end: number;
}

export interface SampleInfo {
  number: number;
  /** Bytes of the tracker's code page, one character each. */
  name: string;
  length: number;
  bits: 8 | 16;
  channels: 1 | 2;
  loop: Loop;
  sustain: Loop;
  storage: 'empty' | 'raw' | 'delta' | 'prediction' | 'vorbis' | 'vorbis-shared-headers' | 'mpeg' | 'other' | 'shared';
  /** For 'shared' and 'vorbis-shared-headers': the sample (from 1) it takes from; 0 when outside the table. */
  related: number;
  stored_bytes: number;
}

export interface Inspection {
  status: 'ok' | 'not-kwz' | 'corrupt' | 'no-memory';
  /** When status is not 'ok': why, in words. */
  problem?: string;
  kwz_version?: number;
  format?: ModuleFormat;
  name?: string;
  channels?: number;
  orders?: number;
  patterns?: number;
  tracks?: number;
  instruments?: number;
  truncated?: boolean;
  samples?: SampleInfo[];
  losses?: string[];
}

/** The library's version, "major.minor.patch.tweak". */
export const version: string;

/** The library's strict header test: can these bytes be a KWZ file it reads? */
export function probe(bytes: Uint8Array | ArrayBuffer | ArrayBufferView): boolean;

/** Rebuilds the module held in a KWZ file; rejects with a DecodeError. */
export function decode(bytes: Uint8Array | ArrayBuffer | ArrayBufferView, options?: DecodeOptions): Promise<Decoded>;

/** What a KWZ file holds, from its records, without decoding its samples. */
export function inspect(bytes: Uint8Array | ArrayBuffer | ArrayBufferView): Promise<Inspection>;

/** Bytes held by the decoder's heap, and the size of its WebAssembly memory. */
export function memoryUse(): Promise<{ heapInUse: number; memoryBytes: number }>;
