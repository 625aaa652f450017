#!/usr/bin/env node
// Map PNG export benchmark, run by hand (not part of the test suite):
//   node ui/bench/export-bench.mjs <build-dir> [--skip-x1] [--skip-x2] [--native-only]
// Starts the desktop program in a temporary home and drives headless Chromium:
//   - x1: the quick strip's PNG button (the same export as "Save Map PNG") on a complete
//     1280x800 map view at level high (6144x3840), from the click to the file in Downloads;
//     bar: 8 s;
//   - x2: the same at level max on a 1600x900 view (16384x9216): it must succeed, and the
//     program's resident memory may grow by at most three times the PNG's size (peak RSS during
//     the export, from /proc, against the RSS before the click);
//   - native save: one save_map_png request of a 150 MB base64 body, sent from Node; bar: 1.5 s.
import { existsSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { randomFillSync } from 'node:crypto';
import http from 'node:http';
import { join } from 'node:path';
import { launch, MAP_CANVAS, MAP_STATUS, programHome, programOf, startProgram, waitForMapSettled } from './benchProgram.mjs';

const args = process.argv.slice(2);
const skipX2 = args.includes('--skip-x2');
const skipX1 = args.includes('--skip-x1');
const nativeOnly = args.includes('--native-only');
const program = programOf(args);
const CANVAS = MAP_CANVAS;
const STATUS = MAP_STATUS;
const MB = 1024 * 1024;

/** Resident memory in bytes: the current value and the peak since the last reset. */
function rss(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)[1]) * 1024;
  return { now: kb('VmRSS'), peak: kb('VmHWM') };
}

/** The program's CPU time in ms (user and system), from /proc: on a busy machine the wall time says less. */
function cpuMs(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
}

function resetPeak(pid) {
  writeFileSync(`/proc/${pid}/clear_refs`, '5');
}

function settle(page) {
  return waitForMapSettled(page, { pauseMs: 500, timeoutMs: 600_000 });
}

/** Sizes the window so that the map canvas is exactly width x height CSS pixels. */
async function sizeMap(page, width, height) {
  await page.setViewportSize({ width, height });
  const box = await page.locator(CANVAS).boundingBox();
  await page.setViewportSize({ width: width + (width - Math.round(box.width)), height: height + (height - Math.round(box.height)) });
  const sized = await page.locator(CANVAS).boundingBox();
  return `${Math.round(sized.width)}x${Math.round(sized.height)}`;
}

function newFiles(dir, before) {
  return existsSync(dir) ? readdirSync(dir).filter((name) => !before.has(name)) : [];
}

/**
 * Clicks the quick strip's PNG button and waits for the export to end; ms from the click to the
 * file's last write, and the new file. The file's time, not the moment this loop sees the file:
 * Playwright receives the page's request with its whole body, and on a busy machine it reports
 * seconds after the program wrote the file.
 */
async function exportPng(page, downloads, pid) {
  const before = new Set(existsSync(downloads) ? readdirSync(downloads) : []);
  const start = Date.now();
  // Clicked from a timer: the page paints the export synchronously right after the click.
  await page.evaluate(() => {
    window.__vrlBenchClick = undefined;
    setTimeout(() => {
      window.__vrlBenchClick = Date.now();
      document.querySelector('[data-test="png-export"]').click();
    }, 0);
  });
  let peak = 0;
  for (;;) {
    if (pid) peak = Math.max(peak, rss(pid).peak);
    // The page paints the export synchronously: its main thread may not answer for a while.
    const busy = (await page.textContent('[data-test="png-export"]', { timeout: 900_000 }))?.trim() === 'PNG...';
    if (!busy && newFiles(downloads, before).length > 0) break;
    if (!busy && Date.now() - start > 2_000) {
      throw new Error(`export ended without a file: ${await page.evaluate(() => document.title)}`);
    }
    await new Promise((r) => setTimeout(r, 25));
  }
  const clicked = await page.evaluate(() => window.__vrlBenchClick);
  const [name] = newFiles(downloads, before);
  const file = join(downloads, name);
  const ms = Math.round(statSync(file).mtimeMs - clicked);
  const seenMs = Date.now() - clicked;
  const bytes = readFileSync(file);
  return { ms, seenMs, name, size: bytes.length, width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), peak };
}

