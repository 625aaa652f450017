/**
 * Turns one decoded native tile into the relief renderer's input.
 *
 * A native tile is a square grid of stride = tileSize + 3 samples per side (one halo cell
 * before the tile, two after), stored x-major. The renderer wants a padded grid row by row with
 * a margin ring; with margin 1 that is the native grid without its last halo row and column,
 * a wider margin reads the neighbouring tiles where they are given and repeats the edge samples
 * elsewhere. Heights above the clip ceiling, and missing heights, are flattened for the
 * neighbour reads and marked in the clip mask.
 */
import { isWaterBiomeId, MINECRAFT_BIOME_SURFACE_PALETTE } from './biomeSurfacePalette';
import type { RGB } from './color';
import type { TileSamples } from './renderSession';
import type { SeaFluid } from './stackLevel';
import { FLUID_MASK, type SurfaceDebugMode, type SurfaceTileRenderInput } from './surfaceRenderer';
import { type SurfaceRenderStyle, surfaceStylePreset } from './surfaceStyles';

export interface MinecraftSurfaceAdapterOptions {
  style?: SurfaceRenderStyle;
  debug?: SurfaceDebugMode;
  margin?: number;
  seaLevel?: number;
  /** What fills the world below the sea level (default water; none in the End). */
  seaFluid?: SeaFluid;
  minWorldY?: number;
  maxWorldY?: number;
  /** Biome id to RGB, laid over the Minecraft surface table. */
  palette?: ReadonlyMap<string, RGB>;
  /**
   * The tile `offsetX` tiles east and `offsetZ` tiles south of this one at the same size and
   * level of detail, where known: a wide margin is filled from it instead of repeated edges.
   */
  neighbour?: (offsetX: number, offsetZ: number) => SurfaceSampleGrid | undefined;
}

export type SurfaceSampleGrid = Pick<TileSamples, 'palette' | 'biomes' | 'surface'>;

/** Where one sample of the padded grid is read: a tile and its native index. */
interface SampleSpot {
  grid: SurfaceSampleGrid;
  index: number;
}

/**
 * Finds padded samples in the tile or its neighbours. Sample (sx, sz) counts from the tile's
 * first interior cell; each tile's halo covers -1 .. size + 1 on each axis. A sample in an
 * unknown tile is clamped into the nearest known tile on its way back to this one, so tiles in
 * a row or a block read like one tile spanning them.
 */
function createSampleLocator(
  tile: SurfaceSampleGrid,
  size: number,
  stride: number,
  neighbour: MinecraftSurfaceAdapterOptions['neighbour'],
): (sx: number, sz: number) => SampleSpot {
  const found = new Map<string, SurfaceSampleGrid | undefined>();
  const gridAt = (tx: number, tz: number): SurfaceSampleGrid | undefined => {
    if (tx === 0 && tz === 0) return tile;
    const key = `${tx},${tz}`;
    if (!found.has(key)) {
      const other = neighbour?.(tx, tz);
      found.set(key, other && other.surface.length === tile.surface.length && other.biomes.length === tile.biomes.length ? other : undefined);
    }
    return found.get(key);
  };
  const tileOf = (v: number) => (v >= -1 && v <= size + 1 ? 0 : Math.floor(v / size));
  const local = (v: number, t: number) => Math.min(size + 1, Math.max(-1, v - t * size));
  return (sx, sz) => {
    const tx = tileOf(sx);
    const tz = tileOf(sz);
    for (let cx = tx; ; cx -= Math.sign(cx)) {
      for (let cz = tz; ; cz -= Math.sign(cz)) {
        const grid = gridAt(cx, cz);
        if (grid) return { grid, index: (local(sx, cx) + 1) * stride + (local(sz, cz) + 1) };
        if (cz === 0) break;
      }
      if (cx === 0) break;
    }
    return { grid: tile, index: (local(sx, 0) + 1) * stride + (local(sz, 0) + 1) };
  };
}

