/**
 * The neighbouring tiles a surface tile's cast shadows reach into. A shadow ray runs up to 96
 * samples towards the sun, far beyond the one-cell halo every tile carries, so a tile shaded
 * alone cuts the shadows of hills in the next tile off at its border. The tiles at the same
 * size and level of detail in the sun's direction, where cached, lend their heights instead;
 * their cache keys say which ones a raster was made with, so it is made again when one arrives.
 */
import type { TileResult } from '../render/renderSession';
import { castShadowReach } from '../render/surfaceRenderer';
import type { SurfaceRenderStyle } from '../render/surfaceStyles';
import { tileBoundsFromKey } from './tileGeometry';
import { tileKeyForBounds } from './tileGrid';

export interface ShadowNeighbours {
  /** Neighbour tiles by "offsetX,offsetZ", counted in tiles (east and south positive). */
  tiles: ReadonlyMap<string, TileResult>;
  /** The neighbours' cache keys in offset order; empty when there are none. */
  signature: string;
  /** Every neighbour the shadows reach into is there (also when they reach into none). */
  complete: boolean;
}

export const NO_SHADOW_NEIGHBOURS: ShadowNeighbours = { tiles: new Map(), signature: '', complete: true };

export function neighbourOffsetKey(offsetX: number, offsetZ: number): string {
  return `${offsetX},${offsetZ}`;
}

/** Tile offsets whose samples a shadow reaching `reach` samples needs beyond the tile's own halo. */
function axisTiles(reach: number, size: number): number[] {
  const low = Math.min(0, reach);
  const high = size - 1 + Math.max(0, reach);
  const first = low < -1 ? Math.floor(low / size) : 0;
  const last = high > size + 1 ? Math.floor(high / size) : 0;
  const tiles: number[] = [];
  for (let t = first; t <= last; t++) tiles.push(t);
  return tiles;
}

export function shadowNeighbourOffsets(tileSize: number, reach: { x: number; z: number }): Array<[number, number]> {
  const offsets: Array<[number, number]> = [];
  for (const tx of axisTiles(reach.x, tileSize)) {
    for (const tz of axisTiles(reach.z, tileSize)) {
      if (tx !== 0 || tz !== 0) offsets.push([tx, tz]);
    }
  }
  return offsets;
}

/** What the neighbour search reads of a tile or of a job that will bring one. */
export type ShadowNeighbourCandidate = Pick<TileResult, 'tileKey' | 'sampleKey' | 'caveView'> & { tileSize?: number; stepQuart?: number };

/**
 * The neighbours at the offsets the shadows reach into, by offset, with their cache keys in
 * offset order; `fits` says whether a found neighbour can lend its heights to `tile`.
 */
function findShadowNeighbours<T extends ShadowNeighbourCandidate>(
  tile: T,
  style: SurfaceRenderStyle,
  findTile: (tileKey: string) => T | undefined,
  fits: (neighbour: T) => boolean,
): { tiles: Map<string, T>; signature: string; complete: boolean } | undefined {
  if ((tile.caveView ?? 'off') !== 'off') return undefined;
  const reach = castShadowReach(style);
  const bounds = tileBoundsFromKey(tile);
  if (!reach || !bounds) return undefined;
  const offsets = shadowNeighbourOffsets(bounds.tileSize, reach);
  if (offsets.length === 0) return undefined;
  const span = bounds.tileSize * bounds.stepQuart;
  const tiles = new Map<string, T>();
  const keys: string[] = [];
  for (const [tx, tz] of offsets) {
    const key = tileKeyForBounds({ minX: bounds.minX + tx * span, minZ: bounds.minZ + tz * span }, bounds.tileSize, bounds.stepQuart);
    const found = findTile(key);
    if (!found || (found.caveView ?? 'off') !== 'off' || !fits(found)) continue;
    tiles.set(neighbourOffsetKey(tx, tz), found);
    keys.push(found.sampleKey ?? found.tileKey);
  }
  return { tiles, signature: keys.join('+'), complete: tiles.size === offsets.length };
}

/**
 * The cached neighbours a surface tile's shadows reach into under `style` (the style the
 * renderer gets, render features applied); none for cave views or when the pass is off.
 */
export function collectShadowNeighbours(
  tile: TileResult,
  style: SurfaceRenderStyle,
  findTile: (tileKey: string) => TileResult | undefined,
): ShadowNeighbours {
  return findShadowNeighbours(tile, style, findTile, (found) => found.surface.length === tile.surface.length) ?? NO_SHADOW_NEIGHBOURS;
}

/**
 * The neighbour signature a tile's raster will be painted with once the tiles `findTile` knows
 * (jobs of one grid among them: a tile key names its size and step, so their samples match)
 * are all in; none when the shadows would reach into a tile it does not know.
 */
export function expectedShadowSignature(
  tile: ShadowNeighbourCandidate,
  style: SurfaceRenderStyle,
  findTile: (tileKey: string) => ShadowNeighbourCandidate | undefined,
): string | undefined {
  const found = findShadowNeighbours(tile, style, findTile, () => true);
  if (!found) return '';
  return found.complete ? found.signature : undefined;
}
