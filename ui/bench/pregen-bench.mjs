#!/usr/bin/env node
// Pregen page benchmark, run by hand (not part of the test suite):
//   node ui/bench/pregen-bench.mjs
// - one drag frame of a Pregen area at radius 100,000 chunks (selection, the shell's update, the
//   toolbar's count and summary, the overlay's geometry); bar 2 ms;
// - 1,000,000 chunks enumerated into the runtime job's JSON text; bar 400 ms;
// - the queue's display order (orderedJobs) of 1,000 jobs; bar 5 ms.
// All run in Node on the page's own modules, bundled here with the page's esbuild. Each line gives
// the wall time (held against the bar) and the processor time of the same runs.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { build } from 'esbuild';

const dir = mkdtempSync(join(tmpdir(), 'vrl-pregen-bench-'));
try {
  const outfile = join(dir, 'pregenFigures.mjs');
  await build({
    entryPoints: [resolve(import.meta.dirname, 'pregenFigures.ts')],
    bundle: true,
    format: 'esm',
    platform: 'node',
    outfile,
    logLevel: 'warning',
  });
  const figures = await import(pathToFileURL(outfile).href);
  const drag = figures.dragFrameMs();
  const job = figures.runtimeJobTextMs();
  const order = figures.orderedJobsMs();
  // Wall time is the figure held against the bar; processor time shows what a busy machine added.
  const row = (name, timing, bar, extra = '') =>
    console.log(
      `${name.padEnd(44)} ${timing.ms.toFixed(2).padStart(9)} ms wall ${timing.cpuMs.toFixed(2).padStart(9)} ms cpu  (bar ${bar} ms${extra}) ${timing.ms <= bar ? 'ok' : 'OVER'}`,
    );
  row(`drag frame, radius ${figures.DRAG_RADIUS.toLocaleString('en-US')} chunks`, drag, 2);
  row(`runtime job text, ${figures.RUNTIME_JOB_CHUNKS.toLocaleString('en-US')} chunks`, job, 400, `, ${(job.bytes / 1e6).toFixed(1)} MB`);
  row('orderedJobs, 1,000 jobs', order, 5);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
