/**
 * The comparison as the map draws it: the overlay the shell hands the map, the split the layers
 * share, and the difference statistics of paired current and baseline tiles. Pure functions.
 */
import type { TileResult } from '../render/renderSession';
import { errorMessage } from '../shared/errorText';

export type CompareMode = 'mirror' | 'comparison';
export type CompareDifferenceFilter =
  | 'all'
  | 'terrain'
  | 'biome'
  | 'biomes'
  | 'coast'
  | 'coasts'
  | 'ocean'
  | 'caves'
  | 'cliffs'
  | 'mountains'
  | 'peaks';
export type CompareTone = 'clean' | 'tuning' | 'source' | 'target' | 'mixed';

export interface CompareVisualOverlay {
  active: boolean;
  mode: CompareMode;
  showDifference: boolean;
  showClipWarning: boolean;
  differenceFilter: CompareDifferenceFilter;
  tone: CompareTone;
  baselineRevision: string;
  baselineSourceStackFingerprint: string;
  currentRevision: string;
  currentSourceStackFingerprint: string;
  baselineIsolated: boolean;
  changedFields: string[];
  label: string;
  caption: string;
}

export interface CompareDifferenceStats {
  pairedTiles: number;
  comparedCells: number;
  changedCells: number;
  changedPercent: number;
  maxDelta: number;
  averageDelta: number;
  clipCount: number;
}

// ---- difference statistics -----------------------------------------------------------------

export const COMPARE_CHANGE_THRESHOLD = 0.5;

interface PairGrid {
  stride: number;
  halo: number;
}

/** A tile's interior: min(tile size, stride) when the size is known, else the native halo rule. */
function tileInterior(tile: TileResult, stride: number): number {
  if (typeof tile.tileSize === 'number' && tile.tileSize > 0) return Math.min(tile.tileSize, stride);
  return stride > 4 ? stride - 3 : stride;
}

function stepTo(surface: Float64Array, s: number, index: number, steepest: number): number {
  const n = surface[index]!;
  if (!Number.isFinite(n)) return steepest;
  const d = Math.abs(s - n);
  return d > steepest ? d : steepest;
}

/** The largest |surface − neighbour| over the four neighbours inside the grid (halo included). */
function steepestStep(surface: Float64Array, grid: PairGrid, gx: number, gz: number): number {
  const { stride } = grid;
  const at = gx * stride + gz;
  const s = surface[at]!;
  let steepest = 0;
  if (gx > 0) steepest = stepTo(surface, s, at - stride, steepest);
  if (gx + 1 < stride) steepest = stepTo(surface, s, at + stride, steepest);
  if (gz > 0) steepest = stepTo(surface, s, at - 1, steepest);
  if (gz + 1 < stride) steepest = stepTo(surface, s, at + 1, steepest);
  return steepest;
}

const hasWord = (text: string, words: readonly string[]) => {
  const lower = text.toLowerCase();
  return words.some((w) => lower.includes(w));
};

