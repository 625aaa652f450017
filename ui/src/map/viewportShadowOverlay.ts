/**
 * Heightfield shadows cast across tile borders: every surface sample in view looks towards the
 * light for a higher sample that rises above its sun line. Blockers are found under the key
 * "{round(qx / step) · step}:{round(qz / step) · step}" of the looked-at position, rounded with
 * the looking sample's own step; a later sample with the same key replaces an earlier one.
 *
 * The keys are held in a dense grid of the finest step (each cell remembering its exact key, so
 * a lookup matches exactly the samples the text key would), with a text-keyed map only for the
 * rare keys that do not fall on that grid. This keeps a paint at samples × steps array reads.
 */
import type { TileResult, ViewportQuartBounds } from '../render/renderSession';
import { lightVectorFromAzimuthElevation } from '../render/surfaceRenderer';
import type { SurfaceRenderStyle } from '../render/surfaceStyles';
import { tileBoundsFromKey } from './tileGeometry';
import type { CanvasViewportSize } from './viewport';

export interface ShadowRect {
  x: number;
  y: number;
  width: number;
  height: number;
  alpha: number;
}

export interface ViewportShadowInput {
  tiles: readonly TileResult[];
  viewport: ViewportQuartBounds;
  canvasSize: CanvasViewportSize;
  style: Pick<
    SurfaceRenderStyle,
    'lightAzimuthDeg' | 'lightElevationDeg' | 'castShadowStrength' | 'castShadowLength' | 'castShadowSamples' | 'castShadowSoftness'
  >;
  enabled: boolean;
}

const clamp = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));
const DEG = Math.PI / 180;
/** Dense grids above this many cells fall back to the text-keyed map alone. */
const MAX_GRID_CELLS = 1 << 24;

interface Samples {
  count: number;
  qx: Float64Array;
  qz: Float64Array;
  step: Float64Array;
  surface: Float64Array;
}

function collectSamples(tiles: readonly TileResult[]): Samples {
  const usable: { tile: TileResult; stride: number; interior: number; minX: number; minZ: number; step: number }[] = [];
  let total = 0;
  for (const tile of tiles) {
    if ((tile.caveView ?? 'off') !== 'off') continue;
    const bounds = tileBoundsFromKey(tile);
    const stride = Math.sqrt(tile.surface.length);
    if (!bounds || !Number.isInteger(stride) || stride < 4) continue;
    const interior = stride - 3;
    usable.push({ tile, stride, interior, minX: bounds.minX, minZ: bounds.minZ, step: (bounds.maxX - bounds.minX) / interior });
    total += interior * interior;
  }
  const out: Samples = {
    count: 0,
    qx: new Float64Array(total),
    qz: new Float64Array(total),
    step: new Float64Array(total),
    surface: new Float64Array(total),
  };
  for (const { tile, stride, interior, minX, minZ, step } of usable) {
    const surface = tile.surface;
    for (let x = 0; x < interior; x++) {
      for (let z = 0; z < interior; z++) {
        const s = surface[(x + 1) * stride + (z + 1)]!;
        if (!Number.isFinite(s)) continue;
        const i = out.count++;
        out.qx[i] = minX + x * step;
        out.qz[i] = minZ + z * step;
        out.step[i] = step;
        out.surface[i] = s;
      }
    }
  }
  return out;
}

/**
 * Surface heights by exact key position: a dense grid of the finest step whose cells remember
 * their exact keys, and a text-keyed map for keys that do not fit the grid.
 */
interface BlockerIndex {
  unit: number;
  perUnit: number;
  minX: number;
  minZ: number;
  columns: number;
  rows: number;
  keyX: Float64Array;
  keyZ: Float64Array;
  height: Float64Array;
  filled: Uint8Array;
  overflow: Map<string, number>;
}

