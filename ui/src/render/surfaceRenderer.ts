/**
 * Pure relief renderer: padded height and biome grids in, RGBA pixels out.
 *
 * Each output pixel takes its biome colour, an altitude tint, a hill shade lit from the style's
 * sun, slope and hollow darkening, optional contour lines and a heightfield cast shadow; water
 * is drawn calm and darkened with depth. The input carries a ring of samples (the margin)
 * around the output area so every pixel reads real neighbours, which keeps tile edges seam-free.
 */
import { type RGB, clamp, luminance, rgb } from './color';
import { gammaCurve } from './gammaCurve';
import type { SeaFluid } from './stackLevel';
import {
  type SurfaceDebugMode,
  writeClipCap,
  writeDebugPixel,
  writeLandPixel,
  writeLavaPixel,
  writeWaterPixel,
} from './surfacePixels';
import type { SurfaceRenderStyle } from './surfaceStyles';

/** Values of the fluid mask: what covers a sample (a water biome, or the sea below its level). */
export const FLUID_MASK: Readonly<Record<SeaFluid, number>> = Object.freeze({ none: 0, water: 1, lava: 2 });

export type { SurfaceDebugMode };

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
  /** Per padded sample, a `FLUID_MASK` value: water, lava, or 0 for none. */
  waterMask?: Uint8Array;
  clipMask?: Uint8Array;
  minWorldY: number;
  maxWorldY: number;
  seaLevel: number;
  /** What fills the world below the sea level; water when absent, none in a world without a sea. */
  seaFluid?: SeaFluid;
  palette: ReadonlyMap<string, RGB>;
  style: SurfaceRenderStyle;
  debug?: SurfaceDebugMode;
  /**
   * The cast-shadow factor of every output pixel, row by row, as `castShadowField` gives it for
   * these heights and this style's ray; worked out per pixel when absent.
   */
  castShadows?: Float64Array;
}

