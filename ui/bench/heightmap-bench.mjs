#!/usr/bin/env node
// 3D heightmap and Surface Lab benchmark, run by hand (not part of the test suite):
//   node ui/bench/heightmap-bench.mjs [<build-dir>] [--runs N] [--no-program]
// Loads the page's own modules through Vite and times, on tiles shaped like the default view's
// (1280x800 CSS pixels at 0.35 quarts per pixel, level high: 256-cell tiles of half a quart):
//   - the height field build (bar 25 ms) and the mesh build (bar 10 ms);
//   - one Surface Lab redraw: every calibration picture and a live-sized one rendered as the Lab
//     renders them, after a slider move on the map's default style (bar 16 ms).
// Then, against the desktop program of <build-dir> (default ../../build) in headless Chromium at
// 1280x800, with the default view's tiles cached: a drag of the Surface Lab's "Light" slider,
// timing the Lab's redraw of each move (its drawing alone, bar 16 ms, and from the move until it
// is drawn) and the map's complete new picture after the last move (bar 250 ms).
import { existsSync, rmSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { createServer } from 'vite';
import {
  fmt,
  launch,
  MAP_CANVAS,
  MAP_STATUS,
  percentile,
  programHome,
  programOf,
  startProgram,
  waitForMapSettled,
} from './benchProgram.mjs';

const args = process.argv.slice(2);
const runsIndex = args.indexOf('--runs');
const runs = runsIndex >= 0 ? Math.max(1, Number(args[runsIndex + 1]) || 1) : 20;
const program = programOf(args.filter((a, i) => i !== runsIndex + 1 || runsIndex < 0));
const root = resolve(import.meta.dirname, '..');

const server = await createServer({ root, logLevel: 'error', server: { middlewareMode: true, hmr: false }, appType: 'custom', optimizeDeps: { noDiscovery: true, include: [] } });
try {
  const field = await server.ssrLoadModule('/src/render/heightmap/viewportHeightField.ts');
  const mesh = await server.ssrLoadModule('/src/render/heightmap/heightmapMesh.ts');
  const fixtures = await server.ssrLoadModule('/src/render/surfaceCalibrationFixtures.ts');
  const labPictures = await server.ssrLoadModule('/src/render/surfaceLabPictures.ts');
  const styles = await server.ssrLoadModule('/src/render/surfaceStyles.ts');
  const adapter = await server.ssrLoadModule('/src/render/minecraftSurfaceAdapter.ts');

  const viewport = { minX: -224, minZ: -140, maxX: 224, maxZ: 140 };
  const size = 256;
  const step = 0.5;
  const span = size * step;
  const stride = size + 3;
  const palette = ['minecraft:plains', 'minecraft:forest', 'minecraft:ocean'];
  const tiles = [];
  for (let x = Math.floor(viewport.minX / span) * span; x < viewport.maxX; x += span) {
    for (let z = Math.floor(viewport.minZ / span) * span; z < viewport.maxZ; z += span) {
      const surface = new Float64Array(stride * stride);
      const biomes = new Uint16Array(stride * stride);
      for (let i = 0; i < surface.length; i++) {
        const cx = x + Math.floor(i / stride) * step;
        const cz = z + (i % stride) * step;
        surface[i] = 64 + 30 * Math.sin(cx / 40) * Math.cos(cz / 55);
        biomes[i] = (Math.floor(cx / 50) + Math.floor(cz / 50)) & 1 ? 1 : surface[i] < 63 ? 2 : 0;
      }
      tiles.push({ sessionId: 's', revision: 'r', tileKey: `${x}:${z}:${size}:${step}`, stepQuart: step, palette, biomes, surface, terrain: new Float64Array(0) });
    }
  }
  const colors = { 'minecraft:plains': [118, 159, 85, 255], 'minecraft:forest': [66, 120, 65, 255], 'minecraft:ocean': [55, 108, 171, 255] };
  const colorForBiome = (id) => colors[id] ?? field.UNKNOWN_CELL_RGBA;
  const longEdge = field.heightFieldLongEdge('high', 1280, 800, 1);
  // The live spawn sample's shape: 96 cells of 4 quarts with the tile's ring.
  const live = {
    ...tiles[0],
    tileKey: 'calibration:spawn',
    stepQuart: 4,
    tileSize: 96,
    surface: Float64Array.from({ length: 99 * 99 }, (_, i) => 70 + 25 * Math.sin(i / 99 / 9) * Math.cos((i % 99) / 13)),
    biomes: new Uint16Array(99 * 99),
  };
  const mapStyle = styles.surfaceStylePreset(styles.DEFAULT_SURFACE_RENDER_STYLE_ID);
  const panels = [
    { id: 'live-spawn', input: adapter.tileResultToSurfaceTileRenderInput(live) },
    ...fixtures.createSurfaceCalibrationFixtures().map((f) => ({ id: f.id, input: f.input })),
  ];
  const pictures = new labPictures.SurfaceLabPictures();

  const timings = { field: [], mesh: [], lab: [] };
  let built;
  let lastMesh;
  for (let run = 0; run < runs; run++) {
    let t = performance.now();
    built = field.buildViewportHeightField({ tiles, viewport, maxLongEdge: longEdge, timeBudgetMs: 1000, colorForBiome });
    timings.field.push(performance.now() - t);
    t = performance.now();
    // As the 3D view does: the previous mesh, already on the GPU, lends its arrays.
    lastMesh = mesh.buildHeightmapMesh({ field: built, colors: built.colors, seaLevel: 63, verticalExaggeration: 2.5, revision: run + 1 }, lastMesh);
    timings.mesh.push(performance.now() - t);
    const style = { ...mapStyle, diffuseStrength: 0.3 + (run % 40) * 0.01 };
    t = performance.now();
    for (const panel of panels) pictures.render(panel.id, panel.input, style, 'final');
    timings.lab.push(performance.now() - t);
  }
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  console.log(`tiles ${tiles.length}, field ${built.width}x${built.height}, ${runs} runs (median ms)`);
  console.log(`height field build  ${median(timings.field).toFixed(2)} ms  (bar 25 ms)`);
  console.log(`mesh build          ${median(timings.mesh).toFixed(2)} ms  (bar 10 ms)`);
  console.log(`Surface Lab redraw  ${median(timings.lab).toFixed(2)} ms  (bar 16 ms, ${panels.length} pictures, style ${styles.DEFAULT_SURFACE_RENDER_STYLE_ID})`);
} finally {
  await server.close();
}

const CANVAS = MAP_CANVAS;
const STATUS = MAP_STATUS;
const LAB = '[data-test="surface-lab-panel"]';

/** Ready with every raster of the view drawn. */
function settled(page) {
  return waitForMapSettled(page);
}

/**
 * One drag of the "Light" slider: `moves` input events a frame apart. Returns each move's Lab
 * redraw, the time from the move to the end of that redraw, and the time from the last move to
 * the frame after the map's picture is complete.
 */
async function sliderDrag(page, moves, from) {
  return page.evaluate(
    async ([selector, canvasSelector, labSelector, count, start]) => {
      const slider = document.querySelector(selector);
      const canvas = document.querySelector(canvasSelector);
      const lab = document.querySelector(labSelector);
      const frame = () => new Promise((done) => requestAnimationFrame(done));
      const draws = [];
      const latencies = [];
      let last = 0;
      const seen = new MutationObserver(() => {
        draws.push(Number(lab.getAttribute('data-draw-ms')));
        latencies.push(performance.now() - last);
      });
      seen.observe(lab, { attributes: true, attributeFilter: ['data-draw-ms'] });
      for (let i = 0; i < count; i++) {
        slider.value = String(start + i * 0.01);
        last = performance.now();
        slider.dispatchEvent(new Event('input', { bubbles: true }));
        await frame();
      }
      // The map's picture is complete when no raster of the view waits; the next frame shows it.
      const pending = Number(canvas.getAttribute('data-pending-rasters'));
      for (;;) {
        await frame();
        if (canvas.getAttribute('data-pending-rasters') === '0') break;
      }
      await frame();
      const mapMs = performance.now() - last;
      seen.disconnect();
      return { mapMs, draws, latencies, pending, paintMs: Number(canvas.getAttribute('data-paint-ms')), canvas: [canvas.width, canvas.height] };
    },
    ['[data-slider="Light"]', CANVAS, LAB, moves, from],
  );
}

async function programFigures() {
  if (args.includes('--no-program')) return;
  if (!existsSync(program)) {
    console.log(`no program at ${program}: the map figures are left out`);
    return;
  }
  const home = programHome();
  const desktop = await startProgram(program, home);
  const browser = await launch();
  try {
    const page = await browser.context.newPage();
    let tiles = 0;
    page.on('request', (request) => {
      if (request.url().endsWith('/invoke/sample_preview_tile')) tiles += 1;
    });
    await page.goto(desktop.url);
    await settled(page);
    await page.click('.ws-button[data-workspace="settings"]');
    await page.click('[data-tab="render"]');
    await page.locator('input[data-test="surface-lab"]').check({ force: true });
    await page.waitForSelector('[data-test="surface-lab-status"]:text-is("READY")', { timeout: 120_000 });
    await page.click('[data-test="dock-toggle"]');
    await settled(page);
    const status = await page.evaluate((selector) => document.querySelector(selector)?.textContent?.trim(), STATUS);
    const before = tiles;
    const results = [];
    const profiler = process.env.VRL_BENCH_PROFILE ? await page.context().newCDPSession(page) : undefined;
    if (profiler) {
      await profiler.send('Profiler.enable');
      await profiler.send('Profiler.start');
    }
    for (let run = 0; run < Math.min(runs, 8); run++) results.push(await sliderDrag(page, 12, run % 2 ? 0.3 : 0.5));
    if (profiler) {
      const { profile } = await profiler.send('Profiler.stop');
      writeFileSync(process.env.VRL_BENCH_PROFILE, JSON.stringify(profile));
    }
    await settled(page);
    // Bare background pixels (#12181d) in the settled picture: 0 when every part of the view is painted.
    const holes = await page.evaluate((selector) => {
      const canvas = document.querySelector(selector);
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let count = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] === 0x12 && data[i + 1] === 0x18 && data[i + 2] === 0x1d) count += 1;
      return count;
    }, CANVAS);
    const draws = results.flatMap((r) => r.draws);
    const latencies = results.flatMap((r) => r.latencies);
    const maps = results.map((r) => r.mapMs);
    console.log(`map view ${results[0].canvas.join('x')} device px (${status}), ${results.length} drags of 12 moves`);
    console.log(`Surface Lab redraw in the page  p50 ${fmt(percentile(draws, 50))} ms, p95 ${fmt(percentile(draws, 95))} ms, max ${fmt(Math.max(...draws))} ms over ${draws.length} redraws (bar 16 ms)`);
    console.log(`Surface Lab drawn after a move   p50 ${fmt(percentile(latencies, 50))} ms, p95 ${fmt(percentile(latencies, 95))} ms`);
    console.log(`map view after the last move    p50 ${fmt(percentile(maps, 50))} ms, max ${fmt(Math.max(...maps))} ms (bar 250 ms; rasters waiting after the last move: ${results.map((r) => r.pending).join(' ')})`);
    console.log(`tile requests during the drags: ${tiles - before}; background pixels in the settled view: ${holes}`);
    await page.close();
  } finally {
    await browser.close();
    desktop.stop();
    rmSync(home.root, { recursive: true, force: true });
  }
}

await programFigures();
