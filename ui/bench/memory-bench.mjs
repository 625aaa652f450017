#!/usr/bin/env node
// Memory benchmark, run by hand (not part of the test suite):
//   node ui/bench/memory-bench.mjs <build-dir> [--local-tiles N]
// Starts the desktop program in a temporary home, opens the map at 1280x800 in headless Chromium
// and pans it (drags of 500 x 250 pixels, each waiting for the map to settle) until the page has
// asked for N Local tiles (default 416). Prints the program's resident set (VmRSS) at start, after
// the first view and at the end, and the tiles the page asked for by kind.
import { readFileSync, rmSync } from 'node:fs';
import { MAP_CANVAS, launch, programHome, programOf, startProgram, waitForMapSettled } from './benchProgram.mjs';

const args = process.argv.slice(2);
const countIndex = args.indexOf('--local-tiles');
const wantedLocal = countIndex >= 0 ? Math.max(1, Number(args[countIndex + 1]) || 416) : 416;
const program = programOf(countIndex >= 0 ? args.filter((_, i) => i !== countIndex && i !== countIndex + 1) : args);

const residentMiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

async function main() {
  const home = programHome();
  const desktop = await startProgram(program, home);
  const browser = await launch();
  try {
    await new Promise((done) => setTimeout(done, 1_500)); // the start-up's resource warm-up
    const atStart = residentMiB(desktop.pid);
    const page = await browser.context.newPage();
    const kinds = new Map();
    let local = 0;
    page.on('request', (request) => {
      if (!request.url().endsWith('/invoke/sample_preview_tile')) return;
      const body = JSON.parse(request.postData() ?? '{}');
      const kind = `${body.tileSize} cells, ${body.surfaceAccuracy}, terrain ${body.computeTerrain ? 'on' : 'off'}`;
      kinds.set(kind, (kinds.get(kind) ?? 0) + 1);
      if (body.surfaceAccuracy === 'local') local += 1;
    });
    await page.goto(desktop.url);
    await waitForMapSettled(page);
    const afterFirstView = residentMiB(desktop.pid);
    const box = await page.locator(MAP_CANVAS).boundingBox();
    const cx = box.x + box.width / 2;
    const cy = box.y + box.height / 2;
    let drags = 0;
    while (local < wantedLocal) {
      await page.mouse.move(cx, cy);
      await page.mouse.down();
      await page.mouse.move(cx - 500, cy - 250, { steps: 10 });
      await page.mouse.up();
      await waitForMapSettled(page, { pauseMs: 300 });
      drags += 1;
    }
    await page.waitForTimeout(500);
    const atEnd = residentMiB(desktop.pid);
    console.log(`memory benchmark: ${program} (load average ${loadAverage()})`);
    console.log(`  resident at start: ${atStart.toFixed(1)} MiB`);
    console.log(`  after the first view: ${afterFirstView.toFixed(1)} MiB`);
    console.log(`  after ${local} Local tiles (${drags} drags): ${atEnd.toFixed(1)} MiB`);
    for (const [kind, count] of kinds) console.log(`  tiles asked: ${count} x ${kind}`);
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
