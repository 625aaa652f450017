// The overlay benchmark's figures that need no program: the structure overlay of all vanilla
// structures, the comparison's difference statistics of a full view and one Search keystroke
// over a large catalogue. Bundled and run by overlay-bench.mjs; each figure is the median of runs.
import { median } from './benchTiming';
import { computeCompareDifferenceStats } from '../src/compare/compareWorkflow';
import {
  buildPreviewSearchCatalog,
  filterPreviewSearchEntries,
  previewSearchCounts,
  previewSearchNamespaceGroups,
  VANILLA_STRUCTURE_IDS,
  withStructurePlacementAccuracy,
} from '../src/search/previewSearchCatalog';
import type { TileResult } from '../src/render/renderSession';
import { structureOverlayPass } from '../src/map/structureOverlayPainter';
import { viewportStateToQuartBounds } from '../src/map/viewport';

function timed(runs: number, work: (run: number) => void): number {
  for (let warm = 0; warm < 5; warm++) work(-1); // the JIT first
  const samples: number[] = [];
  for (let run = 0; run < runs; run++) {
    const start = performance.now();
    work(run);
    samples.push(performance.now() - start);
  }
  return median(samples);
}

const CANVAS = { width: 1280, height: 800 };

/** All 28 vanilla structures selected, 1.5 quarts per pixel, panning a little between paints. */
export function structureOverlayMs(runs = 200): { ms: number; pins: number } {
  let pins = 0;
  const ms = timed(runs, (run) => {
    const viewport = viewportStateToQuartBounds({ centerQuartX: 37 * run, centerQuartZ: -23 * run, quartPerPixel: 1.5 }, CANVAS);
    const pass = structureOverlayPass({
      pins: { enabled: true, selectedIds: VANILLA_STRUCTURE_IDS, showFootprints: true },
      seed: '-4846182428012336372',
      dimension: 'minecraft:overworld',
      view: '2d',
      viewport,
      quartPerPixel: 1.5,
      canvasSize: CANVAS,
      mirror: false,
    });
    pins = pass.draws.length;
  });
  return { ms, pins };
}

/** A halo tile of the native layout with rolling terrain and a few biomes. */
function tile(minX: number, minZ: number, size: number, step: number, lift: number): TileResult {
  const stride = size + 3;
  const surface = new Float64Array(stride * stride);
  const terrain = new Float64Array(stride * stride);
  const biomes = new Uint16Array(stride * stride);
  for (let x = 0; x < stride; x++) {
    for (let z = 0; z < stride; z++) {
      const qx = minX + (x - 1) * step;
      const qz = minZ + (z - 1) * step;
      const h = 70 + 40 * Math.sin(qx / 37) * Math.cos(qz / 53) + 25 * Math.sin((qx + qz) / 11) + lift * Math.sin(qx / 90);
      surface[x * stride + z] = h;
      terrain[x * stride + z] = h - 64;
      biomes[x * stride + z] = h < 63 ? 0 : h > 120 ? 2 : 1;
    }
  }
  return {
    sessionId: 'bench',
    revision: 'bench:1',
    tileKey: `${minX}:${minZ}:${size}:${step}`,
    tileSize: size,
    stepQuart: step,
    palette: ['minecraft:ocean', 'minecraft:plains', 'minecraft:stony_peaks'],
    biomes,
    surface,
    terrain,
  };
}

/** The tiles of the default view (0.35 quarts per pixel) at level high: 256 cells of 0.5625 quarts. */
export function viewTiles(lift: number): TileResult[] {
  const step = 0.5625;
  const span = 256 * step;
  const bounds = viewportStateToQuartBounds({ centerQuartX: 0, centerQuartZ: 0, quartPerPixel: 0.35 }, CANVAS);
  const tiles: TileResult[] = [];
  for (let x = Math.floor(bounds.minX / span) * span; x < bounds.maxX; x += span) {
    for (let z = Math.floor(bounds.minZ / span) * span; z < bounds.maxZ; z += span) tiles.push(tile(x, z, 256, step, lift));
  }
  return tiles;
}

export function differenceStatsMs(runs = 20): { ms: number; cells: number; tiles: number; cliffsMs: number } {
  const current = viewTiles(6);
  const baseline = viewTiles(0);
  let cells = 0;
  const ms = timed(runs, () => {
    cells = computeCompareDifferenceStats({ currentTiles: current, baselineTiles: baseline, filter: 'all', clipHeight: 319 }).comparedCells;
  });
  const cliffsMs = timed(runs, () => {
    computeCompareDifferenceStats({ currentTiles: current, baselineTiles: baseline, filter: 'cliffs', clipHeight: 319 });
  });
  return { ms, cells, tiles: current.length, cliffsMs };
}

/** 2,000 biomes and 5,000 structures over ten namespaces; each run is one more typed character. */
export function searchKeystrokeMs(): { ms: number; biomes: number; structures: number } {
  const namespaces = Array.from({ length: 10 }, (_, i) => `pack${i}`);
  const biomeColors: Record<string, string> = {};
  for (let i = 0; i < 2000; i++) biomeColors[`${namespaces[i % 10]}:biome_${i}_${i % 7 === 0 ? 'snowy_peaks' : 'forest'}`] = '#336699';
  const structures = Array.from({ length: 5000 - VANILLA_STRUCTURE_IDS.length }, (_, i) => `${namespaces[i % 10]}:structure_${i}_${i % 5 === 0 ? 'village' : 'tower'}`);
  const catalog = buildPreviewSearchCatalog({
    snapshot: { selectedPreviewSourceKeys: [] },
    nativeSummary: {
      previewSources: namespaces.map((n) => ({ key: `datapack_zip:${n}.zip`, name: n, namespaces: [n] })),
      worldgen: { structures, placementRules: [] },
      biomeColors,
    },
  });
  const entries = withStructurePlacementAccuracy(catalog.structures, 'minecraft:overworld');
  const typed = 'village 12';
  const ms = timed(typed.length, (run) => {
    const query = typed.slice(0, Math.max(1, run + 1));
    for (const list of [entries, catalog.biomes]) {
      const visible = filterPreviewSearchEntries(list, query, 'all');
      previewSearchCounts({ entries: list, visible, selectedIds: [] });
      previewSearchNamespaceGroups(list, []);
    }
  });
  return { ms, biomes: catalog.biomes.length, structures: entries.length };
}
