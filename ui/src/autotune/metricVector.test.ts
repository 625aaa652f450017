import { describe, expect, it } from 'vitest';
import { report } from '../testing/regionMetricsReport';
import {
  biomeMatchesToken,
  classifyBiomeGroups,
  createMetricVectorFromRegionMetrics,
  getMetricValue,
  p90AboveSeaFromHistogram,
  sumBiomeShareMatching,
  TOKEN_CLASSIFICATION_WARNING,
} from './metricVector';
import { scanRegionMetricsRequest } from './scanRegion';

const spatial = {
  basisSamples: 4096,
  oceanPercent: 30,
  coastPercent: 5,
  lowlandPercent: 40,
  highlandPercent: 20,
  mountainPercent: 10,
  flatlandPercent: 25,
  flatlandAwayFromMountainsPercent: 12.5,
  riverBiomePercent: 3,
};

describe('metric vector', () => {
  // "mangrove" also holds the nordic and mountain token "grove": the table is a token estimate.
  it('keeps every top biome, sums groups by token and counts a mangrove for swamp and tropical', () => {
    const vector = createMetricVectorFromRegionMetrics(
      report({
        revision: 'r',
        biomeShares: {
          totalSamples: 100,
          top: [
            { id: 'minecraft:mangrove_swamp', samples: 10, percent: 10 },
            { id: 'minecraft:plains', samples: 60, percent: 60 },
            { id: 'minecraft:river', samples: 5, percent: 5 },
          ],
          other: { id: 'other', samples: 25, percent: 25 },
        },
      }),
    );
    expect(vector.biomeShares).toEqual({ 'minecraft:mangrove_swamp': 10, 'minecraft:plains': 60, 'minecraft:river': 5, other: 25 });
    expect(vector.biomeGroups).toEqual({ swamp: 10, tropical: 10, nordic: 10, river: 5, mountain: 10, ocean: 0, desert: 0, snow: 0 });
    expect(vector.warnings).toEqual([
      TOKEN_CLASSIFICATION_WARNING,
      '25.0% of biome samples fall outside the top list and were not group-classified.',
    ]);
  });

  it('reports no spatial part without buckets, and the buckets by name with them', () => {
    expect(createMetricVectorFromRegionMetrics(report({ revision: 'r' }))).not.toHaveProperty('spatial');
    expect(createMetricVectorFromRegionMetrics(report({ revision: 'r', spatial })).spatial).toEqual({
      ocean: 30,
      coast: 5,
      lowland: 40,
      highland: 20,
      mountain: 10,
      flatland: 25,
      flatlandAwayFromMountains: 12.5,
      riverBiome: 3,
    });
  });

  it('turns sample counts into percents of the total and warns about failed surfaces', () => {
    const vector = createMetricVectorFromRegionMetrics(
      report({
        revision: 'r',
        samples: { total: 200, finiteSurface: 190, failedSurface: 10, clippedLow: 4, clippedHigh: 2 },
        terrain: { finite: 50, openOrNegative: 20, solidOrPositive: 30, mean: 0.25 },
        surface: { min: 40, max: 100, mean: 70, histogram: [{ min: 60, max: 100, samples: 10 }] },
      }),
    );
    expect(vector.surface).toEqual({
      min: 40,
      max: 100,
      mean: 70,
      range: 60,
      clippedLowPercent: 2,
      clippedHighPercent: 1,
      failedSurfacePercent: 5,
      p90AboveSea: 33,
    });
    expect(vector.terrain).toEqual({ solidPercent: 60, openPercent: 40, mean: 0.25 });
    expect(vector.warnings).toContain('5.0% of surface samples failed to resolve.');
  });

  it('reads an empty scan and nulls in place of numbers as zeros and nulls, never NaN', () => {
    const holes = JSON.parse(
      JSON.stringify(report({ revision: 'r', spatial }), (_key, value: unknown) => (typeof value === 'number' ? null : value)),
    );
    const empty = report({
      revision: 'r',
      samples: { total: 0, finiteSurface: 0, failedSurface: 0, clippedLow: 0, clippedHigh: 0 },
      biomeShares: { totalSamples: 0, top: [], other: { id: 'other', samples: 0, percent: 0 } },
      surface: { min: null, max: null, mean: null, histogram: [] },
    });
    for (const input of [holes, empty]) {
      const vector = createMetricVectorFromRegionMetrics(input);
      expect(JSON.stringify(vector)).not.toMatch(/NaN|Infinity/);
      expect(vector.surface.p90AboveSea).toBeNull();
      expect(vector.surface.range).toBeNull();
      expect(vector.surface.failedSurfacePercent).toBe(0);
    }
  });
});

