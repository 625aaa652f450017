import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { tileResultToSurfaceTileRenderInput } from './minecraftSurfaceAdapter';
import type { TileSamples } from './renderSession';
import { createSurfaceCalibrationFixtures } from './surfaceCalibrationFixtures';
import {
  lightVectorFromAzimuthElevation,
  renderSurfaceTileV1,
  type RenderedSurface,
  type SurfaceDebugMode,
  type SurfaceTileRenderInput,
} from './surfaceRenderer';
import { type SurfaceRenderStyle, type SurfaceRenderStyleId, SURFACE_RENDER_STYLE_IDS, surfaceStylePreset } from './surfaceStyles';

/** A native-layout tile (stride = size + 3, x-major) from a height and biome rule over cell positions. */
function nativeTile(
  size: number,
  height: (x: number, z: number) => number,
  biome: (x: number, z: number) => number = () => 0,
  palette = ['minecraft:plains', 'minecraft:river', 'minecraft:forest', 'minecraft:stony_peaks'],
  stepQuart = 0.25,
): TileSamples {
  const stride = size + 3;
  const n = stride * stride;
  const surface = new Float64Array(n);
  const biomes = new Uint16Array(n);
  for (let x = 0; x < stride; x++) {
    for (let z = 0; z < stride; z++) {
      surface[x * stride + z] = height(x - 1, z - 1);
      biomes[x * stride + z] = biome(x - 1, z - 1);
    }
  }
  return { stepQuart, palette, biomes, surface, terrain: new Float64Array(n).fill(Number.POSITIVE_INFINITY) };
}

function render(tile: TileSamples, style: SurfaceRenderStyle, debug?: SurfaceDebugMode, extra: Partial<SurfaceTileRenderInput> = {}): RenderedSurface {
  return renderSurfaceTileV1({ ...tileResultToSurfaceTileRenderInput(tile, { style, debug }), ...extra });
}

function pixel(surface: RenderedSurface, x: number, y: number): number[] {
  const o = (y * surface.width + x) * 4;
  return Array.from(surface.data.slice(o, o + 4));
}

function distinctPixels(surface: RenderedSurface): Set<string> {
  const out = new Set<string>();
  for (let i = 0; i < surface.data.length; i += 4) out.add(surface.data.slice(i, i + 4).join(','));
  return out;
}

const linearTone = (style: SurfaceRenderStyle): SurfaceRenderStyle => ({ ...style, saturation: 1, contrast: 1, gamma: 1 });

describe('lightVectorFromAzimuthElevation', () => {
  it('lights from the north-west at azimuth 315', () => {
    const light = lightVectorFromAzimuthElevation(315, 42);
    expect(light.x).toBeLessThan(0);
    expect(light.z).toBeLessThan(0);
    expect(light.y).toBeCloseTo(Math.sin((42 * Math.PI) / 180), 12);
    expect(Math.hypot(light.x, light.y, light.z)).toBeCloseTo(1, 12);
  });
});

