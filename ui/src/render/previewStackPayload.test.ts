import { describe, expect, it } from 'vitest';
import { readContractCases } from '../testing/contractCases';
import {
  applyPreviewMapTarget,
  canonicalWorldSeed,
  caveViewForMapViewMode,
  clampPreviewY,
  createVanillaPreviewStackPayload,
  mapYLevel,
  type NativeSourceProfilePreviewStackPayload,
  normalizePreviewHeightLimit,
  normalizePreviewYLevel,
  resolvePreviewYBounds,
  yForChosenDimension,
} from './previewStackPayload';

interface SeedTextCases {
  cases: { text: string; seed: string; why: string }[];
}

describe('canonicalWorldSeed (the table the native seed rule follows)', () => {
  it.each(readContractCases<SeedTextCases>('seed_text.json').cases.map((c) => [c.text, c.seed, c.why] as const))(
    '%j gives %s: %s',
    (text, seed) => {
      expect(canonicalWorldSeed(text)).toBe(seed);
    },
  );
});

describe('normalisers', () => {
  it.each([
    [320, 320],
    [512, 512],
    [2032, 2032],
    [384, 512],
    ['320', 512],
    [undefined, 512],
  ])('height limit %j gives %d', (value, expected) => {
    expect(normalizePreviewHeightLimit(value)).toBe(expected);
  });

  it.each([
    [Number.NaN, 320],
    [undefined, 320],
    [5000, 2031],
    [-100, -64],
    [2.5, 3],
    [-2.5, -2],
  ])('y level %j gives %d', (value, expected) => {
    expect(normalizePreviewYLevel(value)).toBe(expected);
  });

  it.each([
    ['cave-layered', 'layered'],
    ['cave-full', 'full'],
    ['cave', 'full'],
    ['surface', 'off'],
    ['other', 'off'],
    [undefined, 'off'],
  ])('map view %j gives cave view %s', (value, expected) => {
    expect(caveViewForMapViewMode(value)).toBe(expected);
  });
});

describe('createVanillaPreviewStackPayload', () => {
  it('writes the keys in document order with the surface target at the height limit', () => {
    const payload = createVanillaPreviewStackPayload({
      seed: ' abc ',
      dimension: 'minecraft:overworld',
      mapViewMode: 'surface',
      yLevel: 12,
      previewHeightLimit: 2032,
    });
    expect(JSON.stringify(payload)).toBe(
      '{"schema":"veyra-relief-lab-next.preview-stack.v1","seed":"96354","minecraftVersion":"1_21_1",' +
        '"dimension":"minecraft:overworld","sourceStackFingerprint":"vanilla:1.21.1:minecraft:overworld",' +
        '"preset":"minecraft:normal","y":2032,"project_down":true,"surface_biomes":true,"cave_view":"off",' +
        '"levelMinY":-64,"levelMaxY":2032,"mdfMode":false}',
    );
  });

  it.each([
    [5000, 2031],
    [-100, -64],
  ])('cave-full at Y %d samples at %d', (yLevel, y) => {
    const payload = createVanillaPreviewStackPayload({
      seed: '1',
      minecraftVersion: '1_20_4',
      dimension: 'minecraft:the_nether',
      mapViewMode: 'cave-full',
      yLevel,
    });
    expect(payload).toMatchObject({ y, cave_view: 'full', levelMaxY: 512, sourceStackFingerprint: 'vanilla:1.20.4:minecraft:the_nether' });
  });
});

describe('applyPreviewMapTarget', () => {
  it('rewrites only y, cave_view and levelMaxY of a profile stack and keeps key order', () => {
    const stack = {
      schema: 'veyra-relief-lab-next.preview-stack.v1',
      seed: '5',
      dimension: 'minecraft:overworld',
      sourceStackFingerprint: 'profile:x',
      sourceProfilePath: '/p',
      y: 1,
      project_down: false,
      surface_biomes: false,
      cave_view: 'off',
      levelMinY: 0,
      levelMaxY: 256,
      mdfMode: true,
      warnings: [],
    } as unknown as NativeSourceProfilePreviewStackPayload;
    const out = applyPreviewMapTarget(stack, { mapViewMode: 'cave-layered', yLevel: 40.5, previewHeightLimit: 320 });
    expect(Object.keys(out)).toEqual(Object.keys(stack));
    expect(out).toEqual({ ...stack, y: 41, cave_view: 'layered', levelMaxY: 320 });
    expect(stack.y).toBe(1);
  });
});