export interface RenderedSurface {
  width: number;
  height: number;
  data: Uint8ClampedArray<ArrayBuffer>;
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

const DEFAULT_BIOME_RGB = rgb(111, 155, 95);

export interface CastShadowGrid {
  heights: ArrayLike<number>;
  paddedWidth: number;
  paddedHeight: number;
  margin: number;
}

/** Per-render constants of the cast-shadow ray; none when the pass is off. */
export interface CastShadowRay {
  dirX: number;
  dirZ: number;
  maxDistance: number;
  samples: number;
  risePerSample: number;
  softness: number;
  strength: number;
  /** Per sample k (index k - 1): the ray's x and z offsets, its rise and its weight. */
  offsetX: Float64Array;
  offsetZ: Float64Array;
  rise: Float64Array;
  weight: Float64Array;
}

export function castShadowRay(style: SurfaceRenderStyle, light: Vec3): CastShadowRay | undefined {
  if (!(style.castShadowStrength > 0) || !(style.castShadowLength > 0) || !(style.castShadowSamples > 0)) return undefined;
  const planar = Math.hypot(light.x, light.z) || 1;
  const maxDistance = clamp(style.castShadowLength, 1, 96);
  const sunSlope = Math.tan(Math.max(1, style.lightElevationDeg) * DEG);
  const dirX = light.x / planar;
  const dirZ = light.z / planar;
  const samples = clamp(Math.round(style.castShadowSamples), 1, 32);
  const risePerSample = (64 / maxDistance) * sunSlope;
  // What every pixel's ray shares, worked out once per render.
  const offsetX = new Float64Array(samples);
  const offsetZ = new Float64Array(samples);
  const rise = new Float64Array(samples);
  const weight = new Float64Array(samples);
  for (let k = 1; k <= samples; k++) {
    const distance = (k / samples) * maxDistance;
    offsetX[k - 1] = dirX * distance;
    offsetZ[k - 1] = dirZ * distance;
    rise[k - 1] = distance * risePerSample;
    weight[k - 1] = 1 - ((k - 1) / samples) * 0.65;
  }
  return {
    dirX,
    dirZ,
    maxDistance,
    samples,
    risePerSample,
    softness: Math.max(0.15, style.castShadowSoftness),
    strength: clamp(style.castShadowStrength, 0, 0.65),
    offsetX,
    offsetZ,
    rise,
    weight,
  };
}

/** The style's cast-shadow ray, or none when the pass is off. */
export function castShadowRayOfStyle(style: SurfaceRenderStyle): CastShadowRay | undefined {
  return castShadowRay(style, lightVectorFromAzimuthElevation(style.lightAzimuthDeg, style.lightElevationDeg));
}

/**
 * Sample offset of the farthest shadow sample from its pixel, or none when the pass is off.
 * A tile needs real heights this far around it for its shadows to match its neighbours'.
 */
export function castShadowReach(style: SurfaceRenderStyle): { x: number; z: number } | undefined {
  const ray = castShadowRayOfStyle(style);
  if (!ray) return undefined;
  return { x: Math.round(ray.dirX * ray.maxDistance), z: Math.round(ray.dirZ * ray.maxDistance) };
}

/** Everything of a ray that shapes its shadows: rays of equal keys cast equal shadows on equal heights. */
export function castShadowRayKey(ray: CastShadowRay | undefined): string {
  if (!ray) return 'off';
  return [ray.dirX, ray.dirZ, ray.maxDistance, ray.samples, ray.risePerSample, ray.softness, ray.strength].join(',');
}

/**
 * The cast-shadow factor of every output pixel of the input (row by row), for callers that
 * render the same heights under many styles with one ray; none when the ray is off.
 */
export function castShadowField(
  input: Pick<SurfaceTileRenderInput, 'width' | 'height' | 'margin' | 'heightSamples' | 'seaLevel' | 'seaFluid'>,
  ray: CastShadowRay | undefined,
): Float64Array | undefined {
  if (!ray) return undefined;
  const { width, height } = input;
  const seaLevel = shadowSeaLevel(input);
  const margin = Math.max(1, Math.floor(input.margin));
  const paddedWidth = width + 2 * margin;
  const grid: CastShadowGrid = { heights: input.heightSamples, paddedWidth, paddedHeight: height + 2 * margin, margin };
  const field = new Float64Array(width * height);
  for (let py = 0; py < height; py++) {
    for (let px = 0; px < width; px++) {
      field[py * width + px] = castShadowAt(grid, px, py, input.heightSamples[(py + margin) * paddedWidth + px + margin]!, seaLevel, ray);
    }
  }
  return field;
}

/** The height below which nothing casts or takes a shadow: the sea's surface, if there is a sea. */
function shadowSeaLevel(input: Pick<SurfaceTileRenderInput, 'seaLevel' | 'seaFluid'>): number {
  return input.seaFluid === 'none' ? -Infinity : input.seaLevel;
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
  ray: CastShadowRay | undefined,
): number {
  if (!ray || hC <= seaLevel) return 1;
  const { heights, paddedWidth, paddedHeight, margin } = grid;
  const { offsetX, offsetZ, rise, weight, samples } = ray;
  const lastCol = paddedWidth - 1;
  const lastRow = paddedHeight - 1;
  const reach = 48 * ray.softness;
  let occlusion = 0;
  for (let k = 0; k < samples; k++) {
    let col = Math.round(px + offsetX[k]!) + margin;
    let row = Math.round(py + offsetZ[k]!) + margin;
    col = col < 0 ? 0 : col > lastCol ? lastCol : col;
    row = row < 0 ? 0 : row > lastRow ? lastRow : row;
    const blocker = heights[row * paddedWidth + col]!;
    if (!Number.isFinite(blocker) || !(blocker > seaLevel)) continue;
    const excess = blocker - (hC + rise[k]!);
    if (excess > 0) {
      const shade = (excess / reach) * weight[k]!;
      occlusion = Math.max(occlusion, shade > 1 ? 1 : shade);
    }
  }
  return 1 - ray.strength * occlusion;
}

/** Biome colours resolved once per run of equal ids, not per pixel. */
class BiomeColorRuns {
  private lastId: string | undefined = '\u0000';
  private lastColor: RGB = DEFAULT_BIOME_RGB;
  private readonly resolved = new Map<string | undefined, RGB>();

  constructor(private readonly palette: ReadonlyMap<string, RGB>) {}

