/**
 * Cell painter: one flat rectangle per tile cell. Cave views always paint this way; surface
 * tiles only when the relief renderer cannot be used. It shades with raw neighbour height
 * differences (no step division) and a cast shadow counted in cells.
 */
import { type RGB, clamp, mixRgb, parseLenientHexColor, rgb, rgbCss, scaleRgb } from '../render/color';
import { isWaterBiomeId } from '../render/biomeSurfacePalette';
import { lavaColor } from '../render/fluidColors';
import type { CaveViewMode } from '../render/previewStackPayload';
import type { TileResult, ViewportQuartBounds } from '../render/renderSession';
import { isBelowSea, OVERWORLD_LEVEL, type PaintedSea, paintedSea, type PreviewStackLevel } from '../render/stackLevel';
import { applyToneStep, contourFactor, lightVectorFromAzimuthElevation, type Vec3 } from '../render/surfaceRenderer';
import { type SurfaceRenderStyle, surfaceStylePreset } from '../render/surfaceStyles';
import { sampleIndex, tileBoundsFromKey, tileGridGeometry, type TileGridGeometry, worldBoundsScreenRect } from './tileGeometry';
import type { CanvasViewportSize } from './viewport';

export interface BiomeCellDraw {
  x: number;
  y: number;
  width: number;
  height: number;
  color: string;
}

export interface BiomeCellDrawOptions {
  colorLookup: (biomeId: string) => string;
  /** The sea of the tiles' stack; the overworld's when absent. */
  stackLevel?: PreviewStackLevel;
  terrainShading?: boolean;
  terrainShadows?: boolean;
  surfaceContours?: boolean;
  caveView?: CaveViewMode;
  style?: SurfaceRenderStyle;
}

const NO_SURFACE = rgb(36, 48, 57);
const DEFAULT_GREEN = rgb(111, 155, 95);
const SHALLOW_WATER = rgb(82, 142, 190);
const DEEP_WATER = rgb(32, 78, 128);
const ALTITUDE_STOPS: ReadonlyArray<readonly [number, RGB]> = [
  [62, rgb(108, 152, 96)],
  [84, rgb(126, 160, 96)],
  [104, rgb(150, 150, 112)],
  [124, rgb(150, 140, 120)],
  [168, rgb(168, 168, 168)],
  [210, rgb(224, 228, 224)],
];

export function altitudeRamp(y: number): RGB {
  if (!(y > ALTITUDE_STOPS[0][0])) return ALTITUDE_STOPS[0][1];
  for (let i = 1; i < ALTITUDE_STOPS.length; i++) {
    const [y1, c1] = ALTITUDE_STOPS[i];
    if (y <= y1) {
      const [y0, c0] = ALTITUDE_STOPS[i - 1];
      return mixRgb(c0, c1, (y - y0) / (y1 - y0));
    }
  }
  return ALTITUDE_STOPS[ALTITUDE_STOPS.length - 1][1];
}

type SurfaceReader = (x: number, z: number) => number;

function surfaceReader(tile: TileResult, geometry: TileGridGeometry): SurfaceReader {
  const lo = -geometry.halo;
  const hi = geometry.interior - 1 + geometry.halo;
  return (x, z) => tile.surface[sampleIndex(geometry, clamp(x, lo, hi), clamp(z, lo, hi))];
}

