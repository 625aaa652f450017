/**
 * The pixel part of rasterising one surface tile: the relief renderer's RGBA picture of a
 * cached tile under the map's render features, clip height and colours. Cave views and tiles
 * the renderer cannot take yield nothing and go to the cell painter instead. No canvas here,
 * so the whole picture is testable without a page.
 */
import { type RGB, parseLenientHexColor } from '../render/color';
import { tileResultToSurfaceTileRenderInput } from '../render/minecraftSurfaceAdapter';
import type { CaveViewMode } from '../render/previewStackPayload';
import type { TileResult } from '../render/renderSession';
import { OVERWORLD_LEVEL, type PreviewStackLevel, seaFluidOf } from '../render/stackLevel';
import { castShadowReach, type RenderedSurface, renderSurfaceTileV1, type SurfaceTileRenderInput } from '../render/surfaceRenderer';
import type { SurfaceRenderStyle } from '../render/surfaceStyles';
import { neighbourOffsetKey, type ShadowNeighbours } from './shadowNeighbours';
import { tileBoundsFromKey } from './tileGeometry';

export interface RenderFeatureFlags {
  terrainShading: boolean;
  terrainShadows: boolean;
  surfaceContours: boolean;
}

/** The style the painter hands the renderer for the given features. */
export function effectiveSurfaceStyle(style: SurfaceRenderStyle, features: RenderFeatureFlags): SurfaceRenderStyle {
  const effective: SurfaceRenderStyle = {
    ...style,
    contourEnabled: features.surfaceContours && style.contourEnabled,
    castShadowStrength: features.terrainShadows ? style.castShadowStrength : 0,
  };
  if (features.terrainShading) return effective;
  // A flat colour base, so light is never applied twice.
  return {
    ...effective,
    ambient: 1,
    diffuseStrength: 0,
    slopeDarkenStrength: 0,
    curvatureStrength: 0,
    heightTintStrength: 0,
    contourEnabled: false,
    contourStrength: 0,
    castShadowStrength: 0,
  };
}

export interface TileSurfacePictureOptions extends RenderFeatureFlags {
  colorLookup: (biomeId: string) => string;
  /** The sea and the floor of the tile's stack; the overworld's when absent. */
  stackLevel?: PreviewStackLevel;
  caveView?: CaveViewMode;
  clipHeight?: number;
  style: SurfaceRenderStyle;
  /** Cached tiles around this one whose heights its cast shadows reach into. */
  shadowNeighbours?: ShadowNeighbours;
}

/** The renderer's grids of the tiles painted last (about 0.7 MB each for a 256-cell tile). */
const KEPT_SURFACE_INPUTS = 24;
const keptSurfaceInputs = new Map<TileResult, { key: string; input: SurfaceTileRenderInput }>();

function keptSurfaceInput(tile: TileResult, key: string, make: () => SurfaceTileRenderInput): SurfaceTileRenderInput {
  const kept = keptSurfaceInputs.get(tile);
  keptSurfaceInputs.delete(tile);
  const input = kept && kept.key === key ? kept.input : make();
  keptSurfaceInputs.set(tile, { key, input });
  if (keptSurfaceInputs.size > KEPT_SURFACE_INPUTS) keptSurfaceInputs.delete(keptSurfaceInputs.keys().next().value!);
  return input;
}

export function renderTileSurfacePicture(tile: TileResult, options: TileSurfacePictureOptions): RenderedSurface | undefined {
  if (!tileBoundsFromKey(tile)) return undefined;
  const caveView = options.caveView ?? tile.caveView ?? 'off';
  if (caveView !== 'off') return undefined;
  const palette = new Map<string, RGB>();
  for (const id of tile.palette) {
    const color = parseLenientHexColor(options.colorLookup(id));
    if (color) palette.set(id, color);
  }
  const style = effectiveSurfaceStyle(options.style, options);
  // Shadows read the neighbours' heights as far as they reach, so they run on across the border.
  const neighbours = options.shadowNeighbours?.tiles;
  const reach = neighbours && neighbours.size > 0 ? castShadowReach(style) : undefined;
  const level = options.stackLevel ?? OVERWORLD_LEVEL;
  const world = { seaLevel: level.seaLevel, seaFluid: seaFluidOf(level), minWorldY: level.minY };
  try {
    const maxWorldY = options.clipHeight !== undefined && Number.isFinite(options.clipHeight) ? options.clipHeight : undefined;
    if (reach) {
      const input = tileResultToSurfaceTileRenderInput(tile, {
        style,
        margin: Math.max(1, Math.abs(reach.x), Math.abs(reach.z)),
        neighbour: (offsetX, offsetZ) => neighbours?.get(neighbourOffsetKey(offsetX, offsetZ)),
        ...world,
        maxWorldY,
        palette,
      });
      return renderSurfaceTileV1(input);
    }
    // A tile shaded alone: its grids depend on the tile, the sea, the floor, the clip and the
    // colours, not on the style, so a style change (a Surface Lab slider) renders from the kept ones.
    const key = `${world.seaLevel}:${world.seaFluid}:${world.minWorldY}|${maxWorldY}|${[...palette].map(([id, c]) => `${id}=${c.r},${c.g},${c.b}`).join(';')}`;
    const input = keptSurfaceInput(tile, key, () =>
      tileResultToSurfaceTileRenderInput(tile, { style, margin: 1, ...world, maxWorldY, palette }),
    );
    return renderSurfaceTileV1({ ...input, style });
  } catch {
    return undefined;
  }
}
