#!/usr/bin/env node
// Overlay benchmark, run by hand (not part of the test suite):
//   node ui/bench/overlay-bench.mjs <build-dir> [--runs N]
// - settled map paint with contours and shadows on: the desktop program in a temporary home,
//   headless Chromium at 1280x800, level High, the view's tiles cached; each run resizes the
//   page by one pixel (a paint from the caches, not interacting) and reads the whole paint's
//   time (tiles, shadows, contours, pins) that the map canvas reports, with the workspace dock
//   open (the default layout) and collapsed (the map fills the window); bar 100 ms;
// - structure overlay with all 28 vanilla structures at 1.5 quarts per pixel (model,
//   projection, decluttering), per paint; bar 5 ms;
// - difference statistics of the default view's tiles at level High; bar 50 ms;
// - one Search keystroke over 2,000 biomes and 5,000 structures (filter, counts, groups);
//   bar 50 ms.
// The last three run in Node on the page's own modules, bundled here with the page's esbuild.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { build } from 'esbuild';
import { launch, MAP_CANVAS, MAP_STATUS, programHome, startProgram, waitForMapSettled } from './benchProgram.mjs';

const args = process.argv.slice(2);
const buildDir = resolve(args.find((a) => !a.startsWith('--')) ?? resolve(import.meta.dirname, '../../build'));
const runsIndex = args.indexOf('--runs');
const runs = runsIndex >= 0 ? Math.max(1, Number(args[runsIndex + 1]) || 1) : 12;
const program = join(buildDir, 'app/veyra_relief_lab_next');
const CANVAS = MAP_CANVAS;
const STATUS = MAP_STATUS;

const fmt = (v) => (Number.isFinite(v) ? v.toFixed(2) : '--');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function moduleFigures() {
  const dir = mkdtempSync(join(tmpdir(), 'vrl-overlay-bench-'));
  try {
    const outfile = join(dir, 'overlayFigures.mjs');
    await build({
      entryPoints: [resolve(import.meta.dirname, 'overlayFigures.ts')],
      bundle: true,
      format: 'esm',
      platform: 'node',
      outfile,
      logLevel: 'warning',
    });
    const figures = await import(pathToFileURL(outfile).href);
    return {
      structures: figures.structureOverlayMs(),
      stats: figures.differenceStatsMs(),
      search: figures.searchKeystrokeMs(),
    };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function ready(page) {
  return waitForMapSettled(page);
}

async function settledPaint() {
  const home = programHome();
  const desktop = await startProgram(program, home);
  const browser = await launch();
  try {
    const page = await browser.context.newPage();
    await page.goto(desktop.url);
    await ready(page);
    await page.selectOption('[data-test="lod"]', 'high');
    await ready(page);
    await page.click('.ws-button[data-workspace="settings"]');
    await page.click('[data-tab="render"]');
    await page.locator('.toggle', { hasText: 'Terrain Contours' }).first().click();
    await page.locator('.toggle', { hasText: 'Terrain Shadows' }).first().click();
    await ready(page);
    const measure = async () => {
      const samples = [];
      for (let run = 0; run < runs; run += 1) {
        await page.setViewportSize({ width: 1280, height: run % 2 === 0 ? 801 : 800 });
        await ready(page);
        samples.push(Number(await page.getAttribute(CANVAS, 'data-paint-ms')));
      }
      const status = (await page.textContent(STATUS))?.trim();
      const box = await page.locator(CANVAS).boundingBox();
      return { samples, status, box };
    };
    const docked = await measure();
    // The whole window for the map: the workspace dock collapsed.
    await page.click('[data-test="dock-toggle"]');
    await ready(page);
    return [docked, await measure()];
  } finally {
    await browser.close();
    desktop.stop();
    rmSync(home.root, { recursive: true, force: true });
  }
}

async function main() {
  console.log(`overlay benchmark: ${program}, viewport 1280x800`);
  const figures = await moduleFigures();
  console.log(`  structure overlay, 28 vanilla structures at 1.5 q/px: ${fmt(figures.structures.ms)} ms per paint (${figures.structures.pins} pins drawn)`);
  console.log(
    `  difference statistics of the view: ${fmt(figures.stats.ms)} ms (filter all, ${figures.stats.tiles} tiles, ${figures.stats.cells} cells); cliffs ${fmt(figures.stats.cliffsMs)} ms`,
  );
  console.log(
    `  Search keystroke: ${fmt(figures.search.ms)} ms (${figures.search.biomes} biomes, ${figures.search.structures} structures)`,
  );
  for (const paint of await settledPaint()) {
    console.log(
      `  settled paint, contours and shadows on: median ${fmt(median(paint.samples))} ms, max ${fmt(Math.max(...paint.samples))} ms over ${paint.samples.length} paints (map ${Math.round(paint.box.width)}x${Math.round(paint.box.height)}; ${paint.status})`,
    );
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