/** The grid cell a key would sit in; lookups compare the exact key, so this only has to be consistent. */
function gridCell(index: BlockerIndex, kx: number, kz: number): number {
  const gx = Math.round((kx - index.minX) * index.perUnit);
  const gz = Math.round((kz - index.minZ) * index.perUnit);
  return gx >= 0 && gz >= 0 && gx < index.columns && gz < index.rows ? gx * index.rows + gz : -1;
}

function buildBlockerIndex(samples: Samples): BlockerIndex {
  const { count, qx, qz, step, surface } = samples;
  const keysX = new Float64Array(count);
  const keysZ = new Float64Array(count);
  let unit = Infinity;
  let minX = Infinity;
  let minZ = Infinity;
  let maxX = -Infinity;
  let maxZ = -Infinity;
  for (let i = 0; i < count; i++) {
    const s = step[i]!;
    const kx = Math.floor(qx[i]! / s + 0.5) * s;
    const kz = Math.floor(qz[i]! / s + 0.5) * s;
    keysX[i] = kx;
    keysZ[i] = kz;
    if (s < unit) unit = s;
    if (kx < minX) minX = kx;
    if (kz < minZ) minZ = kz;
    if (kx > maxX) maxX = kx;
    if (kz > maxZ) maxZ = kz;
  }
  let columns = Math.round((maxX - minX) / unit) + 1;
  let rows = Math.round((maxZ - minZ) / unit) + 1;
  if (!(columns * rows <= MAX_GRID_CELLS)) {
    columns = 0;
    rows = 0;
  }
  const cells = columns * rows;
  const index: BlockerIndex = {
    unit,
    perUnit: 1 / unit,
    minX,
    minZ,
    columns,
    rows,
    keyX: new Float64Array(cells),
    keyZ: new Float64Array(cells),
    height: new Float64Array(cells),
    filled: new Uint8Array(cells),
    overflow: new Map(),
  };
  for (let i = 0; i < count; i++) {
    const kx = keysX[i]!;
    const kz = keysZ[i]!;
    const cell = gridCell(index, kx, kz);
    if (cell >= 0 && (!index.filled[cell] || (index.keyX[cell] === kx && index.keyZ[cell] === kz))) {
      index.filled[cell] = 1;
      index.keyX[cell] = kx;
      index.keyZ[cell] = kz;
      index.height[cell] = surface[i]!;
    } else index.overflow.set(`${kx}:${kz}`, surface[i]!);
  }
  return index;
}