describe('resolvePreviewYBounds', () => {
  it.each([
    ['the overworld under a 512 limit: its own heights', { dimension: 'minecraft:overworld', previewHeightLimit: 512 }, { min: -64, max: 319, source: 'dimension-fallback' }],
    ['the nether: 0 to 127, not the overworld\'s', { dimension: 'minecraft:the_nether', previewHeightLimit: 320 }, { min: 0, max: 127, source: 'dimension-fallback' }],
    ['the end', { dimension: 'minecraft:the_end', previewHeightLimit: 512 }, { min: 0, max: 127, source: 'dimension-fallback' }],
    ['a taller installed stack, cut at the limit', { dimension: 'minecraft:overworld', previewHeightLimit: 512, stackLevel: { minY: -128, maxY: 2032 } }, { min: -128, max: 511, source: 'preview-stack' }],
    ['an installed stack of a modded dimension', { dimension: 'mod:deep', previewHeightLimit: 320, stackLevel: { minY: 0, maxY: 256 } }, { min: 0, max: 255, source: 'preview-stack' }],
    ['a modded dimension before its stack answers', { dimension: 'mod:deep', previewHeightLimit: 320 }, { min: -64, max: 319, source: 'height-limit-fallback' }],
    ['a modded dimension, limit not finite', { dimension: 'mod:deep', previewHeightLimit: Number.NaN }, { min: -64, max: 319, source: 'height-limit-fallback' }],
  ])('%s', (_name, input, expected) => {
    expect(resolvePreviewYBounds(input)).toEqual(expected);
  });

  it.each([
    [Number.NaN, 319],
    [500, 319],
    [-100, -64],
    [-2.5, -2],
  ])('clampPreviewY(%d) gives %d', (value, expected) => {
    expect(clampPreviewY(value, { min: -64, max: 319 })).toBe(expected);
  });
});

describe('yForChosenDimension', () => {
  const bounds = (dimension: string) => resolvePreviewYBounds({ dimension, previewHeightLimit: 320 });
  const OVERWORLD = 'minecraft:overworld';
  const NETHER = 'minecraft:the_nether';
  const END = 'minecraft:the_end';
  it.each([
    // The top of the dimension left stays the top: the surface view keeps showing everything.
    ['surface', 127, NETHER, OVERWORLD, 319],
    ['surface', 127, END, OVERWORLD, 319],
    ['surface', 319, OVERWORLD, NETHER, 127],
    // A stored Y above the top counts as the top.
    ['surface', 320, OVERWORLD, END, 127],
    // Any other surface Y is kept where the new heights allow.
    ['surface', 60, NETHER, OVERWORLD, 60],
    ['surface', 200, OVERWORLD, NETHER, 127],
    // A cave view keeps its Y, even at the top, as far as the new heights allow.
    ['cave-layered', 20, NETHER, OVERWORLD, 20],
    ['cave-layered', 127, NETHER, OVERWORLD, 127],
    ['cave-full', -20, OVERWORLD, NETHER, 0],
    ['cave-full', 300, OVERWORLD, END, 127],
    ['cave-layered', Number.NaN, OVERWORLD, NETHER, 127],
  ])('%s Y %d from %s to %s gives %d', (mapViewMode, y, from, to, expected) => {
    expect(yForChosenDimension({ y, mapViewMode, from: bounds(from), to: bounds(to) })).toBe(expected);
  });
});

describe('mapYLevel', () => {
  const bounds = (dimension: string) => resolvePreviewYBounds({ dimension, previewHeightLimit: 320 });
  const OVERWORLD = 'minecraft:overworld';
  const NETHER = 'minecraft:the_nether';
  it.each([
    // Chosen and applied agree: the slider is the Y input, as the field holds it.
    [OVERWORLD, OVERWORLD, 200, undefined, 320, 200],
    [OVERWORLD, OVERWORLD, 320, 150, 320, 319],
    // Only chosen, the Nether's Y does not clip the overworld on the map: the map keeps its own.
    [NETHER, OVERWORLD, 127, 319, 320, 319],
    [NETHER, OVERWORLD, 127, 200, 320, 200],
    [OVERWORLD, NETHER, 319, 127, 127, 127],
    // Nothing kept (the input came with the settings): the applied Y, within the applied heights.
    [NETHER, OVERWORLD, 127, undefined, 320, 319],
    [OVERWORLD, NETHER, 319, undefined, 250, 127],
  ] as const)('chosen %s over applied %s, Y input %d, kept %s, applied Y %d: the map shows %d', (chosen, applied, yInput, keptY, appliedY, expected) => {
    expect(mapYLevel({ chosenDimension: chosen, appliedDimension: applied, yInput, keptY, appliedY, bounds: bounds(applied) })).toBe(expected);
  });
});
