import { describe, expect, it } from 'vitest';
import {
  DEFAULT_MINECRAFT_VERSION,
  MINECRAFT_VERSIONS,
  dimensionForVersion,
  minecraftVersionDefinition,
  minecraftVersionNumber,
  normalizeMinecraftVersion,
  vanillaDimensionsForVersion,
} from './minecraftVersion';

describe('Minecraft version table', () => {
  it('lists the twelve versions in order with their labels, archives and pack formats', () => {
    expect(MINECRAFT_VERSIONS.map((v) => [v.id, v.label, v.archive, v.packFormat])).toEqual([
      ['1_19', '1.19.x', 'vanilla_1_19.zip', 12],
      ['1_20', '1.20-1.20.1', 'vanilla_1_20.zip', 15],
      ['1_20_2', '1.20.2', 'vanilla_1_20_2.zip', 18],
      ['1_20_4', '1.20.3-1.20.4', 'vanilla_1_20_4.zip', 26],
      ['1_20_6', '1.20.5-1.20.6', 'vanilla_1_20_6.zip', 41],
      ['1_21_1', '1.21-1.21.1', 'vanilla_1_21.zip', 48],
      ['1_21_3', '1.21.2-1.21.3', 'vanilla_1_21_3.zip', 57],
      ['1_21_4', '1.21.4', 'vanilla_1_21_4.zip', 61],
      ['1_21_5', '1.21.5', 'vanilla_1_21_5.zip', 71],
      ['1_21_8', '1.21.6-1.21.8', 'vanilla_1_21_8.zip', 81],
      ['1_21_10', '1.21.9-1.21.10', 'vanilla_1_21_10.zip', 88],
      ['1_21_11', '1.21.11', 'vanilla_1_21_11.zip', 94],
    ]);
    expect(DEFAULT_MINECRAFT_VERSION).toBe('1_21_1');
  });

  it('names only 1_21_1 with an archive that does not follow its id', () => {
    expect(MINECRAFT_VERSIONS.filter((v) => v.archive !== `vanilla_${v.id}.zip`).map((v) => v.id)).toEqual(['1_21_1']);
  });

  it.each([
    ['1.21.1', '1_21_1'],
    [1211, '1_21_1'],
    ['', '1_21_1'],
    [null, '1_21_1'],
    ['1_20_6', '1_20_6'],
    ['1_21_11', '1_21_11'],
    [' 1_19', '1_21_1'],
  ])('normalizeMinecraftVersion(%j) gives %s', (input, expected) => {
    expect(normalizeMinecraftVersion(input)).toBe(expected);
  });

  it('writes version numbers with points and gives every version the three vanilla dimensions', () => {
    expect(minecraftVersionNumber('1_21_11')).toBe('1.21.11');
    const dims = ['minecraft:overworld', 'minecraft:the_nether', 'minecraft:the_end'];
    for (const v of MINECRAFT_VERSIONS) expect(vanillaDimensionsForVersion(v.id)).toEqual(dims);
    expect(minecraftVersionDefinition('1_20')).toMatchObject({ label: '1.20-1.20.1', packFormat: 15, dimensions: dims });
  });

  it('replaces a dimension the chosen version does not list by the overworld', () => {
    expect(dimensionForVersion('1_20', 'minecraft:the_end')).toBe('minecraft:the_end');
    expect(dimensionForVersion('1_20', 'lithosphere:deep')).toBe('minecraft:overworld');
  });
});
