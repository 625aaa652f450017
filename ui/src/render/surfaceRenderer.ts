/**
 * Pure relief renderer: padded height and biome grids in, RGBA pixels out.
 *
 * Each output pixel takes its biome colour, an altitude tint, a hill shade lit from the style's
 * sun, slope and hollow darkening, optional contour lines and a heightfield cast shadow; water
 * is drawn calm and darkened with depth. The input carries a ring of samples (the margin)
 * around the output area so every pixel reads real neighbours, which keeps tile edges seam-free.
 */
import { type RGB, clamp, luminance, mixRgb, rgb } from './color';
import type { SurfaceRenderStyle } from './surfaceStyles';

export type SurfaceDebugMode =
  | 'final'
  | 'biome'
  | 'height'
  | 'shade'
  | 'normalX'
  | 'normalZ'
  | 'slope'
  | 'curvature'
  | 'water';

export interface SurfaceTileRenderInput {
  width: number;
  height: number;
  /** Ring width in samples around the output area, at least 1. */
  margin: number;
  /** World blocks between neighbouring samples; shading is calibrated for 1. */
  sampleStepBlocks?: number;
  /** Padded grid, row by row: index = row * (width + 2 margin) + column. */
  heightSamples: Float32Array;
  biomeIds: readonly (string | undefined)[];
  waterMask?: Uint8Array;
  clipMask?: Uint8Array;
  minWorldY: number;
  maxWorldY: number;
  seaLevel: number;
  palette: ReadonlyMap<string, RGB>;
  style: SurfaceRenderStyle;
  debug?: SurfaceDebugMode;
}

export interface RenderedSurface {
  width: number;
  height: number;
  data: Uint8ClampedArray;
}

export interface Vec3 {
  x: number;
  y: number;
  z: number;
}

const DEG = Math.PI / 180;

/** Unit vector towards the light; x east, z south, so azimuth 315 lights from the north-west. */
export function lightVectorFromAzimuthElevation(azimuthDeg: number, elevationDeg: number): Vec3 {
  const az = azimuthDeg * DEG;
  const el = elevationDeg * DEG;
  const x = Math.sin(az) * Math.cos(el);
  const y = Math.sin(el);
  const z = -Math.cos(az) * Math.cos(el);
  const length = Math.hypot(x, y, z) || 1;
  return { x: x / length, y: y / length, z: z / length };
}

/** Colour used when the palette has no entry for a biome id. */
export function fallbackBiomeRgb(id: string | undefined): RGB {
  const text = id ?? 'minecraft:plains';
  const has = (...words: string[]) => words.some((w) => text.includes(w));
  if (has('ocean', 'river')) return rgb(76, 128, 176);
  if (has('desert', 'badlands')) return rgb(199, 167, 102);
  if (has('snow', 'frozen', 'ice')) return rgb(220, 226, 220);
  if (has('forest', 'taiga', 'jungle')) return rgb(63, 115, 70);
  if (has('mountain', 'peak', 'hill')) return rgb(141, 145, 127);
  return rgb(111, 155, 95);
}

/** Saturation around luminance, contrast around mid grey, then gamma. */
export function applyToneStep(c: RGB, style: SurfaceRenderStyle): RGB {
  const lum = luminance(c);
  const tone = (v: number) => {
    let x = lum + (v - lum) * style.saturation;
    x = (x - 128) * style.contrast + 128;
    return 255 * Math.pow(clamp(x, 0, 255) / 255, style.gamma);
  };
  return rgb(tone(c.r), tone(c.g), tone(c.b));
}

/** Darkening factor of a contour line at height h (1 away from lines). */
export function contourFactor(h: number, style: SurfaceRenderStyle): number {
  const f = (h / style.contourIntervalY) % 1;
  const phase = Math.abs(f - 0.5);
  const line = phase > 0.47 ? (phase - 0.47) / 0.03 : 0;
  return 1 - line * style.contourStrength;
}

