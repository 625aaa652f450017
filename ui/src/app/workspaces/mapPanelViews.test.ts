import { describe, expect, it } from 'vitest';
import { dimensionOptions, mapPanelNote, mapTargetJsonLine, randomSeedText, viewportDiagnosticsRows } from './mapPanelViews';

function halves(...values: number[]) {
  let i = 0;
  return () => values[i++]!;
}

describe('random seed', () => {
  it.each([
    [[0, 0], '0'],
    [[0xffffffff, 0xffffffff], '-1'],
    [[0x80000000, 0], '-9223372036854775808'],
    [[0x7fffffff, 0xffffffff], '9223372036854775807'],
    // Beyond 2^53 every digit is kept: a Number would round this to ...993 -> ...992.
    [[0x00200000, 0x00000001], '9007199254740993'],
    [[0xffdfffff, 0xffffffff], '-9007199254740993'],
  ])('halves %j give %s', (values, seed) => {
    expect(randomSeedText(halves(...values))).toBe(seed);
  });
});

describe('Terrain/Map panel', () => {
  it('names the sampling of the applied view mode', () => {
    expect([mapPanelNote('surface'), mapPanelNote('cave-full')]).toEqual(['Surface preview active', 'Native cave sampling active']);
  });

  it('lists the session dimension, the vanilla ones and those of the selected sources, sorted', () => {
    const sources = [
      { key: 'a', dimensions: ['zeta:sky', 'minecraft:overworld'] },
      { key: 'b', dimensions: ['alpha:deep'] },
    ];
    expect(dimensionOptions({ sessionDimension: 'mod:old', version: '1_21_1', previewSources: sources, selectedKeys: ['a'] })).toEqual([
      'minecraft:overworld', 'minecraft:the_end', 'minecraft:the_nether', 'mod:old', 'zeta:sky',
    ]);
    expect(dimensionOptions({ sessionDimension: 'minecraft:overworld', version: '1_21_1', previewSources: sources, selectedKeys: [] })).toContain('alpha:deep');
  });

  it('shows dashes before the first viewport snapshot and zeros in the JSON line', () => {
    const target = { seed: '-5', dimension: 'minecraft:overworld', mapViewMode: 'cave-layered' as const, yLevel: 12 };
    const rows = viewportDiagnosticsRows({ viewport: undefined, fingerprint: 'fp', revision: 'vrl-x:3', target });
    expect(rows.map((r) => r.value)).toEqual(['--', '--', '--', 'fp', 'vrl-x:3', 'cave-layered | minecraft:overworld | seed -5 | Y 12']);
    expect(mapTargetJsonLine(target, undefined)).toBe(
      '{"seed":"-5","dimension":"minecraft:overworld","mapViewMode":"cave-layered","yLevel":12,"centerQuartX":0,"centerQuartZ":0,"quartPerPixel":0}',
    );
  });

  it('rounds the viewport centre with halves towards positive infinity', () => {
    const viewport = {
      centerQuartX: -2.5, centerQuartZ: 10.5, quartPerPixel: 0.35, minQuartX: 0, minQuartZ: 0, maxQuartX: 1, maxQuartZ: 1,
      widthQuart: 1, heightQuart: 1, widthBlocks: 1791.6, heightBlocks: 1120.4,
    };
    const rows = viewportDiagnosticsRows({ viewport, fingerprint: 'fp', revision: 'r', target: { seed: '0', dimension: 'd', mapViewMode: 'surface', yLevel: 319 } });
    expect(rows.slice(0, 3).map((r) => r.value)).toEqual(['-2, 11 q', '1.40 blocks/px', '1792 x 1120 blocks']);
  });
});