export function createViewportShadowOverlayDraws(input: ViewportShadowInput): ShadowRect[] {
  const { style, canvasSize: size, viewport: view } = input;
  if (!input.enabled || !(style.castShadowStrength > 0) || !(style.castShadowLength > 0) || !(style.castShadowSamples > 0)) return [];
  if (!(size.width > 0) || !(size.height > 0)) return [];
  const samples = collectSamples(input.tiles);
  if (samples.count === 0) return [];
  const index = buildBlockerIndex(samples);
  const { perUnit, minX: gridMinX, minZ: gridMinZ, columns, rows, keyX, keyZ, height: heights, filled, overflow } = index;

  const light = lightVectorFromAzimuthElevation(style.lightAzimuthDeg, style.lightElevationDeg);
  const planar = Math.hypot(light.x, light.z) || 1;
  const dirX = light.x / planar;
  const dirZ = light.z / planar;
  const length = clamp(style.castShadowLength, 1, 128);
  const steps = clamp(Math.round(style.castShadowSamples), 1, 24);
  const sunSlope = Math.tan(Math.max(1, style.lightElevationDeg) * DEG);
  const softness = Math.max(0.15, style.castShadowSoftness);
  const strength = clamp(style.castShadowStrength, 0, 0.45);
  const scaleX = size.width / (view.maxX - view.minX);
  const scaleZ = size.height / (view.maxZ - view.minZ);
  // Per step k: the distance, its offsets along the light and the weight of an occluder there.
  const distance = new Float64Array(steps + 1);
  const reachX = new Float64Array(steps + 1);
  const reachZ = new Float64Array(steps + 1);
  const weight = new Float64Array(steps + 1);
  for (let k = 1; k <= steps; k++) {
    distance[k] = (k / steps) * length;
    reachX[k] = dirX * distance[k]!;
    reachZ[k] = dirZ * distance[k]!;
    weight[k] = 1 - ((k - 1) / steps) * 0.65;
  }
  const shade = 48 * softness;
  const spill = overflow.size > 0;
  let highest = -Infinity;
  for (let i = 0; i < samples.count; i++) if (samples.surface[i]! > highest) highest = samples.surface[i]!;

  const rects: ShadowRect[] = [];
  const { qx: sampleX, qz: sampleZ, step: sampleStep, surface: sampleSurface, count } = samples;
  for (let i = 0; i < count; i++) {
    const qx = sampleX[i]!;
    const qz = sampleZ[i]!;
    const step = sampleStep[i]!;
    const x = (qx - view.minX) * scaleX;
    const y = (qz - view.minZ) * scaleZ;
    const width = step * scaleX;
    const height = step * scaleZ;
    if (!(width > 0) || !(height > 0) || !Number.isFinite(width) || !Number.isFinite(height)) continue;
    // A cell outside the canvas paints nothing, so its occlusion is not needed.
    if (x + width <= 0 || y + height <= 0 || x >= size.width || y >= size.height) continue;
    const surface = sampleSurface[i]!;
    // The sun line only rises with distance: no sample can block one already above the highest.
    if (sunSlope >= 0 && surface + distance[1]! * sunSlope * step >= highest) continue;
    let occlusion = 0;
    for (let k = 1; k <= steps; k++) {
      const kx = Math.floor((qx + reachX[k]! * step) / step + 0.5) * step;
      const kz = Math.floor((qz + reachZ[k]! * step) / step + 0.5) * step;
      let blocker = Number.NaN;
      const gx = Math.round((kx - gridMinX) * perUnit);
      const gz = Math.round((kz - gridMinZ) * perUnit);
      if (gx >= 0 && gz >= 0 && gx < columns && gz < rows) {
        const cell = gx * rows + gz;
        if (filled[cell] && keyX[cell] === kx && keyZ[cell] === kz) blocker = heights[cell]!;
      }
      if (spill && Number.isNaN(blocker)) blocker = overflow.get(`${kx}:${kz}`) ?? Number.NaN;
      if (Number.isNaN(blocker)) continue;
      const excess = blocker - (surface + distance[k]! * sunSlope * step);
      if (excess > 0) {
        const o = (excess / shade) * weight[k]!;
        if (o >= 1) {
          occlusion = 1;
          break;
        }
        if (o > occlusion) occlusion = o;
      }
    }
    if (occlusion > 0) rects.push({ x, y, width, height, alpha: strength * occlusion * 0.42 });
  }
  return rects;
}

export type ShadowPaintContext = Pick<CanvasRenderingContext2D, 'fillStyle' | 'fill' | 'beginPath' | 'rect'>;

export function shadowFillStyle(alpha: number): string {
  return `rgba(0, 0, 0, ${alpha.toFixed(3)})`;
}

/** Fills the rectangles, one path per fill text; rectangles whose fill rounds to nothing are left out. */
export function paintShadowRects(ctx: ShadowPaintContext, rects: readonly ShadowRect[]): void {
  const groups = new Map<string, ShadowRect[]>();
  for (const rect of rects) {
    const fill = shadowFillStyle(rect.alpha);
    if (fill === 'rgba(0, 0, 0, 0.000)') continue;
    const group = groups.get(fill);
    if (group) group.push(rect);
    else groups.set(fill, [rect]);
  }
  for (const [fill, group] of groups) {
    ctx.fillStyle = fill;
    ctx.beginPath();
    for (const r of group) ctx.rect(r.x, r.y, r.width, r.height);
    ctx.fill();
  }
}
