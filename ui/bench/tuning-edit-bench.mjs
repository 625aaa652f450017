#!/usr/bin/env node
// Tuning edit benchmark in Node, run by hand (not part of the test suite):
//   node ui/bench/tuning-edit-bench.mjs
// On a generated stack of about 5 MB (3,000 density functions):
//   - one typed value through the Tuning workbench with Auto Apply on (the edit, the applied
//     stack with its fingerprint, the change lists and the catalogue): the page's share of an
//     edit without the view, and the code units it hashed; bar 16 ms;
//   - a complete reset after an edit, by the value typed back and by the editor's Reset: the
//     page's share without the view, and the code units it hashed; bar 16 ms, as an edit;
//   - the first edit after a new stack was loaded, bar 16 ms, and that load (the catalogue and
//     the canonical text and hash of every resource);
//   - the tuning fingerprint of a stack that one edit derived: the canonical text hashed from the
//     edited resource on (bulk:f1500 comes about a fifth into the text); no bar.
// Both run on one core on the page's own modules bundled here with the page's esbuild. Each line
// gives the wall time (held against the bar) and the processor time of the same runs.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { build } from 'esbuild';

const dir = mkdtempSync(join(tmpdir(), 'vrl-tuning-edit-bench-'));
try {
  const outfile = join(dir, 'tuningFigures.mjs');
  await build({
    entryPoints: [resolve(import.meta.dirname, 'tuningFigures.ts')],
    bundle: true,
    format: 'esm',
    platform: 'node',
    outfile,
    logLevel: 'warning',
  });
  const figures = await import(pathToFileURL(outfile).href);
  const edit = await figures.workbenchEditMs();
  const typedBack = await figures.workbenchResetMs('typed back');
  const resetButton = await figures.workbenchResetMs('Reset button');
  const first = await figures.firstEditMs();
  const fingerprint = figures.fingerprintMs();
  const row = (name, timing, bar, extra = '') => {
    const held = bar === undefined ? `(no bar${extra})` : `(bar ${bar} ms${extra}) ${timing.ms <= bar ? 'ok' : 'OVER'}`;
    console.log(`${name.padEnd(52)} ${timing.ms.toFixed(3).padStart(9)} ms wall ${timing.cpuMs.toFixed(3).padStart(9)} ms cpu  ${held}`);
  };
  row('one edit in the workbench, Auto Apply on', edit, 16, `, stack ${(edit.stackBytes / 1e6).toFixed(1)} MB`);
  console.log(`  hashed per edit: ${Math.round(edit.hashedPerEdit).toLocaleString('en-US')} code units`);
  for (const [name, reset] of [['a value typed back (complete reset)', typedBack], ['the editor\'s Reset (complete reset)', resetButton]]) {
    row(name, reset, 16);
    console.log(`  hashed per reset: ${Math.round(reset.hashedPerReset).toLocaleString('en-US')} code units`);
  }
  row('the first edit after the stack was loaded', first.edit, 16);
  row('  the workbench load before it', first.load);
  row('the fingerprint of a stack one edit derived', fingerprint);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