export function computeCompareDifferenceStats(input: {
  currentTiles: readonly TileResult[];
  baselineTiles: readonly TileResult[];
  filter: CompareDifferenceFilter;
  clipHeight?: number;
  changeThreshold?: number;
}): CompareDifferenceStats {
  const t = input.changeThreshold ?? COMPARE_CHANGE_THRESHOLD;
  const clipHeight = input.clipHeight ?? Number.POSITIVE_INFINITY;
  const filter = input.filter;
  const baselineByKey = new Map<string, TileResult>();
  for (const tile of input.baselineTiles) baselineByKey.set(tile.sampleKey ?? tile.tileKey, tile);
  const stats = { pairedTiles: 0, comparedCells: 0, changedCells: 0, heightChanged: 0, sum: 0, max: 0, clipCount: 0 };

  for (const current of input.currentTiles) {
    const baseline = baselineByKey.get(current.sampleKey ?? current.tileKey);
    if (!baseline) continue;
    const cs = Math.round(Math.sqrt(current.surface.length));
    const bs = Math.round(Math.sqrt(baseline.surface.length));
    if (cs * cs !== current.surface.length || bs * bs !== baseline.surface.length) continue;
    const ci = tileInterior(current, cs);
    const bi = tileInterior(baseline, bs);
    const interior = Math.min(ci, bi);
    const cg: PairGrid = { stride: cs, halo: cs > ci ? 1 : 0 };
    const bg: PairGrid = { stride: bs, halo: bs > bi ? 1 : 0 };
    stats.pairedTiles += 1;
    for (let x = 0; x < interior; x++) {
      for (let z = 0; z < interior; z++) {
        const cx = x + cg.halo;
        const cz = z + cg.halo;
        const bx = x + bg.halo;
        const bz = z + bg.halo;
        const c = cx * cs + cz;
        const b = bx * bs + bz;
        const cSurface = current.surface[c]!;
        const bSurface = baseline.surface[b]!;
        if (!Number.isFinite(cSurface) || !Number.isFinite(bSurface)) continue;
        const cBiome = current.palette[current.biomes[c]!] ?? '';
        const bBiome = baseline.palette[baseline.biomes[b]!] ?? '';
        const cTerrain = current.terrain[c] ?? 0;
        const bTerrain = baseline.terrain[b] ?? 0;
        const highest = Math.max(cSurface, bSurface);
        let counts: boolean;
        switch (filter) {
          case 'all':
          case 'terrain':
            counts = true;
            break;
          case 'biome':
          case 'biomes':
            counts = cBiome !== bBiome;
            break;
          case 'cliffs':
            counts = Math.max(steepestStep(current.surface, cg, cx, cz), steepestStep(baseline.surface, bg, bx, bz)) >= 18;
            break;
          case 'mountains':
            counts = highest >= 150 || hasWord(cBiome, ['mountain', 'peak', 'slope']) || hasWord(bBiome, ['mountain', 'peak', 'slope']);
            break;
          case 'peaks':
            counts = highest >= 220 || hasWord(cBiome, ['peak']) || hasWord(bBiome, ['peak']);
            break;
          case 'coast':
          case 'coasts':
            counts =
              (highest >= 54 && highest <= 82) || hasWord(cBiome, ['beach', 'shore', 'coast']) || hasWord(bBiome, ['beach', 'shore', 'coast']);
            break;
          case 'ocean':
            counts = hasWord(cBiome, ['ocean', 'river']) || hasWord(bBiome, ['ocean', 'river']);
            break;
          case 'caves':
            counts = cTerrain < 0 || bTerrain < 0 || Math.sign(cTerrain) !== Math.sign(bTerrain);
            break;
        }
        if (!counts) continue;
        stats.comparedCells += 1;
        const d = Math.abs(cSurface - bSurface);
        if (d > t) {
          stats.sum += d;
          stats.max = Math.max(stats.max, d);
          stats.heightChanged += 1;
        }
        if (cSurface > clipHeight) stats.clipCount += 1;
        if (d > t || cBiome !== bBiome || Math.sign(cTerrain) !== Math.sign(bTerrain)) stats.changedCells += 1;
      }
    }
  }
  return {
    pairedTiles: stats.pairedTiles,
    comparedCells: stats.comparedCells,
    changedCells: stats.changedCells,
    changedPercent: stats.comparedCells > 0 ? (stats.changedCells / stats.comparedCells) * 100 : 0,
    maxDelta: stats.max,
    averageDelta: stats.heightChanged > 0 ? stats.sum / stats.heightChanged : 0,
    clipCount: stats.clipCount,
  };
}

/** The split the layers use: pinned at 50 % in mirror mode. */
export function effectiveCompareSplit(mode: CompareMode, wipeSplit: number): number {
  return mode === 'mirror' ? 50 : wipeSplit;
}

/** The badge's words for a baseline render that failed, so the missing figures are never left unexplained. */
export function compareBaselineFailureText(error: unknown): string {
  const message = errorMessage(error);
  return message ? `baseline failed: ${message}` : 'baseline failed';
}
