/**
 * Geometry of cached tiles: bounds read back from the tile key, the layout of a tile's sample
 * arrays, screen rectangles, the cell under a canvas point, the viewport/target selections the
 * render pipeline paints from, and the flatness summary of a set of tiles.
 */
import type { TileJob, TileResult, ViewportQuartBounds } from '../render/renderSession';
import type { CanvasPoint, CanvasViewportSize, PickedMapCell } from './viewport';

export interface TileBounds extends ViewportQuartBounds {
  tileSize: number;
  stepQuart: number;
}

type BoundsSource = Pick<TileResult, 'tileKey' | 'stepQuart'> & { tileSize?: number };

/** Bounds from "minX:minZ:tileSize:stepQuart"; an empty size or step part falls back to the tile's field. */
export function tileBoundsFromKey(tile: Pick<TileResult, 'tileKey'> & { tileSize?: number; stepQuart?: number }): TileBounds | undefined {
  const parts = tile.tileKey.split(':');
  if (parts.length < 4) return undefined;
  const read = (text: string, fallback: number | undefined) => (text.trim() === '' ? (fallback ?? Number.NaN) : Number(text));
  const minX = read(parts[0], undefined);
  const minZ = read(parts[1], undefined);
  const tileSize = read(parts[2], tile.tileSize);
  const stepQuart = read(parts[3], tile.stepQuart);
  if (![minX, minZ, tileSize, stepQuart].every(Number.isFinite) || tileSize <= 0 || stepQuart <= 0) return undefined;
  const span = tileSize * stepQuart;
  return { minX, minZ, maxX: minX + span, maxZ: minZ + span, tileSize, stepQuart };
}

export interface TileGridGeometry {
  stride: number;
  halo: number;
  interior: number;
}

/** Native halo grid (stride above 4: one cell before, two after) or a bare grid. */
export function tileGridGeometry(sampleCount: number): TileGridGeometry | undefined {
  const stride = Math.round(Math.sqrt(sampleCount));
  if (stride < 1 || stride * stride !== sampleCount) return undefined;
  return stride > 4 ? { stride, halo: 1, interior: stride - 3 } : { stride, halo: 0, interior: stride };
}

export function sampleIndex(geometry: TileGridGeometry, x: number, z: number): number {
  return (x + geometry.halo) * geometry.stride + (z + geometry.halo);
}

export interface ScreenRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

function axisToScreen(q: number, min: number, max: number, size: number): number {
  const span = max - min;
  return span > 0 ? ((q - min) / span) * size : 0;
}

export function worldBoundsScreenRect(
  bounds: ViewportQuartBounds,
  viewport: ViewportQuartBounds,
  canvas: CanvasViewportSize,
): ScreenRect | undefined {
  const x = axisToScreen(bounds.minX, viewport.minX, viewport.maxX, canvas.width);
  const y = axisToScreen(bounds.minZ, viewport.minZ, viewport.maxZ, canvas.height);
  const width = axisToScreen(bounds.maxX, viewport.minX, viewport.maxX, canvas.width) - x;
  const height = axisToScreen(bounds.maxZ, viewport.minZ, viewport.maxZ, canvas.height) - y;
  if (![x, y, width, height].every(Number.isFinite) || width <= 0 || height <= 0) return undefined;
  return { x, y, width, height };
}

export function tileScreenRect(tile: BoundsSource, viewport: ViewportQuartBounds, canvas: CanvasViewportSize): ScreenRect | undefined {
  const bounds = tileBoundsFromKey(tile);
  return bounds ? worldBoundsScreenRect(bounds, viewport, canvas) : undefined;
}

/**
 * The rectangle with its edges moved to the nearest whole device pixel (`ratio` device pixels to
 * a CSS pixel). Tiles sharing an edge then meet on a pixel boundary: an edge inside a pixel is
 * blended with what lies below by engines that smooth image edges (WebKitGTK), which leaves a line
 * of the background between the two tiles.
 */
export function snapScreenRectToDevicePixels(rect: ScreenRect, ratio: number): ScreenRect {
  const snap = (v: number) => Math.round(v * ratio) / ratio;
  const x = snap(rect.x);
  const y = snap(rect.y);
  return { x, y, width: snap(rect.x + rect.width) - x, height: snap(rect.y + rect.height) - y };
}

