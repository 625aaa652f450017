import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { dataFolder } from '../testing/dataFolders';
import {
  biomeDisplayName,
  createBiomeLegendEntries,
  createBiomePaletteDiagnostics,
  createMapBiomeColorLookup,
  isWaterBiomeId,
  MINECRAFT_BIOME_SURFACE_PALETTE,
  resolveBiomeSurfaceColor,
  resolveBiomeSurfaceHex,
} from './biomeSurfacePalette';

const VERSIONS = ['1_19', '1_20', '1_20_2', '1_20_4', '1_20_6', '1_21_1', '1_21_3', '1_21_4', '1_21_5', '1_21_8', '1_21_10', '1_21_11'];

describe('carried surface table', () => {
  it.each(VERSIONS)('has its own colour for every biome of %s', (version) => {
    const folder = join(dataFolder('VRL_VANILLA_DIR'), version, 'data/minecraft/worldgen/biome');
    const ids = readdirSync(folder)
      .filter((name) => name.endsWith('.json'))
      .map((name) => `minecraft:${name.slice(0, -'.json'.length)}`);
    expect(ids.length).toBeGreaterThan(50);
    const missing = ids.filter((id) => !MINECRAFT_BIOME_SURFACE_PALETTE.has(id));
    expect(missing).toEqual([]);
    for (const id of ids) expect(resolveBiomeSurfaceColor(id, {}, 'surface').source).toBe('minecraft-table');
  });
});

describe('resolveBiomeSurfaceColor', () => {
  it.each([
    ['minecraft:plains', {}, 'surface', '#7f9b68', 'minecraft-table', 'Minecraft palette table harmonized'],
    ['minecraft:plains', {}, 'original', '#769f55', 'minecraft-table', 'Original Minecraft palette table color'],
    ['mymod:strange_thing', {}, 'surface', '#79976e', 'default-fallback', 'No profile, table, or family color; using default biome green'],
    ['mymod:strange_thing', {}, 'original', '#79976e', 'default-fallback', 'No profile, table, or family color; using default biome green'],
    ['mymod:strange_thing', {}, 'water', '#79976e', 'default-fallback', 'No profile, table, or family color; using default biome green'],
    ['mod:lukewarm_ocean_shelf', {}, 'surface', undefined, 'family-fallback', 'Family fallback harmonized: lukewarm ocean'],
    ['mod:warm_ocean_reef', {}, 'surface', undefined, 'family-fallback', 'Family fallback harmonized: warm ocean'],
    ['mod:deep_frozen_ocean', {}, 'surface', undefined, 'family-fallback', 'Family fallback harmonized: frozen ocean'],
    ['mod:deep_trench_ocean', {}, 'surface', undefined, 'family-fallback', 'Family fallback harmonized: deep ocean'],
    ['mod:alpine_tundra', {}, 'surface', undefined, 'family-fallback', 'Family fallback harmonized: mountain'],
    ['mod:open_tundra', {}, 'surface', undefined, 'family-fallback', 'Family fallback harmonized: tundra'],
    ['mod:x', { 'mod:x': '#ABCDEF' }, 'original', '#abcdef', 'profile', 'Original profile color'],
    ['mod:x', { 'mod:x': '#ABCDEF' }, 'surface', undefined, 'profile', 'Profile color harmonized'],
    ['mod:x', { 'mod:x': '#ABCDEF' }, 'grass', undefined, 'profile', 'Profile grass color harmonized'],
    ['minecraft:plains', { 'minecraft:plains': 'abcdef' }, 'original', '#769f55', 'minecraft-table', 'Original Minecraft palette table color'],
    ['minecraft:plains', { 'minecraft:plains': '#abc' }, 'original', '#769f55', 'minecraft-table', 'Original Minecraft palette table color'],
    ['minecraft:plains', { 'minecraft:plains': '#abcdefg' }, 'original', '#769f55', 'minecraft-table', 'Original Minecraft palette table color'],
  ] as const)('%s with %j in %s', (id, colors, mode, hex, source, note) => {
    const resolved = resolveBiomeSurfaceColor(id, colors, mode);
    expect(resolved.source).toBe(source);
    expect(resolved.note).toBe(note);
    if (hex) expect(resolved.hex).toBe(hex);
    expect(resolved.hex).toMatch(/^#[0-9a-f]{6}$/);
  });

  it('pulls a neon profile colour towards its family and into the brightness band', () => {
    // Pure green for a forest: 24 % towards the forest anchor gives (15.8, 222.6, 15.6), saturation 0.68
    // gives (63.2, 203.8, 63.3) at luminance 163.7, above the forest band's 150, so a quarter towards grey 150.
    expect(resolveBiomeSurfaceHex('mod:neon_forest', { 'mod:neon_forest': '#00ff00' }, 'foliage')).toBe('#55be55');
    expect(resolveBiomeSurfaceHex('mod:neon_forest', { 'mod:neon_forest': '#00ff00' }, 'original')).toBe('#00ff00');
  });
});

describe('palette helpers', () => {
  it.each([
    ['minecraft:river', true],
    ['minecraft:deep_ocean', true],
    ['oceanmod:plains', false],
    ['lukewarm_ocean', true],
    ['minecraft:beach', false],
  ])('isWaterBiomeId(%s) is %s', (id, expected) => {
    expect(isWaterBiomeId(id)).toBe(expected);
  });

  it('names biomes for people', () => {
    expect(biomeDisplayName('minecraft:old_growth_pine_taiga')).toBe('Old Growth Pine Taiga');
    expect(biomeDisplayName('mod:__weird--name_')).toBe('Weird Name');
  });

  it('greys out biomes outside an active, non-empty filter only', () => {
    const filtered = createMapBiomeColorLookup({ profileColors: {}, mode: 'surface', biomeFilterEnabled: true, visibleBiomeIds: ['minecraft:plains'] });
    expect(filtered('minecraft:plains')).toBe('#7f9b68');
    expect(filtered('minecraft:desert')).toBe('#171b1d');
    const empty = createMapBiomeColorLookup({ profileColors: {}, mode: 'surface', biomeFilterEnabled: true, visibleBiomeIds: [] });
    expect(empty('minecraft:desert')).not.toBe('#171b1d');
  });

  it('shows the placeholder legend without region metrics', () => {
    expect(createBiomeLegendEntries({}).map((e) => [e.label, e.detail])).toEqual([
      ['Ocean', ''],
      ['Plains', ''],
      ['Forest', ''],
      ['Desert', ''],
    ]);
  });

  it('formats shares and drops empty and repeated ids', () => {
    const topBiomes = [
      { id: 'minecraft:plains', percent: 12.34 },
      { id: '', percent: 3 },
      { id: 'minecraft:plains', percent: 1 },
      { id: 'minecraft:forest', percent: 5 },
      { id: 'minecraft:desert', percent: 5.24 },
      { id: 'minecraft:river', percent: Number.NaN },
    ];
    expect(createBiomeLegendEntries({ topBiomes, limit: 3 }).map((e) => e.detail)).toEqual(['12%', '5%', '5.2%']);
    const diagnostics = createBiomePaletteDiagnostics({ topBiomes: [{ id: 'minecraft:river', percent: 40 }, { id: 'mod:x' }] });
    expect(diagnostics.map((d) => d.detail)).toEqual([
      '40% | Minecraft palette table harmonized',
      'No profile, table, or family color; using default biome green',
    ]);
    expect(diagnostics[0].mode).toBe('surface');
  });
});
