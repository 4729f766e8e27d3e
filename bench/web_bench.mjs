// SPDX-License-Identifier: Zlib
// Decoding the corpus (tests/data/corpus/) in Node through the npm package
// against the native program, on the same files in the same run: the ratio
// of the best times of several rounds. The native time is that of one
// `unkwz -t -j 1` process over every file, start-up and reading included,
// which favours Node a little; the Node time counts decoding alone, the wasm
// already loaded.
//
//   node bench/web_bench.mjs [--json]     (after scripts/web.sh and scripts/web-test.sh)
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.UNKWZ_WEB_BUILD ?? join(repo, 'build-web');
const native = process.env.UNKWZ_NATIVE ?? join(build, 'native-ieee', 'unkwz');
const ROUNDS = 7;

const files = [];
(function walk(folder) {
  for (const name of readdirSync(folder).sort()) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) walk(path);
    else if (name.endsWith('.kwz')) files.push(path);
  }
})(join(repo, 'tests', 'data', 'corpus', 'kwz'));
const inputs = files.map((f) => readFileSync(f));
const bytes = inputs.reduce((sum, b) => sum + b.length, 0);

const { decode } = await import(join(build, 'npm', 'index.js'));
await decode(inputs[0]);  // loads and compiles the wasm, outside the timing

const best = (run) => {
  let fastest = Infinity;
  for (let i = 0; i < ROUNDS; i += 1) fastest = Math.min(fastest, run());
  return fastest;
};
const nativeSeconds = best(() => {
  const start = process.hrtime.bigint();
  execFileSync(native, ['-t', '-q', '-j', '1', ...files], { stdio: 'ignore' });
  return Number(process.hrtime.bigint() - start) / 1e9;
});
let nodeSeconds = Infinity;
for (let i = 0; i < ROUNDS; i += 1) {
  const start = process.hrtime.bigint();
  for (const input of inputs) await decode(input);
  nodeSeconds = Math.min(nodeSeconds, Number(process.hrtime.bigint() - start) / 1e9);
}
const figure = { files: files.length, bytes, native_seconds: nativeSeconds, node_seconds: nodeSeconds, ratio: nodeSeconds / nativeSeconds };
if (process.argv.includes('--json')) console.log(JSON.stringify(figure));
else {
  console.log(`${files.length} KWZ files, ${(bytes / 1e6).toFixed(2)} MB: native ${(nativeSeconds * 1000).toFixed(1)} ms, ` +
    `Node ${(nodeSeconds * 1000).toFixed(1)} ms, ${figure.ratio.toFixed(2)} times native (target <= 1.5)`);
}
