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

/** The page's rounding: halves towards positive infinity. */
const round = (v: number) => Math.floor(v + 0.5);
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

/** Surface heights by exact key position. */
class BlockerIndex {
  private unit = 1;
  private minX = 0;
  private minZ = 0;
  private columns = 0;
  private rows = 0;
  private keyX = new Float64Array(0);
  private keyZ = new Float64Array(0);
  private height = new Float64Array(0);
  private filled = new Uint8Array(0);
  private readonly overflow = new Map<string, number>();

  constructor(samples: Samples) {
    const { count } = samples;
    if (count === 0) return;
    let unit = Infinity;
    let minX = Infinity;
    let minZ = Infinity;
    let maxX = -Infinity;
    let maxZ = -Infinity;
    for (let i = 0; i < count; i++) {
      const step = samples.step[i]!;
      const kx = round(samples.qx[i]! / step) * step;
      const kz = round(samples.qz[i]! / step) * step;
      unit = Math.min(unit, step);
      minX = Math.min(minX, kx);
      minZ = Math.min(minZ, kz);
      maxX = Math.max(maxX, kx);
      maxZ = Math.max(maxZ, kz);
    }
    const columns = Math.round((maxX - minX) / unit) + 1;
    const rows = Math.round((maxZ - minZ) / unit) + 1;
    if (Number.isFinite(columns) && Number.isFinite(rows) && columns * rows <= MAX_GRID_CELLS) {
      Object.assign(this, { unit, minX, minZ, columns, rows });
      const cells = columns * rows;
      this.keyX = new Float64Array(cells);
      this.keyZ = new Float64Array(cells);
      this.height = new Float64Array(cells);
      this.filled = new Uint8Array(cells);
    }
    for (let i = 0; i < count; i++) {
      const step = samples.step[i]!;
      this.set(round(samples.qx[i]! / step) * step, round(samples.qz[i]! / step) * step, samples.surface[i]!);
    }
  }

  private cell(kx: number, kz: number): number {
    const gx = Math.round((kx - this.minX) / this.unit);
    const gz = Math.round((kz - this.minZ) / this.unit);
    return gx >= 0 && gz >= 0 && gx < this.columns && gz < this.rows ? gx * this.rows + gz : -1;
  }

  private set(kx: number, kz: number, surface: number): void {
    const cell = this.cell(kx, kz);
    if (cell >= 0 && (!this.filled[cell] || (this.keyX[cell] === kx && this.keyZ[cell] === kz))) {
      this.filled[cell] = 1;
      this.keyX[cell] = kx;
      this.keyZ[cell] = kz;
      this.height[cell] = surface;
      return;
    }
    this.overflow.set(`${kx}:${kz}`, surface);
  }

  /** The surface under the key, or NaN when no sample has it. */
  get(kx: number, kz: number): number {
    const cell = this.cell(kx, kz);
    if (cell >= 0 && this.filled[cell] && this.keyX[cell] === kx && this.keyZ[cell] === kz) return this.height[cell]!;
    if (this.overflow.size === 0) return Number.NaN;
    return this.overflow.get(`${kx}:${kz}`) ?? Number.NaN;
  }
}

export function createViewportShadowOverlayDraws(input: ViewportShadowInput): ShadowRect[] {
  const { style, canvasSize: size, viewport: view } = input;
  if (!input.enabled || !(style.castShadowStrength > 0) || !(style.castShadowLength > 0) || !(style.castShadowSamples > 0)) return [];
  if (!(size.width > 0) || !(size.height > 0)) return [];
  const samples = collectSamples(input.tiles);
  if (samples.count === 0) return [];
  const index = new BlockerIndex(samples);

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

  const rects: ShadowRect[] = [];
  for (let i = 0; i < samples.count; i++) {
    const qx = samples.qx[i]!;
    const qz = samples.qz[i]!;
    const step = samples.step[i]!;
    const x = (qx - view.minX) * scaleX;
    const y = (qz - view.minZ) * scaleZ;
    const width = step * scaleX;
    const height = step * scaleZ;
    if (!(width > 0) || !(height > 0) || !Number.isFinite(width) || !Number.isFinite(height)) continue;
    // A cell outside the canvas paints nothing, so its occlusion is not needed.
    if (x + width <= 0 || y + height <= 0 || x >= size.width || y >= size.height) continue;
    const surface = samples.surface[i]!;
    let occlusion = 0;
    for (let k = 1; k <= steps; k++) {
      const distance = (k / steps) * length;
      const bx = qx + dirX * distance * step;
      const bz = qz + dirZ * distance * step;
      const blocker = index.get(round(bx / step) * step, round(bz / step) * step);
      if (Number.isNaN(blocker)) continue;
      const excess = blocker - (surface + distance * sunSlope * step);
      if (excess > 0) occlusion = Math.max(occlusion, clamp((excess / (48 * softness)) * (1 - ((k - 1) / steps) * 0.65), 0, 1));
    }
    if (occlusion > 0) rects.push({ x, y, width, height, alpha: strength * occlusion * 0.42 });
  }
  return rects;
}

export type ShadowPaintContext = Pick<CanvasRenderingContext2D, 'fillStyle' | 'fillRect'>;

export function shadowFillStyle(alpha: number): string {
  return `rgba(0, 0, 0, ${alpha.toFixed(3)})`;
}

/** Fills the rectangles; runs of cells down one column with the same fill are filled as one. */
export function paintShadowRects(ctx: ShadowPaintContext, rects: readonly ShadowRect[]): void {
  let style = '';
  let run: ShadowRect | undefined;
  let runStyle = '';
  const flush = () => {
    if (!run) return;
    if (runStyle !== style) {
      ctx.fillStyle = runStyle;
      style = runStyle;
    }
    ctx.fillRect(run.x, run.y, run.width, run.height);
    run = undefined;
  };
  for (const rect of rects) {
    const fill = shadowFillStyle(rect.alpha);
    if (run && fill === runStyle && rect.x === run.x && rect.width === run.width && Math.abs(rect.y - (run.y + run.height)) < 1e-6) {
      run.height += rect.height;
      continue;
    }
    flush();
    run = { ...rect };
    runStyle = fill;
  }
  flush();
}