/** Cached tiles overlapping the viewport (strictly), plus tiles whose bounds cannot be read. */
export function tilesOverlappingViewport<T extends BoundsSource>(tiles: readonly T[], viewport: ViewportQuartBounds): T[] {
  return tiles.filter((tile) => {
    const b = tileBoundsFromKey(tile);
    if (!b) return true;
    return b.minX < viewport.maxX && b.maxX > viewport.minX && b.minZ < viewport.maxZ && b.maxZ > viewport.minZ;
  });
}

/** The cached tile of each job in job order; each lookup counts as a use for the cache's recency. */
export function targetTilesForJobs(
  jobs: readonly TileJob[],
  cache: { get(key: string): TileResult | undefined },
): TileResult[] {
  const out: TileResult[] = [];
  for (const job of jobs) {
    const tile = cache.get(job.sampleKey ?? job.tileKey);
    if (tile) out.push(tile);
  }
  return out;
}

export interface TargetCoverageSummary {
  targetTiles: number;
  targetCoverage: number;
  fallbackTiles: number;
}

export function createTargetCoverageSummary(
  targetTileCount: number,
  visibleJobCount: number,
  viewportTileCount: number,
): TargetCoverageSummary {
  return {
    targetTiles: targetTileCount,
    targetCoverage: visibleJobCount > 0 ? targetTileCount / visibleJobCount : 1,
    fallbackTiles: Math.max(0, viewportTileCount - targetTileCount),
  };
}

/** Coarse under fine: largest step first, equal steps in their given order. */
export function sortTilesForPaint<T extends BoundsSource>(tiles: readonly T[]): T[] {
  const step = (tile: T) => tileBoundsFromKey(tile)?.stepQuart ?? tile.stepQuart;
  return tiles
    .map((tile, index) => ({ tile, index, step: step(tile) }))
    .sort((a, b) => (a.step === b.step ? a.index - b.index : b.step - a.step))
    .map((entry) => entry.tile);
}

/**
 * Tiles whose part inside the viewport lies wholly under finer surface tiles of the set (which
 * are painted over them): a paint need not make their rasters. The finer tiles overlapping a
 * tile cut its visible part into a grid of cells; it is hidden when every cell's centre lies in one.
 */
export function tilesHiddenUnderFiner<T extends BoundsSource & Pick<TileResult, 'caveView'>>(
  tiles: readonly T[],
  viewport: ViewportQuartBounds,
): Set<T> {
  const hidden = new Set<T>();
  const surface = tiles
    .map((tile) => ({ tile, bounds: tileBoundsFromKey(tile) }))
    .filter((e): e is { tile: T; bounds: TileBounds } => e.bounds !== undefined);
  for (const { tile, bounds } of surface) {
    const minX = Math.max(bounds.minX, viewport.minX);
    const maxX = Math.min(bounds.maxX, viewport.maxX);
    const minZ = Math.max(bounds.minZ, viewport.minZ);
    const maxZ = Math.min(bounds.maxZ, viewport.maxZ);
    if (!(minX < maxX && minZ < maxZ)) continue;
    const over = surface
      .filter(({ tile: other, bounds: b }) =>
        b.stepQuart < bounds.stepQuart && (other.caveView ?? 'off') === 'off' &&
        b.minX < maxX && b.maxX > minX && b.minZ < maxZ && b.maxZ > minZ)
      .map((e) => e.bounds);
    if (over.length === 0) continue;
    const edges = (lo: number, hi: number, pick: (b: TileBounds) => number[]) =>
      [...new Set([lo, hi, ...over.flatMap(pick).filter((v) => v > lo && v < hi)])].sort((a, b) => a - b);
    const xs = edges(minX, maxX, (b) => [b.minX, b.maxX]);
    const zs = edges(minZ, maxZ, (b) => [b.minZ, b.maxZ]);
    let covered = true;
    for (let i = 0; covered && i + 1 < xs.length; i++) {
      const x = (xs[i]! + xs[i + 1]!) / 2;
      for (let j = 0; covered && j + 1 < zs.length; j++) {
        const z = (zs[j]! + zs[j + 1]!) / 2;
        covered = over.some((b) => x > b.minX && x < b.maxX && z > b.minZ && z < b.maxZ);
      }
    }
    if (covered) hidden.add(tile);
  }
  return hidden;
}