/** Cast-shadow factor in cell units; only non-finite blockers are skipped. */
function cellCastShadow(read: SurfaceReader, x: number, z: number, hC: number, style: SurfaceRenderStyle, light: Vec3): number {
  if (!(style.castShadowStrength > 0) || !(style.castShadowLength > 0) || !(style.castShadowSamples > 0)) return 1;
  const planar = Math.hypot(light.x, light.z) || 1;
  const dirX = light.x / planar;
  const dirZ = light.z / planar;
  const maxDistance = clamp(style.castShadowLength, 1, 96);
  const samples = clamp(Math.round(style.castShadowSamples), 1, 32);
  const rise = (64 / maxDistance) * Math.tan((Math.max(1, style.lightElevationDeg) * Math.PI) / 180);
  const softness = 48 * Math.max(0.15, style.castShadowSoftness);
  let occlusion = 0;
  for (let k = 1; k <= samples; k++) {
    const distance = (k / samples) * maxDistance;
    const blocker = read(Math.round(x + dirX * distance), Math.round(z + dirZ * distance));
    if (!Number.isFinite(blocker)) continue;
    const excess = blocker - (hC + distance * rise);
    if (excess > 0) {
      occlusion = Math.max(occlusion, clamp((excess / softness) * (1 - ((k - 1) / samples) * 0.65), 0, 1));
    }
  }
  return 1 - clamp(style.castShadowStrength, 0, 0.65) * occlusion;
}

interface CellContext {
  read: SurfaceReader;
  stepQuart: number;
  sea: PaintedSea;
  terrainShading: boolean;
  terrainShadows: boolean;
  surfaceContours: boolean;
  caveView: CaveViewMode;
  style: SurfaceRenderStyle;
  light: Vec3;
  colorOf: (id: string) => RGB | undefined;
  yLevel: number | undefined;
}

function caveCellColor(ctx: CellContext, biome: string, surface: number, terrain: number): RGB {
  const full = ctx.caveView === 'full';
  const biomeColor = ctx.colorOf(biome) ?? DEFAULT_GREEN;
  const belowSurface = ctx.yLevel !== undefined && Number.isFinite(ctx.yLevel) && ctx.yLevel < surface;
  const open = Number.isFinite(terrain) && terrain < 0;
  if (!belowSurface) return full ? rgb(18, 28, 36) : rgb(8, 13, 18);
  if (open) {
    // Where no aquifer decides, open space below the sea level is the sea's fluid (the Nether's lava).
    const flooded = ctx.sea.floodsCaves && ctx.yLevel !== undefined && isBelowSea(ctx.sea, ctx.yLevel);
    const fill = !flooded ? biomeColor : ctx.sea.fluid === 'lava' ? lavaColor(0) : SHALLOW_WATER;
    return scaleRgb(fill, full ? 1.05 : 0.95);
  }
  return full ? scaleRgb(biomeColor, 0.26) : rgb(21, 23, 27);
}

function waterCellColor(ctx: CellContext, biome: string, surface: number): RGB {
  const { style } = ctx;
  const depth = clamp((ctx.sea.level - surface) / 40, 0, 1);
  if (ctx.sea.fluid === 'lava' && !isWaterBiomeId(biome)) return lavaColor(depth);
  const flat = mixRgb(SHALLOW_WATER, DEEP_WATER, depth);
  const biomeWater = (isWaterBiomeId(biome) ? ctx.colorOf(biome) : undefined) ?? flat;
  const mixed = mixRgb(biomeWater, flat, clamp(1 - style.waterFlatness, 0, 1));
  return scaleRgb(mixed, 1 - depth * style.waterDarkenStrength);
}

