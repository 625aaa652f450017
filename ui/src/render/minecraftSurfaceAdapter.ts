/**
 * Turns one decoded native tile into the relief renderer's input.
 *
 * A native tile is a square grid of stride = tileSize + 3 samples per side (one halo cell
 * before the tile, two after), stored x-major. The renderer wants a padded grid row by row with
 * a margin ring; with margin 1 that is the native grid without its last halo row and column,
 * a wider margin repeats the edge samples. Heights above the clip ceiling, and missing heights,
 * are flattened for the neighbour reads and marked in the clip mask.
 */
import { isWaterBiomeId, MINECRAFT_BIOME_SURFACE_PALETTE } from './biomeSurfacePalette';
import type { RGB } from './color';
import type { TileSamples } from './renderSession';
import type { SurfaceDebugMode, SurfaceTileRenderInput } from './surfaceRenderer';
import { type SurfaceRenderStyle, surfaceStylePreset } from './surfaceStyles';

export interface MinecraftSurfaceAdapterOptions {
  style?: SurfaceRenderStyle;
  debug?: SurfaceDebugMode;
  margin?: number;
  seaLevel?: number;
  minWorldY?: number;
  maxWorldY?: number;
  /** Biome id to RGB, laid over the Minecraft surface table. */
  palette?: ReadonlyMap<string, RGB>;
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
  const maxWorldY = options.maxWorldY ?? 320;
  const margin = Math.max(1, Math.floor(options.margin ?? 1));
  const size = stride - 3;
  const padded = size + 2 * margin;
  const heightSamples = new Float32Array(padded * padded);
  const biomeIds: string[] = new Array(padded * padded);
  const waterMask = new Uint8Array(padded * padded);
  const clipMask = new Uint8Array(padded * padded);
  const clampIndex = (v: number) => Math.min(stride - 1, Math.max(0, v));
  // Ids and water tests per palette entry, not per sample.
  const idOf = (index: number) => tile.palette[index] ?? 'minecraft:plains';
  const waterByIndex = new Map<number, boolean>();
  const isWaterIndex = (index: number) => {
    let water = waterByIndex.get(index);
    if (water === undefined) {
      water = isWaterBiomeId(idOf(index));
      waterByIndex.set(index, water);
    }
    return water;
  };

  for (let py = 0; py < padded; py++) {
    const z = clampIndex(py + 1 - margin);
    for (let px = 0; px < padded; px++) {
      const x = clampIndex(px + 1 - margin);
      const source = x * stride + z;
      const target = py * padded + px;
      const h = tile.surface[source];
      const clipped = !Number.isFinite(h) || h > maxWorldY;
      const stored = Number.isFinite(h) ? Math.min(h, maxWorldY) : seaLevel;
      const index = tile.biomes[source];
      heightSamples[target] = stored;
      biomeIds[target] = idOf(index);
      clipMask[target] = clipped ? 1 : 0;
      // Compared in 32-bit, as the renderer will read it.
      waterMask[target] = !clipped && (isWaterIndex(index) || heightSamples[target] < seaLevel) ? 1 : 0;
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
    palette: minecraftSurfacePaletteMap(options.palette),
    style: options.style ?? surfaceStylePreset('veyra-relief'),
    debug: options.debug,
  };
}
