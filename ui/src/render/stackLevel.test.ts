import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { MINECRAFT_VERSION_IDS } from './minecraftVersionTable.generated';
import { dataFolder } from '../testing/dataFolders';
import {
  expectedStackLevel,
  isBelowSea,
  mapHeightRange,
  OVERWORLD_LEVEL,
  paintedSea,
  stackLevelPaintKey,
  readPreviewStackLevel,
  VANILLA_DIMENSION_LEVELS,
} from './stackLevel';

const SETTINGS_OF_DIMENSION: Record<string, string> = {
  'minecraft:overworld': 'overworld',
  'minecraft:the_nether': 'nether',
  'minecraft:the_end': 'end',
};

describe('vanilla dimension levels', () => {
  it.each(MINECRAFT_VERSION_IDS)('are the noise settings of %s', (version) => {
    for (const [dimension, name] of Object.entries(SETTINGS_OF_DIMENSION)) {
      const file = join(dataFolder('VRL_VANILLA_DIR'), version, 'data/minecraft/worldgen/noise_settings', `${name}.json`);
      const settings = JSON.parse(readFileSync(file, 'utf8'));
      expect(VANILLA_DIMENSION_LEVELS[dimension], `${version} ${dimension}`).toEqual({
        seaLevel: settings.sea_level,
        defaultFluid: settings.default_fluid.Name,
        aquifersEnabled: settings.aquifers_enabled,
        minY: settings.noise.min_y,
        maxY: settings.noise.min_y + settings.noise.height,
      });
    }
  });

  it('stand in for a modded dimension with the overworld', () => {
    expect(expectedStackLevel('mod:elsewhere')).toBe(OVERWORLD_LEVEL);
    expect(expectedStackLevel('minecraft:the_end').defaultFluid).toBe('minecraft:air');
  });
});

describe('readPreviewStackLevel', () => {
  const nether = { seaLevel: 32, defaultFluid: 'minecraft:lava', aquifersEnabled: false, minY: 0, maxY: 128 };
  it.each([
    ['a whole level', nether, nether],
    ['null (an older program)', null, undefined],
    ['a fractional sea level', { ...nether, seaLevel: 32.5 }, undefined],
    ['an empty height range', { ...nether, maxY: 0 }, undefined],
    ['a fluid that is not a text', { ...nether, defaultFluid: 7 }, undefined],
    ['a missing aquifer flag', { ...nether, aquifersEnabled: undefined }, undefined],
  ])('%s', (_name, reply, expected) => {
    expect(readPreviewStackLevel(reply)).toEqual(expected);
  });
});

describe('painted sea', () => {
  it.each([
    ['overworld', 'minecraft:overworld', { level: 63, fluid: 'water', floodsCaves: false }, 'level:-64:63:water:dry'],
    ['nether', 'minecraft:the_nether', { level: 32, fluid: 'lava', floodsCaves: true }, 'level:0:32:lava:flooded'],
    ['end', 'minecraft:the_end', { level: 0, fluid: 'none', floodsCaves: false }, 'level:0:0:none:dry'],
  ])('of the %s', (_name, dimension, sea, key) => {
    expect(paintedSea(expectedStackLevel(dimension))).toEqual(sea);
    expect(stackLevelPaintKey(expectedStackLevel(dimension))).toBe(key);
  });

  it.each([
    ['water below its level', 'minecraft:overworld', 62, true],
    ['water at its level', 'minecraft:overworld', 63, false],
    ['lava below its level', 'minecraft:the_nether', 31, true],
    ['air is no sea', 'minecraft:the_end', -1, false],
  ])('%s', (_name, dimension, height, below) => {
    expect(isBelowSea(paintedSea(expectedStackLevel(dimension)), height)).toBe(below);
  });
});

describe('mapHeightRange', () => {
  it.each([
    ['the overworld under any height limit', OVERWORLD_LEVEL, 512, { minY: -64, maxY: 320 }],
    ['the overworld under the lowest limit', OVERWORLD_LEVEL, 320, { minY: -64, maxY: 320 }],
    ['the nether', VANILLA_DIMENSION_LEVELS['minecraft:the_nether'], 320, { minY: 0, maxY: 128 }],
    ['a taller world cut at the limit', { minY: -64, maxY: 2032 }, 512, { minY: -64, maxY: 512 }],
    ['a limit that is not finite', { minY: 0, maxY: 128 }, Number.NaN, { minY: 0, maxY: 128 }],
  ])('%s', (_name, level, limit, range) => {
    expect(mapHeightRange(level, limit)).toEqual(range);
  });
});