/** Raw carried table colours, the renderer's default palette. */
export function minecraftSurfacePaletteMap(overlay?: ReadonlyMap<string, RGB>): Map<string, RGB> {
  const palette = new Map(MINECRAFT_BIOME_SURFACE_PALETTE);
  if (overlay) for (const [id, color] of overlay) palette.set(id, color);
  return palette;
}

export function tileResultToSurfaceTileRenderInput(
  tile: Pick<TileSamples, 'stepQuart' | 'palette' | 'biomes' | 'surface'>,
  options: MinecraftSurfaceAdapterOptions = {},
): SurfaceTileRenderInput {
  const count = tile.surface.length;
  if (count !== tile.biomes.length) {
    throw new Error(`native tile surface/biome length mismatch: ${count} != ${tile.biomes.length}`);
  }
  const stride = Math.round(Math.sqrt(count));
  if (stride * stride !== count || stride < 4) {
    throw new Error(`native tile must be a square halo grid, got ${count} samples`);
  }
  const seaLevel = options.seaLevel ?? 63;
  const seaFluid = options.seaFluid ?? 'water';
  const seaMask = FLUID_MASK[seaFluid];
  const maxWorldY = options.maxWorldY ?? 320;
  const margin = Math.max(1, Math.floor(options.margin ?? 1));
  const size = stride - 3;
  const padded = size + 2 * margin;
  const heightSamples = new Float32Array(padded * padded);
  const biomeIds: string[] = new Array(padded * padded);
  const waterMask = new Uint8Array(padded * padded);
  const clipMask = new Uint8Array(padded * padded);
  const locate = createSampleLocator(tile, size, stride, options.neighbour);
  // Ids and water tests per palette entry of each grid, not per sample: an array by palette index.
  type BiomeEntry = { id: string; water: boolean };
  const memos = new Map<SurfaceSampleGrid, Array<BiomeEntry | undefined>>();
  let memoGrid: SurfaceSampleGrid | undefined;
  let memo: Array<BiomeEntry | undefined> = [];
  const biomeOf = (grid: SurfaceSampleGrid, index: number): BiomeEntry => {
    if (grid !== memoGrid) {
      memoGrid = grid;
      memo = memos.get(grid) ?? [];
      memos.set(grid, memo);
    }
    let entry = memo[index];
    if (entry === undefined) {
      const id = grid.palette[index] ?? 'minecraft:plains';
      entry = { id, water: isWaterBiomeId(id) };
      memo[index] = entry;
    }
    return entry;
  };

  for (let py = 0; py < padded; py++) {
    const sz = py - margin;
    const ownRow = sz >= -1 && sz <= size + 1;
    for (let px = 0; px < padded; px++) {
      const sx = px - margin;
      let grid: SurfaceSampleGrid = tile;
      let source: number;
      if (ownRow && sx >= -1 && sx <= size + 1) source = (sx + 1) * stride + (sz + 1);
      else ({ grid, index: source } = locate(sx, sz));
      const target = py * padded + px;
      const h = grid.surface[source];
      const clipped = !Number.isFinite(h) || h > maxWorldY;
      const stored = Number.isFinite(h) ? Math.min(h, maxWorldY) : seaLevel;
      const biome = biomeOf(grid, grid.biomes[source]);
      heightSamples[target] = stored;
      biomeIds[target] = biome.id;
      clipMask[target] = clipped ? 1 : 0;
      // Compared in 32-bit, as the renderer will read it.
      waterMask[target] = clipped ? 0 : biome.water ? FLUID_MASK.water : heightSamples[target] < seaLevel ? seaMask : 0;
    }
  }

  return {
    width: size,
    height: size,
    margin,
    sampleStepBlocks: Number.isFinite(tile.stepQuart) && tile.stepQuart > 0 ? tile.stepQuart * 4 : 1,
    heightSamples,
    biomeIds,
    waterMask,
    clipMask,
    minWorldY: options.minWorldY ?? -64,
    maxWorldY,
    seaLevel,
    seaFluid,
    palette: minecraftSurfacePaletteMap(options.palette),
    style: options.style ?? surfaceStylePreset('veyra-relief'),
    debug: options.debug,
  };
}
