#!/usr/bin/env node
// Start-up trace, run by hand (not part of the test suite):
//   node ui/bench/startup-trace.mjs <build-dir> [--runs N] [--profile] [--page <dist-dir>]
// Opens the page cold (to fill the tile store), then warm N times, and prints for each warm view
// what the page did between navigation and its complete first view: the page's own loading
// (document, scripts, styles), every command to the program with its time on the wire, the
// IndexedDB opens and reads, long tasks, the shell's phases and status texts, and the moment the
// view was complete;
// with --profile also the functions that took the most of the main thread's time (sampled);
// with --page the page is served from that folder (e.g. an unminified build) instead of the program.
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { launch, programHome, programOf, startProgram, MAP_CANVAS, MAP_STATUS } from './benchProgram.mjs';

const args = process.argv.slice(2);
const runsIndex = args.indexOf('--runs');
const runs = runsIndex >= 0 ? Math.max(1, Number(args[runsIndex + 1]) || 1) : 3;
const program = programOf(args);
const profiling = args.includes('--profile');
const pageIndex = args.indexOf('--page');
const pageDir = pageIndex >= 0 ? args[pageIndex + 1] : undefined;
if (pageDir) args.splice(pageIndex, 2);

/** Serves the page's own files from `pageDir`; commands still go to the program. */
async function servePageFrom(context) {
  if (!pageDir) return;
  await context.route(/\/(assets\/[^?]*|index\.html|)(\?.*)?$/, async (route) => {
    const path = new URL(route.request().url()).pathname.replace(/^\//, '') || 'index.html';
    if (path.startsWith('invoke/')) return route.continue();
    const type = path.endsWith('.js') ? 'text/javascript' : path.endsWith('.css') ? 'text/css' : 'text/html';
    await route.fulfill({ body: readFileSync(join(pageDir, path)), contentType: type });
  });
}

/** The functions with the most time including callees in a CPU profile, within [from, to] ms. */
function inclusiveFunctions(profile, from, to, count = 40) {
  const byNode = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const total = new Map();
  let t = profile.startTime;
  profile.samples.forEach((id, i) => {
    t += profile.timeDeltas[i];
    const ms = t / 1000;
    if (ms < from || ms > to) return;
    const dt = (profile.timeDeltas[i + 1] ?? 0) / 1000;
    const seen = new Set();
    for (let n = id; n !== undefined; n = parent.get(n)) {
      const f = byNode.get(n).callFrame;
      const key = `${f.functionName || '(anonymous)'} ${f.url.replace(/^.*\//, '')}:${f.lineNumber + 1}`;
      if (seen.has(key)) continue;
      seen.add(key);
      total.set(key, (total.get(key) ?? 0) + dt);
    }
  });
  return [...total.entries()].sort((a, b) => b[1] - a[1]).slice(0, count);
}

/** The functions with the most self time in a CPU profile, by name and place. */
function topFunctions(profile, count = 25) {
  const byNode = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  const deltas = profile.timeDeltas;
  profile.samples.forEach((id, i) => {
    const f = byNode.get(id).callFrame;
    const key = `${f.functionName || '(anonymous)'} ${f.url.replace(/^.*\//, '')}:${f.lineNumber + 1}:${f.columnNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (deltas[i + 1] ?? 0) / 1000);
  });
  return [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, count);
}

/** Records, in page time, IndexedDB requests, long tasks and status texts. */
function recorder() {
  const log = [];
  window.vrlTrace = log;
  const note = (what) => log.push({ at: performance.now(), what });
  const wrap = (proto, name, label) => {
    const original = proto[name];
    proto[name] = function (...a) {
      const request = original.apply(this, a);
      const from = performance.now();
      const store = this.name ?? '';
      request.addEventListener('success', () =>
        log.push({ at: from, end: performance.now(), what: `idb ${label} ${store}` }),
      );
      return request;
    };
  };
  wrap(IDBFactory.prototype, 'open', 'open');
  for (const n of ['get', 'getAll', 'getAllKeys', 'put', 'delete', 'count']) wrap(IDBObjectStore.prototype, n, n);
  wrap(IDBIndex.prototype, 'getAll', 'index.getAll');
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) log.push({ at: e.startTime, end: e.startTime + e.duration, what: 'long task' });
  }).observe({ type: 'longtask', buffered: true });
  let last = '';
  let lastPhase = '';
  const watch = () => {
    const text = document.querySelector('[data-test="render-status"] .status-label')?.textContent?.trim() ?? '';
    if (text !== last) note(`status "${text}"`);
    last = text;
    const phase = document.querySelector('.shell')?.getAttribute('data-phase') ?? '';
    if (phase !== lastPhase) note(`phase ${phase}`);
    lastPhase = phase;
  };
  new MutationObserver(watch).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
}

async function warmView(context, url) {
  const page = await context.newPage();
  await page.addInitScript(recorder);
  const cdp = profiling ? await context.newCDPSession(page) : undefined;
  if (cdp) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
  }
  await page.goto(url);
  await page.waitForFunction(
    ([status, canvas]) =>
      /^Map ready \(/.test(document.querySelector(status)?.textContent?.trim() ?? '') &&
      document.querySelector(canvas)?.getAttribute('data-pending-rasters') === '0',
    [MAP_STATUS, MAP_CANVAS],
    { timeout: 300_000, polling: 'raf' },
  );
  const traced = await page.evaluate(() => {
    const done = performance.now();
    const nav = performance.getEntriesByType('navigation')[0];
    const rows = [
      { at: nav.requestStart, end: nav.responseEnd, what: 'document' },
      { at: nav.domInteractive, what: 'dom interactive' },
      { at: nav.domContentLoadedEventEnd, what: 'DOMContentLoaded done' },
    ];
    for (const r of performance.getEntriesByType('resource')) {
      rows.push({ at: r.startTime, end: r.responseEnd, what: r.name.replace(location.origin, '') });
    }
    for (const p of performance.getEntriesByType('paint')) rows.push({ at: p.startTime, what: p.name });
    rows.push(...window.vrlTrace, { at: done, what: 'view complete (seen)' });
    rows.sort((a, b) => a.at - b.at);
    return { rows };
  });
  const profile = cdp ? (await cdp.send('Profiler.stop')).profile : undefined;
  const trace = traced.rows;
  await page.close();
  return { trace, profile };
}

async function main() {
  const home = programHome();
  const desktop = await startProgram(program, home);
  const browser = await launch();
  await servePageFrom(browser.context);
  try {
    const cold = await browser.context.newPage();
    await cold.goto(desktop.url);
    await cold.waitForFunction(
      ([status, canvas]) =>
        /^Map ready \(/.test(document.querySelector(status)?.textContent?.trim() ?? '') &&
        document.querySelector(canvas)?.getAttribute('data-pending-rasters') === '0',
      [MAP_STATUS, MAP_CANVAS],
      { timeout: 300_000, polling: 'raf' },
    );
    await cold.waitForTimeout(2_000); // the idle write queue stores the last tiles
    await cold.close();
    for (let run = 1; run <= runs; run += 1) {
      const { trace, profile } = await warmView(browser.context, desktop.url);
      console.log(`warm view ${run}`);
      for (const row of trace) {
        const span = row.end === undefined ? '' : ` .. ${row.end.toFixed(0)} (${(row.end - row.at).toFixed(0)} ms)`;
        console.log(`  ${row.at.toFixed(0).padStart(6)}${span}  ${row.what}`);
      }
      if (profile) {
        console.log('  most self time (ms):');
        for (const [name, ms] of topFunctions(profile)) console.log(`  ${ms.toFixed(1).padStart(8)}  ${name}`);
        console.log('  most time with callees (ms):');
        for (const [name, ms] of inclusiveFunctions(profile, -Infinity, Infinity)) {
          console.log(`  ${ms.toFixed(1).padStart(8)}  ${name}`);
        }
      }
    }
  } finally {
    await browser.close();
    desktop.stop();
    rmSync(home.root, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