const WATER_BASE = rgb(76, 128, 176);
const ELEV_LOW = rgb(70, 84, 74);
const ELEV_HIGH = rgb(226, 228, 220);

export interface CastShadowGrid {
  heights: ArrayLike<number>;
  paddedWidth: number;
  paddedHeight: number;
  margin: number;
}

/**
 * Cast-shadow multiplier in (0, 1] for output pixel (px, py) with own height hC. The reach is in
 * output samples, so shadows keep their on-screen size at every level of detail.
 */
export function castShadowAt(
  grid: CastShadowGrid,
  px: number,
  py: number,
  hC: number,
  seaLevel: number,
  style: SurfaceRenderStyle,
  light: Vec3,
): number {
  if (!(style.castShadowStrength > 0) || !(style.castShadowLength > 0) || !(style.castShadowSamples > 0)) return 1;
  if (hC <= seaLevel) return 1;
  const planar = Math.hypot(light.x, light.z) || 1;
  const dirX = light.x / planar;
  const dirZ = light.z / planar;
  const maxDistance = clamp(style.castShadowLength, 1, 96);
  const samples = clamp(Math.round(style.castShadowSamples), 1, 32);
  const sunSlope = Math.tan(Math.max(1, style.lightElevationDeg) * DEG);
  const risePerSample = (64 / maxDistance) * sunSlope;
  const softness = Math.max(0.15, style.castShadowSoftness);
  let occlusion = 0;
  for (let k = 1; k <= samples; k++) {
    const distance = (k / samples) * maxDistance;
    const col = clamp(Math.round(px + dirX * distance) + grid.margin, 0, grid.paddedWidth - 1);
    const row = clamp(Math.round(py + dirZ * distance) + grid.margin, 0, grid.paddedHeight - 1);
    const blocker = grid.heights[row * grid.paddedWidth + col];
    if (!Number.isFinite(blocker) || !(blocker > seaLevel)) continue;
    const excess = blocker - (hC + distance * risePerSample);
    if (excess > 0) {
      const weight = 1 - ((k - 1) / samples) * 0.65;
      occlusion = Math.max(occlusion, clamp((excess / (48 * softness)) * weight, 0, 1));
    }
  }
  return 1 - clamp(style.castShadowStrength, 0, 0.65) * occlusion;
}

function grey(v: number): RGB {
  return rgb(v, v, v);
}

