/**
 * The relief renderer's pixel writers: one output pixel as bytes, for each kind of ground the
 * final picture shows (land, water, lava, the clip ceiling's cap) and for the debug views. They are
 * top-level functions taking plain numbers, so the per-pixel loop makes no closure or object.
 */
import { type RGB, clamp, rgb } from './color';
import { lavaColor } from './fluidColors';
import { gammaByte, type GammaCurve } from './gammaCurve';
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

const WATER_BASE = rgb(76, 128, 176);
const ELEV_LOW = rgb(70, 84, 74);
const ELEV_HIGH = rgb(226, 228, 220);

function writeGrey(data: Uint8ClampedArray, o: number, v: number): void {
  const byte = clamp(Math.round(v), 0, 255);
  data[o] = byte;
  data[o + 1] = byte;
  data[o + 2] = byte;
  data[o + 3] = 255;
}

/** One tone-stepped channel as a byte; the same arithmetic as `applyToneStep`. */
function tonedByte(v: number, lum: number, saturation: number, contrast: number, gamma: number, curve: GammaCurve | undefined): number {
  let x = lum + (v - lum) * saturation;
  x = (x - 128) * contrast + 128;
  if (curve) return gammaByte(curve, x);
  return clamp(Math.round(255 * Math.pow(clamp(x, 0, 255) / 255, gamma)), 0, 255);
}

/** Tone step of (r, g, b) written as bytes. */
function writeToned(
  data: Uint8ClampedArray,
  o: number,
  r: number,
  g: number,
  b: number,
  style: SurfaceRenderStyle,
  curve: GammaCurve | undefined,
): void {
  const lum = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const { saturation, contrast, gamma } = style;
  data[o] = tonedByte(r, lum, saturation, contrast, gamma, curve);
  data[o + 1] = tonedByte(g, lum, saturation, contrast, gamma, curve);
  data[o + 2] = tonedByte(b, lum, saturation, contrast, gamma, curve);
  data[o + 3] = 255;
}

/**
 * One pixel of a debug view: the biome colour (given for that view only), one of the relief's terms
 * as grey, or the fluids.
 */
export function writeDebugPixel(
  data: Uint8ClampedArray,
  o: number,
  debug: Exclude<SurfaceDebugMode, 'final'>,
  biome: RGB | undefined,
  t: number,
  shade: number,
  nx: number,
  nz: number,
  slope: number,
  laplacian: number,
  water: boolean,
  lava: boolean,
): void {
  switch (debug) {
    case 'biome': {
      const b = biome!;
      data[o] = clamp(Math.round(b.r), 0, 255);
      data[o + 1] = clamp(Math.round(b.g), 0, 255);
      data[o + 2] = clamp(Math.round(b.b), 0, 255);
      data[o + 3] = 255;
      return;
    }
    case 'height':
      writeGrey(data, o, t * 255);
      return;
    case 'shade':
      writeGrey(data, o, (clamp(shade, 0, 1.4) * 255) / 1.4);
      return;
    case 'normalX':
      writeGrey(data, o, (nx * 0.5 + 0.5) * 255);
      return;
    case 'normalZ':
      writeGrey(data, o, (nz * 0.5 + 0.5) * 255);
      return;
    case 'slope':
      writeGrey(data, o, clamp(slope * 0.04, 0, 1) * 255);
      return;
    case 'curvature':
      writeGrey(data, o, clamp(0.5 + laplacian * 0.03, 0, 1) * 255);
      return;
    case 'water':
      data[o] = lava ? 200 : water ? 60 : 24;
      data[o + 1] = lava ? 90 : water ? 140 : 30;
      data[o + 2] = lava ? 30 : water ? 200 : 34;
      data[o + 3] = 255;
      return;
  }
  debug satisfies never;
}

/** Terrain above the clip ceiling: a flat dark checker cap, not missing terrain. */
export function writeClipCap(data: Uint8ClampedArray, o: number, px: number, py: number): void {
  const cut = (px + py) % 2 === 1 ? 43 : 40;
  data[o] = cut;
  data[o + 1] = cut + 2;
  data[o + 2] = cut + 1;
  data[o + 3] = 255;
}

/** Lava takes no biome tint; it glows, so depth darkens it less than water. */
export function writeLavaPixel(
  data: Uint8ClampedArray,
  o: number,
  depthBlocks: number,
  shade: number,
  shadow: number,
  style: SurfaceRenderStyle,
  curve: GammaCurve | undefined,
): void {
  const lava = lavaColor(clamp(depthBlocks / 32, 0, 1));
  const relief = 1 + (shade - 1) * (1 - style.waterFlatness);
  const shadowed = 1 - (1 - shadow) * 0.35;
  writeToned(data, o, lava.r * relief * shadowed, lava.g * relief * shadowed, lava.b * relief * shadowed, style, curve);
}

/** Water: calm (its relief flattened), drawn toward the water colour and darkened with depth. */
export function writeWaterPixel(
  data: Uint8ClampedArray,
  o: number,
  biome: RGB,
  depthBlocks: number,
  shade: number,
  shadow: number,
  style: SurfaceRenderStyle,
  curve: GammaCurve | undefined,
): void {
  const waterFlatness = style.waterFlatness;
  const depth = clamp(depthBlocks / 32, 0, 1);
  const darken = 1 - depth * style.waterDarkenStrength;
  const relief = 1 + (shade - 1) * (1 - waterFlatness);
  const shadowed = 1 - (1 - shadow) * 0.35;
  const r = (biome.r + (WATER_BASE.r - biome.r) * waterFlatness) * darken * relief * shadowed;
  const g = (biome.g + (WATER_BASE.g - biome.g) * waterFlatness) * darken * relief * shadowed;
  const b = (biome.b + (WATER_BASE.b - biome.b) * waterFlatness) * darken * relief * shadowed;
  writeToned(data, o, r, g, b, style, curve);
}

/**
 * Land: the biome colour over an altitude tint (`t` from the lowest to the highest world Y), lit
 * by the hill shade, darkened by slope, hollows, cast shadow and contour lines.
 */
export function writeLandPixel(
  data: Uint8ClampedArray,
  o: number,
  biome: RGB,
  t: number,
  shade: number,
  slopeDarken: number,
  valley: number,
  shadow: number,
  contour: number,
  style: SurfaceRenderStyle,
  curve: GammaCurve | undefined,
): void {
  const { biomeColorStrength, heightTintStrength } = style;
  const er = ELEV_LOW.r + (ELEV_HIGH.r - ELEV_LOW.r) * t;
  const eg = ELEV_LOW.g + (ELEV_HIGH.g - ELEV_LOW.g) * t;
  const eb = ELEV_LOW.b + (ELEV_HIGH.b - ELEV_LOW.b) * t;
  let r = er + (biome.r - er) * biomeColorStrength;
  let g = eg + (biome.g - eg) * biomeColorStrength;
  let b = eb + (biome.b - eb) * biomeColorStrength;
  r = r + (er - r) * heightTintStrength;
  g = g + (eg - g) * heightTintStrength;
  b = b + (eb - b) * heightTintStrength;
  writeToned(
    data,
    o,
    r * shade * slopeDarken * (1 - valley) * shadow * contour,
    g * shade * slopeDarken * (1 - valley) * shadow * contour,
    b * shade * slopeDarken * (1 - valley) * shadow * contour,
    style,
    curve,
  );
}
