#!/usr/bin/env node
// Map benchmark, run by hand (not part of the test suite):
//   node ui/bench/map-bench.mjs <build-dir> [--runs N]
// Starts the desktop program in a temporary home and drives headless Chromium at 1280x800:
//   - cold first view: an empty browser profile (no persistent tiles), from opening the page to
//     the status "Map ready (...)" with every raster of the view drawn;
//   - warm first view: a new page in the same profile, so the tiles come from IndexedDB;
//   - panning: a drag across the map, timing the synchronous work of every pointer move (pan,
//     repaint from the caches) and the intervals between animation frames;
//   - second page: a new page opened while the panned one stays open (a second tab), to its
//     complete first view; bar: the warm first view's 1 s.
import { readFileSync, rmSync } from 'node:fs';
import { fmt, launch, percentile, programHome, programOf, startProgram } from './benchProgram.mjs';

const args = process.argv.slice(2);
const runsIndex = args.indexOf('--runs');
const runs = runsIndex >= 0 ? Math.max(1, Number(args[runsIndex + 1]) || 1) : 1;
const program = programOf(args);
const CANVAS = '[data-test="map-canvas"]';
const STATUS = '[data-test="render-status"] .status-label';

/** utime + stime of a process in milliseconds (clock ticks of 10 ms): the program's own share of a busy machine. */
function cpuMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) * 10;
}

/** Milliseconds from opening the page to a complete first view; also the tile requests it made. */
async function firstView(context, url, pid) {
  const page = await context.newPage();
  let tiles = 0;
  page.on('request', (request) => {
    if (request.url().endsWith('/invoke/sample_preview_tile')) tiles += 1;
  });
  const start = Date.now();
  const cpuStart = cpuMs(pid);
  await page.goto(url);
  await page.waitForFunction(
    ([status, canvas]) =>
      /^Map ready \(/.test(document.querySelector(status)?.textContent?.trim() ?? '') &&
      document.querySelector(canvas)?.getAttribute('data-pending-rasters') === '0',
    [STATUS, CANVAS],
    { timeout: 300_000, polling: 'raf' },
  );
  const ms = Date.now() - start;
  const cpu = cpuMs(pid) - cpuStart;
  const status = (await page.textContent(STATUS))?.trim();
  return { page, ms, cpu, tiles, status };
}

/** Drags across the map and times each pointer move's handling and the animation-frame intervals. */
async function panFrames(page) {
  await page.evaluate(() => {
    const w = window;
    w.vrlBench = { moves: [], frames: [], start: 0, recording: true };
    window.addEventListener('pointermove', () => (w.vrlBench.start = performance.now()), { capture: true });
    window.addEventListener('pointermove', () => w.vrlBench.moves.push(performance.now() - w.vrlBench.start));
    let last = performance.now();
    const frame = (now) => {
      w.vrlBench.frames.push(now - last);
      last = now;
      if (w.vrlBench.recording) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  const box = await page.locator(CANVAS).boundingBox();
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  await page.mouse.move(cx, cy);
  await page.mouse.down();
  for (let i = 1; i <= 120; i += 1) {
    const angle = (i / 120) * Math.PI * 2;
    await page.mouse.move(cx + Math.sin(angle) * 220, cy + (1 - Math.cos(angle)) * 90);
  }
  await page.mouse.up();
  const result = await page.evaluate(() => {
    const w = window;
    w.vrlBench.recording = false;
    return { moves: w.vrlBench.moves, frames: w.vrlBench.frames.slice(1) };
  });
  return result;
}

async function main() {
  console.log(`map benchmark: ${program}, ${runs} run(s), viewport 1280x800`);
  for (let run = 1; run <= runs; run += 1) {
    const home = programHome();
    const desktop = await startProgram(program, home);
    const browser = await launch();
    try {
      const cold = await firstView(browser.context, desktop.url, desktop.pid);
      await cold.page.waitForTimeout(2_000); // the idle write queue stores the last tiles
      await cold.page.close();
      const warm = await firstView(browser.context, desktop.url, desktop.pid);
      const pan = await panFrames(warm.page);
      const second = await firstView(browser.context, desktop.url, desktop.pid);
      console.log(`run ${run}`);
      console.log(`  cold first view: ${cold.ms} ms, program cpu ${cold.cpu} ms (${cold.tiles} tile requests; ${cold.status})`);
      console.log(`  warm first view: ${warm.ms} ms (${warm.tiles} tile requests; ${warm.status})`);
      console.log(
        `  panning, per pointer move (pan + repaint): p50 ${fmt(percentile(pan.moves, 50))} ms, p95 ${fmt(percentile(pan.moves, 95))} ms, max ${fmt(Math.max(...pan.moves))} ms over ${pan.moves.length} moves`,
      );
      console.log(
        `  panning, animation-frame interval: p50 ${fmt(percentile(pan.frames, 50))} ms, p95 ${fmt(percentile(pan.frames, 95))} ms, max ${fmt(Math.max(...pan.frames))} ms over ${pan.frames.length} frames`,
      );
      console.log(`  second page, first still open: ${second.ms} ms (${second.tiles} tile requests; ${second.status})`);
      await second.page.close();
      await warm.page.close();
    } finally {
      await browser.close();
      desktop.stop();
      rmSync(home.root, { recursive: true, force: true });
    }
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