export function renderSurfaceTileV1(input: SurfaceTileRenderInput): RenderedSurface {
  const { width, height, style, seaLevel, minWorldY, maxWorldY } = input;
  const margin = Math.max(1, Math.floor(input.margin));
  const paddedWidth = width + 2 * margin;
  const paddedHeight = height + 2 * margin;
  const heights = input.heightSamples;
  const debug = input.debug ?? 'final';
  const stepInput = input.sampleStepBlocks;
  const step = Math.max(1, stepInput !== undefined && Number.isFinite(stepInput) ? stepInput : 1);
  const light = lightVectorFromAzimuthElevation(style.lightAzimuthDeg, style.lightElevationDeg);
  const range = maxWorldY - minWorldY;
  const shadowGrid: CastShadowGrid = { heights, paddedWidth, paddedHeight, margin };
  const biomeColors = new Map<string | undefined, RGB>();
  const biomeColor = (id: string | undefined): RGB => {
    let c = biomeColors.get(id);
    if (!c) {
      c = input.palette.get(id ?? 'minecraft:plains') ?? fallbackBiomeRgb(id);
      biomeColors.set(id, c);
    }
    return c;
  };
  const data = new Uint8ClampedArray(width * height * 4);
  const ve = style.verticalExaggeration;

  for (let py = 0; py < height; py++) {
    for (let px = 0; px < width; px++) {
      const c = (py + margin) * paddedWidth + (px + margin);
      const hC = heights[c];
      const hL = heights[c - 1];
      const hR = heights[c + 1];
      const hU = heights[c - paddedWidth];
      const hD = heights[c + paddedWidth];
      const dx = ((hR - hL) / step) * ve;
      const dz = ((hD - hU) / step) * ve;
      const nLen = Math.hypot(-dx, 2, -dz);
      const nx = -dx / nLen;
      const ny = 2 / nLen;
      const nz = -dz / nLen;
      const ndotl = Math.max(0, nx * light.x + ny * light.y + nz * light.z);
      const shade = style.ambient + style.diffuseStrength * ndotl;
      const slope = Math.sqrt(dx * dx + dz * dz);
      const slopeDarken = 1 - clamp(slope * 0.012 * style.slopeDarkenStrength, 0, 0.35);
      const laplacian = (hL + hR + hU + hD - 4 * hC) / (step * step);
      const valley = clamp(-laplacian * 0.015 * style.curvatureStrength, 0, 0.18);
      const water = (input.waterMask !== undefined && input.waterMask[c] !== 0) || hC < seaLevel;
      const t = range > 0 ? clamp((hC - minWorldY) / range, 0, 1) : 0.5;
      const clipped = input.clipMask !== undefined && input.clipMask[c] !== 0;

      let color: RGB;
      switch (debug) {
        case 'biome':
          color = biomeColor(input.biomeIds[c]);
          break;
        case 'height':
          color = grey(t * 255);
          break;
        case 'shade':
          color = grey((clamp(shade, 0, 1.4) * 255) / 1.4);
          break;
        case 'normalX':
          color = grey((nx * 0.5 + 0.5) * 255);
          break;
        case 'normalZ':
          color = grey((nz * 0.5 + 0.5) * 255);
          break;
        case 'slope':
          color = grey(clamp(slope * 0.04, 0, 1) * 255);
          break;
        case 'curvature':
          color = grey(clamp(0.5 + laplacian * 0.03, 0, 1) * 255);
          break;
        case 'water':
          color = water ? rgb(60, 140, 200) : rgb(24, 30, 34);
          break;
        default: {
          if (clipped) {
            // Terrain above the clip ceiling: a flat dark checker cap, not missing terrain.
            const cut = (px + py) % 2 === 1 ? 43 : 40;
            color = rgb(cut, cut + 2, cut + 1);
            break;
          }
          const shadow = castShadowAt(shadowGrid, px, py, hC, seaLevel, style, light);
          const biome = biomeColor(input.biomeIds[c]);
          if (water) {
            const depth = clamp((seaLevel - hC) / 32, 0, 1);
            let w = mixRgb(biome, WATER_BASE, style.waterFlatness);
            const darken = 1 - depth * style.waterDarkenStrength;
            const relief = 1 + (shade - 1) * (1 - style.waterFlatness);
            const shadowed = 1 - (1 - shadow) * 0.35;
            const apply = (v: number) => v * darken * relief * shadowed;
            w = rgb(apply(w.r), apply(w.g), apply(w.b));
            color = applyToneStep(w, style);
          } else {
            const elev = mixRgb(ELEV_LOW, ELEV_HIGH, t);
            let land = mixRgb(elev, biome, style.biomeColorStrength);
            land = mixRgb(land, elev, style.heightTintStrength);
            const contour = style.contourEnabled ? contourFactor(hC, style) : 1;
            const apply = (v: number) => v * shade * slopeDarken * (1 - valley) * shadow * contour;
            land = rgb(apply(land.r), apply(land.g), apply(land.b));
            color = applyToneStep(land, style);
          }
        }
      }
      const o = (py * width + px) * 4;
      data[o] = clamp(Math.round(color.r), 0, 255);
      data[o + 1] = clamp(Math.round(color.g), 0, 255);
      data[o + 2] = clamp(Math.round(color.b), 0, 255);
      data[o + 3] = 255;
    }
  }
  return { width, height, data };
}
