/**
 * In-memory tile cache: an LRU map from sample key (tile key when a result has none) to tile
 * result. It keeps at most one variant per grid position and level of detail, so a tile sampled
 * again with another accuracy, cave view, y level or height limit replaces the older variant.
 * Its capacity follows the number of tiles on screen.
 */
import {
  DEFAULT_RENDER_CACHE_SETTINGS,
  type RenderCacheSettings,
} from '../render/renderQuality';
import type { TileResult } from '../render/renderSession';

export const DEFAULT_TILE_CACHE_CAPACITY = 384;

const clamp = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));
const finiteOr = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

export function computeAdaptiveTileCacheEntries(visibleTileCount: number, settings?: Partial<RenderCacheSettings>): number {
  const merged = { ...DEFAULT_RENDER_CACHE_SETTINGS, ...(settings ?? {}) };
  const visible = Math.max(0, Math.ceil(finiteOr(visibleTileCount, 0)));
  const multiplier = clamp(finiteOr(merged.entryMultiplier, DEFAULT_RENDER_CACHE_SETTINGS.entryMultiplier), 1, 5);
  const minimum = Math.round(clamp(finiteOr(merged.minEntries, DEFAULT_RENDER_CACHE_SETTINGS.minEntries), 64, 2048));
  const maximum = Math.round(Math.min(4096, Math.max(minimum, finiteOr(merged.maxEntries, DEFAULT_RENDER_CACHE_SETTINGS.maxEntries))));
  return Math.min(maximum, Math.max(minimum, Math.ceil(visible * multiplier)));
}

function cacheKeyOf(result: TileResult): string {
  return result.sampleKey ?? result.tileKey;
}

export class TileCache {
  private readonly entries = new Map<string, TileResult>();
  /** Cache key of the one variant held per tile key. */
  private readonly keyByTile = new Map<string, string>();
  private limit: number;

  constructor(capacity: number = DEFAULT_TILE_CACHE_CAPACITY) {
    this.limit = Math.max(1, Math.floor(finiteOr(capacity, DEFAULT_TILE_CACHE_CAPACITY)));
  }

  get capacity(): number {
    return this.limit;
  }

  get size(): number {
    return this.entries.size;
  }

  get(key: string): TileResult | undefined {
    const found = this.entries.get(key);
    if (found !== undefined) {
      this.entries.delete(key);
      this.entries.set(key, found);
    }
    return found;
  }

  has(key: string): boolean {
    return this.entries.has(key);
  }

  /** The cached variant at a grid position and level of detail, without making it recent. */
  findByTileKey(tileKey: string): TileResult | undefined {
    const key = this.keyByTile.get(tileKey);
    return key === undefined ? undefined : this.entries.get(key);
  }

  set(result: TileResult): void {
    const older = this.keyByTile.get(result.tileKey);
    if (older !== undefined) this.entries.delete(older);
    const key = cacheKeyOf(result);
    this.entries.delete(key);
    this.entries.set(key, result);
    this.keyByTile.set(result.tileKey, key);
    this.evict();
  }

  /** All results, least recently used first. */
  values(): TileResult[] {
    return [...this.entries.values()];
  }

  resize(capacity: number): void {
    this.limit = Math.max(1, Math.floor(finiteOr(capacity, 1)));
    this.evict();
  }

  resizeForVisibleTileCount(count: number, settings?: Partial<RenderCacheSettings>): void {
    this.resize(computeAdaptiveTileCacheEntries(count, settings));
  }

  clear(): void {
    this.entries.clear();
    this.keyByTile.clear();
  }

  private evict(): void {
    while (this.entries.size > this.limit) {
      const oldest = this.entries.keys().next().value as string;
      const tileKey = this.entries.get(oldest)?.tileKey;
      this.entries.delete(oldest);
      if (tileKey !== undefined && this.keyByTile.get(tileKey) === oldest) this.keyByTile.delete(tileKey);
    }
  }
}