/** A save_map_png request body of a PNG of `megabytes` MB as base64, as the page sends it. */
function nativeSaveBody(megabytes) {
  const png = Buffer.alloc(Math.floor((megabytes * 1_000_000 * 3) / 4));
  randomFillSync(png);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(png);
  return Buffer.from(JSON.stringify({ fileName: 'bench.png', pngBase64: png.toString('base64'), exportScale: 2 }), 'latin1');
}

/** One POST over node:http: Node's fetch spends seconds of its own handing over a 150 MB body. */
function post(url, headers, body) {
  return new Promise((done, fail) => {
    const request = http.request(url, { method: 'POST', headers: { ...headers, 'Content-Length': body.length } }, (response) => {
      let text = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => (text += chunk));
      response.on('end', () => done({ status: response.statusCode, text }));
      response.on('error', fail);
    });
    request.on('error', fail);
    request.end(body);
  });
}

// The page builds its request body before it asks: the save is timed from the request on.
async function nativeSave(url, body) {
  const { origin, hash } = new URL(url);
  const token = /token=([0-9a-f]+)/.exec(hash)[1];
  const start = Date.now();
  const { status, text } = await post(`${origin}/invoke/save_map_png`, { 'Content-Type': 'application/json', 'X-VRL-Token': token }, body);
  return { ms: Date.now() - start, status, text, bodyBytes: body.length };
}

async function x1Figures(page, downloads) {
  const x1View = await sizeMap(page, 1280, 800);
  await page.selectOption('[data-test="lod"]', 'high');
  await page.selectOption('[data-test="png-scale"]', '1');
  console.log(`  x1 view ${x1View}: ${await settle(page)}`);
  const x1 = await exportPng(page, downloads);
  console.log(`  x1 at high: ${x1.ms} ms from click to file, seen by the bench after ${x1.seenMs} ms (${x1.width}x${x1.height}, ${(x1.size / MB).toFixed(1)} MB ${x1.name}); bar 8000 ms`);
}

/** Three saves, each against the RSS before it: the machine may be busy, so one figure says little. */
async function nativeSaveFigures(desktop) {
  // Built once: the program closes a connection left idle for long, as while a body is built.
  const body = nativeSaveBody(150);
  for (let run = 1; run <= 3; run++) {
    const before = rss(desktop.pid).now;
    resetPeak(desktop.pid);
    const cpuBefore = cpuMs(desktop.pid);
    const save = await nativeSave(desktop.url, body);
    const growth = rss(desktop.pid).peak - before;
    const cpu = cpuMs(desktop.pid) - cpuBefore;
    console.log(
      `  native save ${run} of a ${(save.bodyBytes / 1e6).toFixed(0)} MB body: ${save.ms} ms (program CPU ${cpu} ms), HTTP ${save.status} ${save.text.slice(0, 120)}; ` +
        `RSS growth ${(growth / MB).toFixed(0)} MB (${(growth / (save.bodyBytes * 0.75)).toFixed(2)} x the PNG); bar 1500 ms`,
    );
  }
}

async function main() {
  console.log(`export benchmark: ${program}`);
  const home = programHome();
  const desktop = await startProgram(program, home);
  const browser = await launch();
  const downloads = join(home.env.HOME, 'Downloads');
  try {
    const page = await browser.context.newPage();
    if (nativeOnly) return void (await nativeSaveFigures(desktop));
    await page.goto(desktop.url);
    await settle(page);
    await page.click('[data-test="dock-toggle"]');

    if (!skipX1) await x1Figures(page, downloads);


    if (!skipX2) {
      const x2View = await sizeMap(page, 1600, 900);
      await page.selectOption('[data-test="lod"]', 'max');
      await page.selectOption('[data-test="png-scale"]', '2');
      console.log(`  x2 view ${x2View}: ${await settle(page)}`);
      await page.waitForTimeout(1_000);
      const before = rss(desktop.pid).now;
      resetPeak(desktop.pid);
      const x2 = await exportPng(page, downloads, desktop.pid);
      const growth = Math.max(x2.peak, rss(desktop.pid).peak) - before;
      console.log(
        `  x2 at max: ${x2.ms} ms, seen after ${x2.seenMs} ms (${x2.width}x${x2.height}, ${(x2.size / MB).toFixed(1)} MB); program RSS ${(before / MB).toFixed(0)} MB before, ` +
          `growth ${(growth / MB).toFixed(0)} MB = ${(growth / x2.size).toFixed(2)} x the PNG; bar 3 x`,
      );
    }

    await nativeSaveFigures(desktop);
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