describe('renderSurfaceTileV1', () => {
  it('lights a flat tile evenly with ndotl = sin 42°', () => {
    const style = surfaceStylePreset('veyra-relief');
    const shade = render(nativeTile(6, () => 80), style, 'shade');
    const expected = Math.round(((0.72 + 0.42 * Math.sin((42 * Math.PI) / 180)) * 255) / 1.4);
    expect([...distinctPixels(shade)]).toEqual([`${expected},${expected},${expected},255`]);
    expect(distinctPixels(render(nativeTile(6, () => 80), style)).size).toBe(1);
  });

  it.each([
    [80, 1 - 0.055],
    [96, 1 - 0.055],
    [88, 1],
  ])('contours at height %d darken by %d', (height, factor) => {
    const style = linearTone(surfaceStylePreset('veyra-relief'));
    const withLines = pixel(render(nativeTile(4, () => height), style), 1, 1);
    const without = pixel(render(nativeTile(4, () => height), { ...style, contourEnabled: false }), 1, 1);
    for (let c = 0; c < 3; c++) expect(Math.abs(withLines[c] - without[c] * factor)).toBeLessThanOrEqual(1);
  });

  // Worked by hand for flat plains (118, 159, 85) in "veyra-relief", height 88 (no contour there):
  //   t = (88 + 64) / 384 = 0.39583; elev = (131.750, 141.000, 131.792)
  //   biome mix 0.86 -> (119.925, 156.480, 91.551); tint mix 0.14 -> (121.581, 154.313, 97.185)
  //   shade = 0.72 + 0.42 sin 42° = 1.001035 -> (121.706, 154.473, 97.285); lum = 143.377
  //   saturation 1.05 -> (120.623, 155.027, 94.980); contrast 1.08 -> (120.033, 157.190, 92.339)
  //   gamma 0.96 -> (123.705, 160.261, 96.168) -> (124, 160, 96).
  // At 80 every pixel lies on a contour line: x (1 - 0.055) before the tone step -> (116, 150, 90).
  it.each([
    [88, [124, 160, 96]],
    [80, [116, 150, 90]],
  ])('paints flat plains at height %d as the hand-computed colour %j', (height, rgb) => {
    const out = render(nativeTile(4, () => height), surfaceStylePreset('veyra-relief'));
    for (const [x, y] of [[0, 0], [1, 2], [3, 3]]) expect(pixel(out, x!, y!)).toEqual([...rgb, 255]);
  });

  it('draws a tile without any finite surface as the dark cap checker', () => {
    const out = render(nativeTile(4, () => Number.NaN), surfaceStylePreset('natural-atlas'));
    expect(pixel(out, 0, 0)).toEqual([40, 42, 41, 255]);
    expect(pixel(out, 1, 0)).toEqual([43, 45, 44, 255]);
    expect(pixel(out, 1, 1)).toEqual([40, 42, 41, 255]);
  });

  it('flattens heights above the ceiling for their neighbours and caps them', () => {
    const style = surfaceStylePreset('veyra-relief');
    const spike = nativeTile(5, (x, z) => (x === 2 && z === 2 ? 900 : 70 + x));
    const atCeiling = nativeTile(5, (x, z) => (x === 2 && z === 2 ? 320 : 70 + x));
    const a = render(spike, style);
    const b = render(atCeiling, style);
    expect(pixel(a, 2, 2)).toEqual([40, 42, 41, 255]);
    expect(pixel(a, 1, 2)).toEqual(pixel(b, 1, 2));
    expect(pixel(a, 2, 1)).toEqual(pixel(b, 2, 1));
  });

  it('shades a 16-block rise at step 16 like a 1-block rise at step 1', () => {
    const style = surfaceStylePreset('dramatic-relief');
    const coarse = render(nativeTile(5, (x) => 70 + 16 * x, () => 0, undefined, 4), style, 'shade');
    const fine = render(nativeTile(5, (x) => 70 + x, () => 0, undefined, 0.25), style, 'shade');
    expect(Buffer.from(coarse.data)).toEqual(Buffer.from(fine.data));
    const steep = render(nativeTile(5, (x) => 70 + 16 * x, () => 0, undefined, 0.25), style, 'shade');
    expect(Buffer.from(steep.data)).not.toEqual(Buffer.from(fine.data));
  });

  it('casts a 0.35-weighted shadow on water above sea level and none below it', () => {
    const style: SurfaceRenderStyle = { ...surfaceStylePreset('veyra-relief'), castShadowStrength: 0.6, castShadowLength: 8, castShadowSamples: 8 };
    // A tall wall on the first column and row (north-west of everything), river at 70 or 50 elsewhere.
    const scene = (riverHeight: number) =>
      nativeTile(
        10,
        (x, z) => (x <= 0 || z <= 0 ? 200 : riverHeight),
        (x, z) => (x <= 0 || z <= 0 ? 0 : 1),
      );
    const noShadow = { ...style, castShadowStrength: 0 };
    const above = pixel(render(scene(70), style), 3, 3);
    const aboveLit = pixel(render(scene(70), noShadow), 3, 3);
    expect(above[2]).toBeLessThan(aboveLit[2]);
    expect(pixel(render(scene(50), style), 3, 3)).toEqual(pixel(render(scene(50), noShadow), 3, 3));
  });

  it('shows in the water channel exactly the water test of the final picture', () => {
    const tile = nativeTile(6, (x) => 60 + x, (x, z) => (z === 4 ? 1 : 0));
    const water = render(tile, surfaceStylePreset('veyra-relief'), 'water');
    for (let y = 0; y < 6; y++) {
      for (let x = 0; x < 6; x++) {
        const isWater = 60 + x < 63 || y === 4;
        expect(pixel(water, x, y).slice(0, 3)).toEqual(isWater ? [60, 140, 200] : [24, 30, 34]);
      }
    }
  });
});

