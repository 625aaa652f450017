#!/usr/bin/env node
// AutoTune core benchmark, run by hand (not part of the test suite):
//   node ui/bench/autotune-bench.mjs
// - a candidate of 3,000 numeric overrides on a generated stack of about 5 MB (one deep copy,
//   then in-place writes); bar 150 ms; the copy's JSON round trip alone is shown beside it;
// - one region metrics report to a metric vector scored against eight objectives; bar 1 ms.
// Both run in Node, on one core, on the page's own modules bundled here with the page's esbuild.
// Each line gives the wall time (held against the bar) and the processor time of the same runs.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { build } from 'esbuild';

const dir = mkdtempSync(join(tmpdir(), 'vrl-autotune-bench-'));
try {
  const outfile = join(dir, 'autotuneFigures.mjs');
  await build({
    entryPoints: [resolve(import.meta.dirname, 'autotuneFigures.ts')],
    bundle: true,
    format: 'esm',
    platform: 'node',
    outfile,
    logLevel: 'warning',
  });
  const figures = await import(pathToFileURL(outfile).href);
  const copy = figures.deepCopyMs();
  const candidate = figures.candidateStackMs();
  const scored = figures.scoredVectorMs();
  const row = (name, timing, bar, extra = '') =>
    console.log(
      `${name.padEnd(52)} ${timing.ms.toFixed(3).padStart(9)} ms wall ${timing.cpuMs.toFixed(3).padStart(9)} ms cpu  (bar ${bar} ms${extra}) ${timing.ms <= bar ? 'ok' : 'OVER'}`,
    );
  row(`candidate of ${figures.OVERRIDE_COUNT.toLocaleString('en-US')} overrides`, candidate, 150, `, stack ${(candidate.stackBytes / 1e6).toFixed(1)} MB`);
  row('  of which the JSON round trip alone', copy, 150);
  row('report to scored metric vector', scored, 1);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