describe('biome matching', () => {
  it.each([
    ['minecraft:mangrove_swamp', 'swamp', true],
    ['minecraft:mangrove_swamp', 'MANGROVE', true],
    ['minecraft:plains', 'minecraft', false],
    ['plains', 'plain', true],
    ['terralith:a:desert_x', 'desert', true],
  ])('%s matches %s: %s', (id, token, expected) => {
    expect(biomeMatchesToken(id, token)).toBe(expected);
  });

  it('classifies into every group with a token, in table order', () => {
    expect(classifyBiomeGroups('minecraft:snowy_slopes')).toEqual(['nordic', 'mountain', 'snow']);
    expect(classifyBiomeGroups('minecraft:plains')).toEqual([]);
  });

  it('sums the matching shares, leaving "other" out', () => {
    expect(sumBiomeShareMatching({ biomeShares: { 'a:ocean': 10, 'a:deep_ocean': 5, other: 30, 'a:plains': 1 } }, 'o')).toBe(15);
  });
});

describe('p90 above sea', () => {
  it.each([
    ['one bin 60..100', [{ min: 60, max: 100, samples: 10 }], 63, 33],
    ['no samples', [{ min: 60, max: 100, samples: 0 }], 63, null],
    ['no bins', [], 63, null],
    ['the rank inside the second bin', [{ min: 0, max: 50, samples: 5 }, { min: 50, max: 150, samples: 5 }], 63, 50 + 100 * 0.8 - 63],
    ['below sea level', [{ min: 0, max: 10, samples: 4 }], 63, 0],
  ])('%s', (_name, histogram, seaLevel, expected) => {
    const p90 = p90AboveSeaFromHistogram(histogram, seaLevel);
    if (expected === null) expect(p90).toBeNull();
    else expect(p90).toBeCloseTo(expected, 9);
  });
});

describe('getMetricValue', () => {
  const vector = createMetricVectorFromRegionMetrics(report({ revision: 'r', spatial }));
  it.each([
    ['landOcean.landPercent', 78.1],
    ['biomeGroups.swamp', 0],
    ['spatial.flatlandAwayFromMountains', 12.5],
    ['surface.p90AboveSea', null],
    ['surface', null],
    ['surface.min.x', null],
    ['nothing.here', null],
    ['warnings.length', null],
  ])('%s', (key, expected) => {
    expect(getMetricValue(vector, key)).toBe(expected);
  });
});

describe('scan region request', () => {
  it('spans a 1024-block region with grid 64 as -512..512', () => {
    expect(
      scanRegionMetricsRequest('autotune-seed:j:0', { id: 'world', label: 'World', centerX: 0, centerZ: 0, size: 1024, gridSize: 64 }, { levelMinY: -64, levelMaxY: 320 }),
    ).toEqual({
      revision: 'autotune-seed:j:0',
      minBlockX: -512,
      minBlockZ: -512,
      maxBlockX: 512,
      maxBlockZ: 512,
      gridSize: 64,
      topN: 16,
      seaLevel: 63,
      levelMinY: -64,
      levelMaxY: 320,
    });
  });

  it('keeps at least one block each side and rounds outwards', () => {
    const request = scanRegionMetricsRequest('r', { id: 'x', label: 'x', centerX: 0.5, centerZ: -0.5, size: 1, gridSize: 8 });
    expect([request.minBlockX, request.maxBlockX, request.minBlockZ, request.maxBlockZ]).toEqual([-1, 2, -2, 1]);
  });
});