  of(id: string | undefined): RGB {
    if (id === this.lastId) return this.lastColor;
    let c = this.resolved.get(id);
    if (!c) {
      c = this.palette.get(id ?? 'minecraft:plains') ?? fallbackBiomeRgb(id);
      this.resolved.set(id, c);
    }
    this.lastId = id;
    this.lastColor = c;
    return c;
  }
}

/** `into`: where the pixels go when it holds exactly width × height × 4 bytes, else a new buffer. */
export function renderSurfaceTileV1(input: SurfaceTileRenderInput, into?: Uint8ClampedArray<ArrayBuffer>): RenderedSurface {
  const { width, height, style, seaLevel, minWorldY, maxWorldY } = input;
  const seaMask = FLUID_MASK[input.seaFluid ?? 'water'];
  const shadowSea = shadowSeaLevel(input);
  const margin = Math.max(1, Math.floor(input.margin));
  const paddedWidth = width + 2 * margin;
  const paddedHeight = height + 2 * margin;
  const heights = input.heightSamples;
  const biomeIds = input.biomeIds;
  const debug = input.debug ?? 'final';
  const stepInput = input.sampleStepBlocks;
  const step = Math.max(1, stepInput !== undefined && Number.isFinite(stepInput) ? stepInput : 1);
  const light = lightVectorFromAzimuthElevation(style.lightAzimuthDeg, style.lightElevationDeg);
  const range = maxWorldY - minWorldY;
  const shadowGrid: CastShadowGrid = { heights, paddedWidth, paddedHeight, margin };
  const ray = castShadowRay(style, light);
  const castShadows = input.castShadows;
  const waterMask = input.waterMask;
  const clipMask = input.clipMask;
  const biomeColors = new BiomeColorRuns(input.palette);
  const data = into?.length === width * height * 4 ? into : new Uint8ClampedArray(width * height * 4);
  const ve = style.verticalExaggeration;
  const { ambient, diffuseStrength } = style;
  const slopeWeight = style.slopeDarkenStrength;
  const curvatureWeight = style.curvatureStrength;
  const contours = style.contourEnabled;
  const curve = gammaCurve(style.gamma);

  for (let py = 0; py < height; py++) {
    for (let px = 0; px < width; px++) {
      const c = (py + margin) * paddedWidth + (px + margin);
      const o = (py * width + px) * 4;
      const hC = heights[c];
      const hL = heights[c - 1];
      const hR = heights[c + 1];
      const hU = heights[c - paddedWidth];
      const hD = heights[c + paddedWidth];
      const dx = ((hR - hL) / step) * ve;
      const dz = ((hD - hU) / step) * ve;
      // Not Math.hypot: it costs as much as the rest of the pixel, and these values never overflow.
      const nLen = Math.sqrt(dx * dx + 4 + dz * dz);
      const nx = -dx / nLen;
      const ny = 2 / nLen;
      const nz = -dz / nLen;
      const ndotl = Math.max(0, nx * light.x + ny * light.y + nz * light.z);
      const shade = ambient + diffuseStrength * ndotl;
      const slope = Math.sqrt(dx * dx + dz * dz);
      const slopeDarken = 1 - clamp(slope * 0.012 * slopeWeight, 0, 0.35);
      const laplacian = (hL + hR + hU + hD - 4 * hC) / (step * step);
      const valley = clamp(-laplacian * 0.015 * curvatureWeight, 0, 0.18);
      const fluid = (waterMask !== undefined ? waterMask[c]! : 0) || (hC < seaLevel ? seaMask : 0);
      const water = fluid !== 0;
      const t = range > 0 ? clamp((hC - minWorldY) / range, 0, 1) : 0.5;

      if (debug !== 'final') {
        const biome = debug === 'biome' ? biomeColors.of(biomeIds[c]) : undefined;
        writeDebugPixel(data, o, debug, biome, t, shade, nx, nz, slope, laplacian, water, fluid === FLUID_MASK.lava);
        continue;
      }
      if (clipMask !== undefined && clipMask[c] !== 0) {
        writeClipCap(data, o, px, py);
        continue;
      }
      const shadow = castShadows ? castShadows[py * width + px]! : castShadowAt(shadowGrid, px, py, hC, shadowSea, ray);
      if (fluid === FLUID_MASK.lava) {
        writeLavaPixel(data, o, seaLevel - hC, shade, shadow, style, curve);
      } else if (water) {
        writeWaterPixel(data, o, biomeColors.of(biomeIds[c]), seaLevel - hC, shade, shadow, style, curve);
      } else {
        const contour = contours ? contourFactor(hC, style) : 1;
        writeLandPixel(data, o, biomeColors.of(biomeIds[c]), t, shade, slopeDarken, valley, shadow, contour, style, curve);
      }
    }
  }
  return { width, height, data };
}