function landCellColor(ctx: CellContext, biome: string, x: number, z: number, hC: number): RGB {
  const { style, read } = ctx;
  const elev = altitudeRamp(hC);
  let base = mixRgb(elev, ctx.colorOf(biome) ?? DEFAULT_GREEN, clamp(style.biomeColorStrength, 0, 1));
  base = mixRgb(base, elev, clamp(style.heightTintStrength, 0, 0.35));
  if (!ctx.terrainShading) return base;
  const hL = read(x - 1, z);
  const hR = read(x + 1, z);
  const hU = read(x, z - 1);
  const hD = read(x, z + 1);
  const dhx = hR - hL;
  const dhz = hD - hU;
  const ve = style.verticalExaggeration;
  const cellBlocks = ctx.stepQuart * 4;
  let hill = 1;
  let slopeDarken = 1;
  if (Number.isFinite(dhx) && Number.isFinite(dhz)) {
    slopeDarken = 1 - clamp(Math.hypot(dhx * ve, dhz * ve) * 0.012 * style.slopeDarkenStrength, 0, 0.35);
    if (cellBlocks > 0) {
      const gx = (dhx / (2 * cellBlocks)) * 2.2 * ve;
      const gz = (dhz / (2 * cellBlocks)) * 2.2 * ve;
      const length = Math.hypot(gx, 1, gz);
      const cos = (-gx * ctx.light.x + ctx.light.y - gz * ctx.light.z) / length;
      hill = clamp(style.ambient + style.diffuseStrength * Math.max(0, cos), 0.25, 1.6);
    }
  }
  const laplacian = hL + hR + hU + hD - 4 * hC;
  const hollow = Number.isFinite(laplacian) ? clamp(-laplacian * 0.015 * style.curvatureStrength, 0, 0.18) : 0;
  let factor = hill * slopeDarken * (1 - hollow);
  if (ctx.terrainShadows) factor *= cellCastShadow(read, x, z, hC, style, ctx.light);
  if (ctx.surfaceContours && style.contourEnabled && style.contourStrength > 0 && style.contourIntervalY > 0) {
    factor *= contourFactor(hC, style);
  }
  return scaleRgb(base, factor);
}

export function createBiomeCellDraws(
  tiles: readonly TileResult[],
  viewport: ViewportQuartBounds,
  canvas: CanvasViewportSize,
  options: BiomeCellDrawOptions,
): BiomeCellDraw[] {
  const style = options.style ?? surfaceStylePreset('veyra-relief');
  const light = lightVectorFromAzimuthElevation(style.lightAzimuthDeg, style.lightElevationDeg);
  const parsed = new Map<string, RGB | undefined>();
  const colorOf = (id: string) => {
    if (!parsed.has(id)) parsed.set(id, parseLenientHexColor(options.colorLookup(id)));
    return parsed.get(id);
  };
  const draws: BiomeCellDraw[] = [];
  for (const tile of tiles) {
    const bounds = tileBoundsFromKey(tile);
    const geometry = tileGridGeometry(tile.surface.length);
    if (!bounds || !geometry) continue;
    const ctx: CellContext = {
      read: surfaceReader(tile, geometry),
      stepQuart: bounds.stepQuart,
      sea: paintedSea(options.stackLevel ?? OVERWORLD_LEVEL),
      terrainShading: options.terrainShading ?? true,
      terrainShadows: options.terrainShadows ?? false,
      surfaceContours: options.surfaceContours ?? true,
      caveView: options.caveView ?? 'off',
      style,
      light,
      colorOf,
      yLevel: tile.yLevel,
    };
    const widen = geometry.halo > 0 ? 0.5 : 0;
    for (let x = 0; x < geometry.interior; x++) {
      for (let z = 0; z < geometry.interior; z++) {
        const q0x = bounds.minX + x * bounds.stepQuart;
        const q0z = bounds.minZ + z * bounds.stepQuart;
        const cell = { minX: q0x, minZ: q0z, maxX: q0x + bounds.stepQuart, maxZ: q0z + bounds.stepQuart };
        const rect = worldBoundsScreenRect(cell, viewport, canvas);
        if (!rect) continue;
        const i = sampleIndex(geometry, x, z);
        const biome = tile.palette[tile.biomes[i]] ?? 'minecraft:plains';
        const surface = tile.surface[i];
        let color: RGB;
        if (!Number.isFinite(surface)) color = NO_SURFACE;
        else if (ctx.caveView === 'layered' || ctx.caveView === 'full') color = caveCellColor(ctx, biome, surface, tile.terrain[i]);
        else if (isBelowSea(ctx.sea, surface) || isWaterBiomeId(biome)) color = waterCellColor(ctx, biome, surface);
        else color = landCellColor(ctx, biome, x, z, surface);
        draws.push({
          x: rect.x,
          y: rect.y,
          width: Math.max(1, rect.width + widen),
          height: Math.max(1, rect.height + widen),
          color: rgbCss(applyToneStep(color, style)),
        });
      }
    }
  }
  return draws;
}
