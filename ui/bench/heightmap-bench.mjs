#!/usr/bin/env node
// 3D heightmap and Surface Lab benchmark, run by hand (not part of the test suite):
//   node ui/bench/heightmap-bench.mjs [--runs N]
// Loads the page's own modules through Vite and times, on tiles shaped like the default view's
// (1280x800 CSS pixels at 0.35 quarts per pixel, level high: 256-cell tiles of half a quart):
//   - the height field build (bar 25 ms) and the mesh build (bar 10 ms);
//   - one Surface Lab redraw: every calibration picture rendered with a changed style (bar 16 ms).
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { createServer } from 'vite';

const args = process.argv.slice(2);
const runsIndex = args.indexOf('--runs');
const runs = runsIndex >= 0 ? Math.max(1, Number(args[runsIndex + 1]) || 1) : 20;
const root = resolve(import.meta.dirname, '..');

const server = await createServer({ root, logLevel: 'error', server: { middlewareMode: true, hmr: false }, appType: 'custom', optimizeDeps: { noDiscovery: true, include: [] } });
try {
  const field = await server.ssrLoadModule('/src/render/heightmap/viewportHeightField.ts');
  const mesh = await server.ssrLoadModule('/src/render/heightmap/heightmapMesh.ts');
  const fixtures = await server.ssrLoadModule('/src/render/surfaceCalibrationFixtures.ts');
  const renderer = await server.ssrLoadModule('/src/render/surfaceRenderer.ts');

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

  const timings = { field: [], mesh: [], lab: [] };
  let built;
  for (let run = 0; run < runs; run++) {
    let t = performance.now();
    built = field.buildViewportHeightField({ tiles, viewport, maxLongEdge: longEdge, timeBudgetMs: 1000, colorForBiome });
    timings.field.push(performance.now() - t);
    t = performance.now();
    mesh.buildHeightmapMesh({ field: built, colors: built.colors, seaLevel: 63, verticalExaggeration: 2.5, revision: run + 1 });
    timings.mesh.push(performance.now() - t);
    const panels = fixtures.createSurfaceCalibrationFixtures();
    t = performance.now();
    for (const panel of panels) {
      renderer.renderSurfaceTileV1({ ...panel.input, style: { ...panel.input.style, diffuseStrength: 0.3 + run * 0.01 }, debug: 'final' });
    }
    timings.lab.push(performance.now() - t);
  }
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  console.log(`tiles ${tiles.length}, field ${built.width}x${built.height}, ${runs} runs (median ms)`);
  console.log(`height field build  ${median(timings.field).toFixed(2)} ms  (bar 25 ms)`);
  console.log(`mesh build          ${median(timings.mesh).toFixed(2)} ms  (bar 10 ms)`);
  console.log(`Surface Lab redraw  ${median(timings.lab).toFixed(2)} ms  (bar 16 ms, fixture pictures)`);
} finally {
  await server.close();
}
