// SPDX-License-Identifier: Zlib
// What both test files share: where things are, and the corpus.
import { readdirSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const buildDir = process.env.UNKWZ_WEB_BUILD ?? join(repo, 'build-web');
export const packageDir = join(buildDir, 'npm');
export const siteDir = join(buildDir, 'site');
// unkwz linked with libogg and libvorbis built with strict IEEE arithmetic,
// as the WebAssembly build is; and unkwz with the system's libraries.
export const native = process.env.UNKWZ_NATIVE ?? join(buildDir, 'native-ieee', 'unkwz');
export const kwzpack = process.env.UNKWZ_KWZPACK ?? join(buildDir, 'native', 'kwzpack');
export const systemNative = process.env.UNKWZ_NATIVE_SYSTEM ?? join(buildDir, 'native', 'unkwz');

function walk(folder, found) {
  for (const name of readdirSync(folder).sort()) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) walk(path, found);
    else if (name.toLowerCase().endsWith('.kwz')) found.push(path);
  }
  return found;
}

// Every KWZ file of tests/data/corpus/ (real modules packed by another encoder).
export function corpusFiles() {
  return walk(join(repo, 'tests', 'data', 'corpus'), []);
}

// `unkwz --info --json` writes a name's bytes as UTF-8 where they are valid
// UTF-8, and every other byte b as the lone surrogate U+DC00 + b; the package
// shows a name byte for byte (each byte one character, as Latin-1 does).
// This turns the native form back into the bytes and shows them the
// package's way, so the two can be compared.
export function nameAsPackageShowsIt(jsonName) {
  const bytes = [];
  for (const ch of jsonName) {
    const cp = ch.codePointAt(0);
    if (cp >= 0xdc80 && cp <= 0xdcff) bytes.push(cp - 0xdc00);
    else bytes.push(...new TextEncoder().encode(ch));
  }
  return String.fromCharCode(...bytes);
}

// The native program's --info --json facts, with the names shown the
// package's way.
export function nativeFacts(jsonText) {
  const info = JSON.parse(jsonText);
  if (typeof info.name === 'string') info.name = nameAsPackageShowsIt(info.name);
  for (const s of info.samples ?? []) {
    if (typeof s.name === 'string') s.name = nameAsPackageShowsIt(s.name);
  }
  return info;
}
