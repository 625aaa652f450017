#!/usr/bin/env node
// Map PNG export responsiveness, run by hand (not part of the test suite):
//   node ui/bench/export-stall-bench.mjs <build-dir> [--scales 1,3]
// Starts the desktop program in a temporary home and drives headless Chromium at 1280x800 (the
// dock open, as a first start shows it). On the complete first view it exports from the quick
// strip's PNG button at each multiplier and reports, with the machine's load (`uptime`) before
// each export:
//   - total: from the click until the button is enabled again (the export ended);
//   - the longest main-thread stall: the largest gap, beyond its period, between the ticks of a
//     10 ms timer in the page, and the sum of all gaps over 50 ms (the time the page answered
//     nothing);
//   - the longest and the summed long tasks (over 50 ms) the browser itself reports.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { launch, programHome, programOf, startProgram, waitForMapSettled } from './benchProgram.mjs';

const args = process.argv.slice(2);
const scalesIndex = args.indexOf('--scales');
const scales = (scalesIndex >= 0 ? args[scalesIndex + 1] : '1,3').split(',').map(Number);
const program = programOf(args.filter((_, i) => i !== scalesIndex + 1 || scalesIndex < 0));
const BUTTON = '[data-test="png-export"]';
const TICK_MS = 10;

const load = () => execFileSync('uptime', { encoding: 'utf8' }).trim().replace(/^.*load average: /, 'load ');

/** Starts the heartbeat and the long-task record, clicks the PNG button from a timer, and notes when the button is enabled again. */
function startExport(tickMs) {
  const bench = { ticks: [], longTasks: [], clicked: 0, ended: 0 };
  window.__vrlStallBench = bench;
  let last = performance.now();
  bench.timer = setInterval(() => {
    const now = performance.now();
    bench.ticks.push(now - last - tickMs);
    last = now;
  }, tickMs);
  bench.observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) bench.longTasks.push(entry.duration);
  });
  bench.observer.observe({ type: 'longtask' });
  const button = document.querySelector('[data-test="png-export"]');
  const watch = new MutationObserver(() => {
    if (bench.clicked && !button.disabled && !bench.ended) bench.ended = performance.now();
  });
  watch.observe(button, { attributes: true, attributeFilter: ['disabled'] });
  setTimeout(() => {
    bench.clicked = performance.now();
    button.click();
  }, 0);
}

function stopExport() {
  const bench = window.__vrlStallBench;
  clearInterval(bench.timer);
  bench.observer.disconnect();
  const stalls = bench.ticks.filter((gap) => gap > 50);
  return {
    totalMs: bench.ended - bench.clicked,
    longestStallMs: Math.max(0, ...bench.ticks),
    stalledMs: stalls.reduce((a, b) => a + b, 0),
    longestTaskMs: Math.max(0, ...bench.longTasks),
    longTasksMs: bench.longTasks.reduce((a, b) => a + b, 0),
    status: document.querySelector('[data-test="png-status-text"]')?.textContent?.trim() ?? '',
  };
}

function newPng(dir, before) {
  const name = existsSync(dir) ? readdirSync(dir).find((n) => !before.has(n)) : undefined;
  if (!name) return undefined;
  const bytes = readFileSync(join(dir, name));
  return { name, bytes: bytes.length, width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

async function exportAt(page, downloads, scale) {
  await page.selectOption('[data-test="png-scale"]', String(scale));
  const before = new Set(existsSync(downloads) ? readdirSync(downloads) : []);
  const loadBefore = load();
  await page.evaluate(startExport, TICK_MS);
  // The page may not answer for a while: each wait is as long as it takes.
  await page.waitForFunction(() => window.__vrlStallBench.ended > 0, undefined, { timeout: 0, polling: 100 });
  const figures = await page.evaluate(stopExport);
  const png = newPng(downloads, before);
  const size = png ? `${png.width} x ${png.height}, ${(png.bytes / 2 ** 20).toFixed(1)} MB` : 'no file';
  const s = (ms) => `${(ms / 1000).toFixed(2)} s`;
  console.log(
    `  x${scale} (${size}) at ${loadBefore}: total ${s(figures.totalMs)}; longest stall ${s(figures.longestStallMs)}, ` +
      `stalled ${s(figures.stalledMs)} in all; long tasks: longest ${s(figures.longestTaskMs)}, ${s(figures.longTasksMs)} in all`,
  );
  if (figures.status) console.log(`    status: ${figures.status}`);
}

async function main() {
  console.log(`export stall benchmark: ${program}`);
  const home = programHome();
  const desktop = await startProgram(program, home);
  const browser = await launch();
  const downloads = join(home.env.HOME, 'Downloads');
  try {
    const page = await browser.context.newPage();
    await page.goto(desktop.url);
    console.log(`  first view: ${await waitForMapSettled(page, { pauseMs: 500, timeoutMs: 600_000 })}`);
    for (const scale of scales) await exportAt(page, downloads, scale);
    await page.close();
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