export function pickMapCellAtCanvasPoint(
  tiles: readonly TileResult[],
  viewport: ViewportQuartBounds,
  canvas: CanvasViewportSize,
  point: CanvasPoint,
): PickedMapCell | undefined {
  if (!(canvas.width > 0) || !(canvas.height > 0)) return undefined;
  const qx = viewport.minX + (point.x / canvas.width) * (viewport.maxX - viewport.minX);
  const qz = viewport.minZ + (point.y / canvas.height) * (viewport.maxZ - viewport.minZ);
  for (const tile of tiles) {
    const b = tileBoundsFromKey(tile);
    if (!b || qx < b.minX || qx >= b.maxX || qz < b.minZ || qz >= b.maxZ) continue;
    const geometry = tileGridGeometry(tile.surface.length);
    if (!geometry) continue;
    const cx = Math.floor((qx - b.minX) / b.stepQuart);
    const cz = Math.floor((qz - b.minZ) / b.stepQuart);
    if (cx < 0 || cz < 0 || cx >= geometry.interior || cz >= geometry.interior) continue;
    const i = sampleIndex(geometry, cx, cz);
    const cell: PickedMapCell = {
      biome: tile.palette[tile.biomes[i]] ?? 'minecraft:plains',
      surface: tile.surface[i],
      terrain: tile.terrain[i],
      quartX: b.minX + cx * b.stepQuart,
      quartZ: b.minZ + cz * b.stepQuart,
    };
    const caveView = tile.caveView ?? 'off';
    if (caveView !== 'off' && tile.yLevel !== undefined) cell.yLevel = tile.yLevel;
    return cell;
  }
  return undefined;
}

export interface TerrainVariationSummary {
  isFlat: boolean;
  surfaceRange: number;
  terrainRange: number;
}

/** The finite surface and terrain extremes of a tile's interior cells (infinite bounds where none). */
export interface TileTerrainExtents {
  sMin: number;
  sMax: number;
  tMin: number;
  tMax: number;
}

// A tile's samples never change once it exists, so its extents are measured once.
const extentsByTile = new WeakMap<TileResult, TileTerrainExtents>();

/**
 * The tile's interior extremes, measured on first use and kept with the tile. The render run
 * asks for them while it waits on other work, so a completed view's summary only combines them.
 */
export function tileTerrainExtents(tile: TileResult): TileTerrainExtents {
  const known = extentsByTile.get(tile);
  if (known) return known;
  const extents = { sMin: Infinity, sMax: -Infinity, tMin: Infinity, tMax: -Infinity };
  const geometry = tileGridGeometry(tile.surface.length);
  if (geometry) {
    const { surface, terrain } = tile;
    const { stride, halo, interior } = geometry;
    for (let x = 0; x < interior; x++) {
      const row = (x + halo) * stride + halo;
      for (let i = row; i < row + interior; i++) {
        const s = surface[i]!;
        if (Number.isFinite(s)) {
          if (s < extents.sMin) extents.sMin = s;
          if (s > extents.sMax) extents.sMax = s;
        }
        const t = terrain[i]!;
        if (Number.isFinite(t)) {
          if (t < extents.tMin) extents.tMin = t;
          if (t > extents.tMax) extents.tMax = t;
        }
      }
    }
  }
  extentsByTile.set(tile, extents);
  return extents;
}

export function summarizeTerrainVariation(tiles: readonly TileResult[]): TerrainVariationSummary {
  let sMin = Infinity;
  let sMax = -Infinity;
  let tMin = Infinity;
  let tMax = -Infinity;
  for (const tile of tiles) {
    const extents = tileTerrainExtents(tile);
    sMin = Math.min(sMin, extents.sMin);
    sMax = Math.max(sMax, extents.sMax);
    tMin = Math.min(tMin, extents.tMin);
    tMax = Math.max(tMax, extents.tMax);
  }
  const surfaceRange = sMax >= sMin ? sMax - sMin : 0;
  const terrainRange = tMax >= tMin ? tMax - tMin : 0;
  return { isFlat: surfaceRange < 0.001 && terrainRange < 0.001, surfaceRange, terrainRange };
}
