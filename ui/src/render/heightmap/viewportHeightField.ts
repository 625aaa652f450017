/**
 * Resamples the map's cached tiles into one height field for the 3D view: a grid of at most
 * `maxLongEdge` cells over the viewport, fine tiles written over coarse ones, holes filled from
 * their neighbours. The build runs on the UI thread, so it gives up when it passes its budget.
 */
import type { TileResult, ViewportQuartBounds } from '../renderSession';

export interface ViewportHeightField {
  width: number;
  height: number;
  /** Surface height per cell, rows along world z, columns along world x. */
  data: Float32Array;
  sampleStepBlocks: number;
  minHeight: number;
  maxHeight: number;
  /** RGBA bytes per cell, same order as `data`. */
  colors?: Uint8Array;
}

export type BiomeRgba = readonly [number, number, number, number];

export interface ViewportHeightFieldInput {
  tiles: readonly TileResult[];
  viewport: ViewportQuartBounds;
  maxLongEdge: number;
  timeBudgetMs?: number;
  now?: () => number;
  colorForBiome?: (id: string) => BiomeRgba;
}

export const UNKNOWN_CELL_RGBA: BiomeRgba = [110, 104, 128, 255];

/** Live render level caps of the field's long edge. */
export const HEIGHT_FIELD_LEVEL_CAPS = {
  lowest: 256, low: 320, 'medium-low': 384, medium: 448, 'medium-high': 512, high: 640, 'very-high': 768, extreme: 896, max: 1024,
} as const;

/** The long edge asked of a build: the view in device pixels within the level's cap, at least 256, at most 384. */
export function heightFieldLongEdge(level: keyof typeof HEIGHT_FIELD_LEVEL_CAPS, cssWidth: number, cssHeight: number, renderScale: number): number {
  const pixels = Math.round(Math.max(cssWidth, cssHeight) * Math.max(1, renderScale));
  return Math.min(384, Math.max(256, Math.min(HEIGHT_FIELD_LEVEL_CAPS[level], pixels)));
}

/** "#abc" and "#aabbcc" give their bytes; anything else the unknown colour. */
export function rgbaFromColorText(text: string): BiomeRgba {
  let hex = text.startsWith('#') ? text.slice(1) : text;
  if (/^[0-9a-fA-F]{3}$/.test(hex)) hex = [...hex].map((c) => c + c).join('');
  if (!/^[0-9a-fA-F]{6}$/.test(hex)) return UNKNOWN_CELL_RGBA;
  const v = Number.parseInt(hex, 16);
  return [(v >> 16) & 255, (v >> 8) & 255, v & 255, 255];
}

interface UsableTile {
  tile: TileResult;
  minX: number;
  minZ: number;
  size: number;
  step: number;
  stride: number;
}

function usableTile(tile: TileResult): UsableTile | undefined {
  if (tile.caveView !== undefined && tile.caveView !== 'off') return undefined;
  const parts = tile.tileKey.split(':');
  const minX = Number(parts[0]);
  const minZ = Number(parts[1]);
  const size = parts[2] ? Number(parts[2]) : (tile.tileSize ?? Number.NaN);
  const step = parts[3] ? Number(parts[3]) : tile.stepQuart;
  const stride = Math.sqrt(tile.surface.length);
  if (![minX, minZ, size, step, stride].every(Number.isFinite) || size <= 0 || step <= 0) return undefined;
  if (!Number.isInteger(stride) || stride < size + 2) return undefined;
  return { tile, minX, minZ, size, step, stride };
}