describe('tileResultToSurfaceTileRenderInput', () => {
  it.each([
    [9, 'native tile must be a square halo grid, got 9 samples'],
    [20, 'native tile must be a square halo grid, got 20 samples'],
  ])('refuses %d samples', (n, message) => {
    const tile = { stepQuart: 1, palette: [], biomes: new Uint16Array(n), surface: new Float64Array(n) };
    expect(() => tileResultToSurfaceTileRenderInput(tile)).toThrow(message);
  });

  it('refuses arrays of different lengths', () => {
    const tile = { stepQuart: 1, palette: [], biomes: new Uint16Array(15), surface: new Float64Array(16) };
    expect(() => tileResultToSurfaceTileRenderInput(tile)).toThrow('native tile surface/biome length mismatch: 16 != 15');
  });

  it('maps the native halo grid onto the padded grid, repeating edges for a wider margin', () => {
    // Height encodes the native position: 100 x + z.
    const tile = nativeTile(1, (x, z) => 100 * (x + 1) + (z + 1), () => 7);
    const one = tileResultToSurfaceTileRenderInput(tile, { maxWorldY: 1000 });
    expect([one.width, one.height, one.margin]).toEqual([1, 1, 1]);
    expect(Array.from(one.heightSamples)).toEqual([0, 100, 200, 1, 101, 201, 2, 102, 202]);
    expect(one.biomeIds[4]).toBe('minecraft:plains');
    expect(one.sampleStepBlocks).toBe(1);
    const two = tileResultToSurfaceTileRenderInput(tile, { margin: 2.7, maxWorldY: 1000 });
    expect(two.margin).toBe(2);
    expect(Array.from(two.heightSamples.slice(0, 5))).toEqual([0, 0, 100, 200, 300]);
  });

  it('marks water and clipped samples', () => {
    const tile = nativeTile(2, (x) => [50, 70, 400, Number.NaN, 60][x + 1], (x) => (x === 0 ? 1 : 0));
    const input = tileResultToSurfaceTileRenderInput(tile, { maxWorldY: 320 });
    const row = (mask: Uint8Array | undefined) => Array.from(mask!.slice(0, 4));
    expect(Array.from(input.heightSamples.slice(0, 4))).toEqual([50, 70, 320, 63]);
    expect(row(input.waterMask)).toEqual([1, 1, 0, 0]);
    expect(row(input.clipMask)).toEqual([0, 0, 1, 1]);
  });
});

describe('golden pictures', () => {
  // Relief with a coast, a river biome, a forest patch and peaks above the 140 clip ceiling.
  const scene = nativeTile(
    12,
    (x, z) => 58 + 9 * x - 0.6 * (z - 6) ** 2 + 4 * Math.sin(z / 2),
    (x, z) => (z === 5 ? 1 : x > 8 ? 3 : x > 4 ? 2 : 0),
    undefined,
    0.5,
  );
  const digest = (out: RenderedSurface) => createHash('sha256').update(out.data).digest('hex');

  const STYLE_DIGESTS: Array<[SurfaceRenderStyleId, string]> = [
    ['natural-atlas', '64f294b1178bc7dfc1c9207790ea6660e773ab361528df623ab081b91a322173'],
    ['synthetic-xaero', '9ae08f43abea487244d6b3c31fd290fbd03e591a43171f518092714a2df8f3a0'],
    ['veyra-relief', '408853508345dec0fdd9400d196ea05b467499dd0dd286b8d93cf06e1d8e76b8'],
    ['soft-relief', 'be3f5cbdde3c8cfe7b0128f01aac30710ac84ac557e5e5daf143edd4b106d54f'],
    ['dramatic-relief', '3e16f47982f82e3aef6e45fef3d905a7ebd7fc94b2af4517defb37fafefc2166'],
  ];

  it('covers every preset', () => {
    expect(STYLE_DIGESTS.map(([id]) => id)).toEqual([...SURFACE_RENDER_STYLE_IDS]);
  });

  it.each(STYLE_DIGESTS)('%s', (id, expected) => {
    const out = renderSurfaceTileV1(tileResultToSurfaceTileRenderInput(scene, { style: surfaceStylePreset(id), maxWorldY: 140 }));
    // The scene must exercise land, water and the clip cap, or the digest guards little.
    expect(distinctPixels(out).size).toBeGreaterThan(50);
    const pixels = distinctPixels(out);
    expect(pixels.has("40,42,41,255") || pixels.has("43,45,44,255")).toBe(true);
    expect(digest(out)).toBe(expected);
  });

  const FIXTURE_DIGESTS: Array<[string, string]> = [
    ['plains-ramp', '72eb650b7761fde9b124f3955588f3b9623854e45accd5961303ca1be6b1543f'],
    ['river-valley', '50940bb2feadd9ec79f82fe0d28bbd8efe68431806b5ff7b5450110146da1dab'],
    ['stony-peaks', 'f832705c4ee3ebe249e8ef9b4067cb6658e9b8214ab83872bdb2349f4e9b2e5c'],
  ];

  it.each(FIXTURE_DIGESTS)('calibration fixture %s', (id, expected) => {
    const fixture = createSurfaceCalibrationFixtures().find((f) => f.id === id)!;
    expect([fixture.input.width, fixture.input.height, fixture.input.margin]).toEqual([96, 72, 1]);
    expect(fixture.debugModes).toEqual(['final', 'height', 'shade', 'slope', 'curvature', 'water', 'biome']);
    expect(digest(renderSurfaceTileV1(fixture.input))).toBe(expected);
  });
});
