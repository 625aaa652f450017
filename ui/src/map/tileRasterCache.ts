/**
 * Raster cache of painted tiles: an LRU map (384 entries) from a raster key that captures
 * everything that changes a tile's pixels: the sampled variant, the raster resolution, the
 * relief style, the three render features, the cave view, the clip height and the colours.
 * The resolution is in the key because the same tile is rasterised at several sizes as the
 * level of detail or the device-pixel cap change; a coarse raster must not end up in a sharp paint.
 */
import type { BiomePaletteMode } from '../render/biomeSurfacePalette';
import type { CaveViewMode } from '../render/previewStackPayload';
import type { SurfaceRenderStyle } from '../render/surfaceStyles';

export const TILE_RASTER_CACHE_LIMIT = 384;

function formatStyleNumber(value: number): string {
  if (!Number.isFinite(value)) return String(value);
  const text = value.toFixed(4).replace(/0+$/, '').replace(/\.$/, '');
  return text === '-0' ? '0' : text;
}

/** Every style field in alphabetical order as name=value, joined by ",". */
export function surfaceStyleKey(style: SurfaceRenderStyle): string {
  const record = style as unknown as Record<string, number | boolean>;
  return Object.keys(record)
    .sort()
    .map((name) => {
      const value = record[name];
      return `${name}=${typeof value === 'boolean' ? String(value) : formatStyleNumber(value)}`;
    })
    .join(',');
}

/** "default" without a profile colour map, else its entries sorted by id as id=colour joined by "|". */
export function biomeColorRevision(colors: Readonly<Record<string, string>> | null | undefined): string {
  if (!colors) return 'default';
  return Object.keys(colors)
    .sort()
    .map((id) => `${id}=${colors[id]}`)
    .join('|');
}

export function colorRevision(
  mode: BiomePaletteMode,
  biomeFilterEnabled: boolean,
  selectedBiomeIds: readonly string[],
  profileColors: Readonly<Record<string, string>> | null | undefined,
): string {
  const filter = biomeFilterEnabled ? [...selectedBiomeIds].sort().join(',') : 'off';
  return `${mode}:${filter}:${biomeColorRevision(profileColors)}`;
}

export interface TileRasterKeyInput {
  tile: { sampleKey?: string; tileKey: string };
  pixelSize: number;
  styleKey: string;
  terrainShading: boolean;
  terrainShadows: boolean;
  surfaceContours: boolean;
  caveView?: CaveViewMode;
  clipHeight?: number;
  colorRevision: string;
  /** The stack's sea and floor (`stackLevelPaintKey`): a raster painted for another stack's never stands in. */
  levelKey: string;
}

const RESOLUTION_PART = /::raster:\d+::/;

export function tileRasterKey(input: TileRasterKeyInput): string {
  const clip = input.clipHeight !== undefined && Number.isFinite(input.clipHeight) ? String(Math.round(input.clipHeight)) : 'off';
  return [
    input.tile.sampleKey ?? input.tile.tileKey,
    `raster:${Math.max(1, Math.round(input.pixelSize))}`,
    input.styleKey,
    `shade:${input.terrainShading ? 1 : 0}`,
    `shadow:${input.terrainShadows ? 1 : 0}`,
    `contour:${input.surfaceContours ? 1 : 0}`,
    `cave:${input.caveView ?? 'off'}`,
    `clip:${clip}`,
    `colors:${input.colorRevision}`,
    input.levelKey,
  ].join('::');
}

/** Pixel size of a main-map raster: the policy's internal tile width, else its sample count, else 128. */
export function mainMapTilePixelSize(internal: { width?: number; samples?: number } | undefined): number {
  if (internal?.width !== undefined && Number.isFinite(internal.width)) return internal.width;
  if (internal?.samples !== undefined && Number.isFinite(internal.samples)) return internal.samples;
  return 128;
}

/** The raster key without its resolution: the same picture of the same tile at any size. */
function resolutionFree(key: string): string {
  return key.replace(RESOLUTION_PART, '::');
}

/**
 * A raster is kept under its key with the variant it was made for (the cast-shadow neighbours'
 * signature, "" for none): a raster of an older variant can still be drawn until it is made anew.
 * So can the newest raster of the same picture at another resolution (`standIn`): a paint that
 * may make no raster (while the user drags, or past its budget) draws it scaled meanwhile.
 */
export class TileRasterCache<T> {
  private readonly entries = new Map<string, { raster: T; variant: string }>();
  /** The newest key of each picture, whatever its resolution. */
  private readonly newest = new Map<string, string>();

  constructor(private readonly limit: number = TILE_RASTER_CACHE_LIMIT) {}

  get size(): number {
    return this.entries.size;
  }

  get(key: string): T | undefined {
    return this.entry(key)?.raster;
  }

  /** The variant the raster under `key` was made for; none without a raster. */
  variantOf(key: string): string | undefined {
    return this.entries.get(key)?.variant;
  }

  /** The newest raster of the key's picture at another resolution, if one is kept; no use counted. */
  standIn(key: string): T | undefined {
    const newest = this.newest.get(resolutionFree(key));
    return newest === undefined || newest === key ? undefined : this.entries.get(newest)?.raster;
  }

  set(key: string, raster: T, variant = ''): void {
    this.entries.delete(key);
    this.entries.set(key, { raster, variant });
    this.newest.set(resolutionFree(key), key);
    while (this.entries.size > this.limit) {
      const oldest = this.entries.keys().next().value as string;
      this.entries.delete(oldest);
      const picture = resolutionFree(oldest);
      if (this.newest.get(picture) === oldest) this.newest.delete(picture);
    }
  }

  clear(): void {
    this.entries.clear();
    this.newest.clear();
  }

  private entry(key: string): { raster: T; variant: string } | undefined {
    const found = this.entries.get(key);
    if (found !== undefined) {
      this.entries.delete(key);
      this.entries.set(key, found);
    }
    return found;
  }
}

/** New rasters start only while the user is not interacting and within the paint's deadline. */
export function shouldStartTileRaster(input: { interacting: boolean; now: number; deadline: number }): boolean {
  return !input.interacting && input.now <= input.deadline;
}