export function buildViewportHeightField(input: ViewportHeightFieldInput): ViewportHeightField | undefined {
  const now = input.now ?? (() => performance.now());
  const deadline = now() + Math.max(1, input.timeBudgetMs ?? 50);
  const v = input.viewport;
  const spanX = v.maxX - v.minX;
  const spanZ = v.maxZ - v.minZ;
  const cap = Math.floor(input.maxLongEdge);
  if (!Number.isFinite(spanX) || !Number.isFinite(spanZ) || spanX <= 0 || spanZ <= 0 || !(cap >= 2)) return undefined;
  const width = spanX >= spanZ ? cap : Math.max(2, Math.round((cap * spanX) / spanZ));
  const height = spanX >= spanZ ? Math.max(2, Math.round((cap * spanZ) / spanX)) : cap;

  const cells = width * height;
  const data = new Float32Array(cells).fill(Number.NaN);
  const colorFor = input.colorForBiome;
  const colors = colorFor ? new Uint8Array(cells * 4) : undefined;
  if (colors) for (let i = 0; i < cells; i++) colors.set(UNKNOWN_CELL_RGBA, i * 4);

  const usable = input.tiles.map(usableTile).filter((t): t is UsableTile => t !== undefined);
  if (usable.length === 0) return undefined;
  // Coarsest first, so finer tiles are written last and win.
  usable.sort((a, b) => b.step - a.step);

  let wrote = false;
  const colorMemo = new Map<string, BiomeRgba>();
  const colorOf = (id: string): BiomeRgba => {
    let rgba = colorMemo.get(id);
    if (!rgba) {
      rgba = colorFor!(id);
      colorMemo.set(id, rgba);
    }
    return rgba;
  };
  for (const u of usable) {
    const projectedX = (u.step / spanX) * width;
    const projectedZ = (u.step / spanZ) * height;
    const strideX = Math.max(1, Math.floor(1 / projectedX));
    const strideZ = Math.max(1, Math.floor(1 / projectedZ));
    const { tile } = u;
    // Colours per palette entry, not per cell; an index outside the palette reads as "".
    const paletteRgba = colorFor ? tile.palette.map((id) => colorOf(id)) : [];
    const outside = colorFor ? colorOf('') : UNKNOWN_CELL_RGBA;
    // Rows covered by each read row are the same in every column: worked out once per tile.
    const rowStart: number[] = [];
    const rowEnd: number[] = [];
    for (let z = 0; z < u.size; z += strideZ) {
      const worldZ = u.minZ + z * u.step;
      rowStart.push(Math.max(0, Math.floor(((worldZ - v.minZ) / spanZ) * height)));
      rowEnd.push(Math.min(height, Math.ceil(((worldZ + u.step * strideZ - v.minZ) / spanZ) * height)));
    }
    for (let x = 0; x < u.size; x += strideX) {
      if (now() > deadline) return undefined;
      const worldX = u.minX + x * u.step;
      const fx0 = Math.max(0, Math.floor(((worldX - v.minX) / spanX) * width));
      const fx1 = Math.min(width, Math.ceil(((worldX + u.step * strideX - v.minX) / spanX) * width));
      if (fx1 <= fx0) continue;
      const column = (x + 1) * u.stride + 1;
      for (let z = 0, r = 0; z < u.size; z += strideZ, r++) {
        if (z % 32 === 0 && now() > deadline) return undefined;
        const fz0 = rowStart[r];
        const fz1 = rowEnd[r];
        if (fz1 <= fz0) continue;
        const index = column + z;
        const surface = tile.surface[index];
        if (!Number.isFinite(surface)) continue;
        const rgba = colors ? (paletteRgba[tile.biomes[index]] ?? outside) : outside;
        for (let fz = fz0; fz < fz1; fz++) {
          for (let cell = fz * width + fx0, end = fz * width + fx1; cell < end; cell++) {
            data[cell] = surface;
            if (colors) {
              const o = cell * 4;
              colors[o] = rgba[0];
              colors[o + 1] = rgba[1];
              colors[o + 2] = rgba[2];
              colors[o + 3] = rgba[3];
            }
          }
        }
        wrote = true;
      }
    }
  }
  if (!wrote) return undefined;

  // Forward: left neighbour, else the one above; backward: right neighbour, else the one below.
  for (let i = 0; i < cells; i++) {
    if (!Number.isNaN(data[i])) continue;
    if (i % width > 0 && !Number.isNaN(data[i - 1])) data[i] = data[i - 1];
    else if (i >= width && !Number.isNaN(data[i - width])) data[i] = data[i - width];
  }
  for (let i = cells - 1; i >= 0; i--) {
    if (!Number.isNaN(data[i])) continue;
    if (i % width < width - 1 && !Number.isNaN(data[i + 1])) data[i] = data[i + 1];
    else if (i + width < cells && !Number.isNaN(data[i + width])) data[i] = data[i + width];
  }
  let minHeight = Infinity;
  let maxHeight = -Infinity;
  for (let i = 0; i < cells; i++) {
    const h = data[i];
    if (Number.isNaN(h)) return undefined;
    if (h < minHeight) minHeight = h;
    if (h > maxHeight) maxHeight = h;
  }
  return {
    width,
    height,
    data,
    sampleStepBlocks: Math.max(spanX / width, spanZ / height) * 4,
    minHeight,
    maxHeight,
    ...(colors ? { colors } : {}),
  };
}
