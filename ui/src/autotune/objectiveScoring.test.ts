import { describe, expect, it } from 'vitest';
import { report } from '../testing/regionMetricsReport';
import { type AutoTuneMetricVector, createMetricVectorFromRegionMetrics } from './metricVector';
import {
  aggregateRegionScores,
  type AutoTuneObjective,
  belowLimitScore,
  evaluateRequiredFilters,
  scoreObjective,
  scoreObjectivesForVector,
  SPATIAL_APPROXIMATION_WARNING,
  SPAWN_ESTIMATE_WARNING,
  towardTargetScore,
} from './objectiveScoring';

function vectorWith(changes: (vector: AutoTuneMetricVector) => void = () => {}): AutoTuneMetricVector {
  const vector = createMetricVectorFromRegionMetrics(
    report({
      revision: 'r',
      biomeShares: {
        totalSamples: 100,
        top: [
          { id: 'minecraft:desert', samples: 35, percent: 35 },
          { id: 'minecraft:river', samples: 5, percent: 5 },
          { id: 'minecraft:stony_peaks', samples: 20, percent: 20 },
        ],
        other: { id: 'other', samples: 40, percent: 40 },
      },
      landOcean: { seaLevel: 63, landSamples: 70, oceanSamples: 30, landPercent: 70, oceanPercent: 30 },
      roughness: { gradientPairs: 1, meanAbsGradient: 1, maxAbsGradient: 3, localReliefCells: 1, meanLocalRelief: 12, maxLocalRelief: 20 },
      surface: { min: 50, max: 160, mean: 80, histogram: [{ min: 60, max: 100, samples: 10 }] },
      spatial: {
        basisSamples: 100,
        oceanPercent: 30,
        coastPercent: 5,
        lowlandPercent: 40,
        highlandPercent: 20,
        mountainPercent: 10,
        flatlandPercent: 25,
        flatlandAwayFromMountainsPercent: 15,
        riverBiomePercent: 3,
      },
    }),
  );
  changes(vector);
  return vector;
}

describe('score shapes', () => {
  it.each([
    ['toward-target(30, 15)', towardTargetScore(30, 15), 0.5],
    ['toward-target(0, 0)', towardTargetScore(0, 0), 1],
    ['toward-target(1, 0)', towardTargetScore(1, 0), 0],
    ['toward-target(5, 20)', towardTargetScore(5, 20), 0.25],
    ['below-limit(40, 30, 50)', belowLimitScore(40, 30, 50), 0.8],
    ['below-limit(30, 30, 50)', belowLimitScore(30, 30, 50), 1],
    ['below-limit(200, 30, 50) clamps', belowLimitScore(200, 30, 50), 0],
    ['below-limit(NaN, 30, 50) counts as 0', belowLimitScore(Number.NaN, 30, 50), 0],
  ])('%s', (_name, actual, expected) => {
    expect(actual).toBeCloseTo(expected, 12);
  });
});

describe('one objective', () => {
  const vector = vectorWith();
  it.each<[AutoTuneObjective, number, string]>([
    [{ kind: 'maximizeBiomeShare', weight: 1, biomeMatcher: 'DESERT', targetPercent: 20 }, 20 / 35, 'Biomes matching "DESERT" cover 35.0% (target 20.0%).'],
    [{ kind: 'maximizeBiomeShare', weight: 1, biomeMatcher: 'desert' }, 0.35, 'Biomes matching "desert" cover 35.0%.'],
    [{ kind: 'minimizeBiomeShare', weight: 1, biomeMatcher: 'river', maxPercent: 4 }, 0.8, 'Biomes matching "river" cover 5.0% (lower is better, max 4.0%).'],
    [{ kind: 'minimizeBiomeShare', weight: 1, biomeMatcher: 'river' }, 0.95, 'Biomes matching "river" cover 5.0% (lower is better).'],
    [{ kind: 'maximizeBiomeGroup', weight: 1, group: 'desert', targetPercent: 20, keepFloor: true }, 1, 'Biome group "desert" covers 35.0% (keep at least 20.0%).'],
    [{ kind: 'maximizeBiomeGroup', weight: 1, group: 'desert', targetPercent: 20 }, 20 / 35, 'Biome group "desert" covers 35.0% (target 20.0%).'],
    [{ kind: 'maximizeBiomeGroup', weight: 1, group: 'volcanic', targetPercent: 0 }, 0, 'Biome group "volcanic" covers 0.0% (target 0.0%).'],
    [{ kind: 'minimizeBiomeGroup', weight: 1, group: 'desert', maxPercent: 0 }, 0, 'Biome group "desert" covers 35.0% (lower is better, max 0.0%).'],
    [{ kind: 'maximizeExactBiome', weight: 1, biomeId: 'minecraft:river', targetPercent: 10 }, 0.5, 'Exact biome "minecraft:river" covers 5.0% (target 10.0%).'],
    [{ kind: 'maximizeExactBiome', weight: 1, biomeId: 'minecraft:jungle', targetPercent: 0 }, 0, 'Exact biome "minecraft:jungle" covers 0.0% (target 0.0%).'],
    [{ kind: 'minimizeExactBiome', weight: 1, biomeId: 'minecraft:jungle' }, 1, 'Exact biome "minecraft:jungle" covers 0.0% (lower is better).'],
    [{ kind: 'minLandPercent', weight: 1, minPercent: 80 }, 70 / 80, 'Land coverage 70.0% against minimum 80.0%.'],
    [{ kind: 'maxOceanPercent', weight: 1, maxPercent: 20 }, 0.5, 'Ocean coverage 30.0% against maximum 20.0%.'],
    [{ kind: 'mountainCoverage', weight: 1 }, 20 / 25, 'Mountain-group biomes cover 20.0% (target 25.0%, biome-token proxy).'],
    [{ kind: 'riverCoverage', weight: 1, targetPercent: 10 }, 0.5, 'River-group biomes cover 5.0% (target 10.0%, biome-token proxy).'],
    [{ kind: 'flatlandAwayFromMountains', weight: 1 }, 0.5, 'Flatland away from mountains covers 15.0% (target 30.0%, spatial metric).'],
    [{ kind: 'maximizeSpatialShare', weight: 1, bucket: 'lowland', targetPercent: 80 }, 0.5, 'Terrain bucket "lowland" covers 40.0% (target 80.0%).'],
    [{ kind: 'minimizeSpatialShare', weight: 1, bucket: 'mountain', maxPercent: 5 }, 0, 'Terrain bucket "mountain" covers 10.0% (lower is better, max 5.0%).'],
    [{ kind: 'customMetric', weight: 1, metricKey: 'surface.p90AboveSea', target: 30 }, 0.9, 'Metric "surface.p90AboveSea" = 33.000 against target 30.'],
    [{ kind: 'customMetric', weight: 1, metricKey: 'surface.nothing', target: 1.5 }, 0, 'Metric "surface.nothing" is unavailable in this metric vector.'],
    // land 70/70, ocean below 30, no failures or clipping, relief at its limit: every part full.
    [{ kind: 'spawnSafety', weight: 1 }, 1, 'Good: land coverage 70.0% near estimated spawn, ocean 30.0%, failed surfaces 0.0%.'],
    [{ kind: 'flatBuildableSpawn', weight: 1 }, 0.4 + 0.35 * 0.625 + 0.25, 'Flat buildable spawn score 0.87 (mean gradient 1.00, mean local relief 12.0, land 70.0%).'],
  ])('$kind: %#', (objective, score, explanation) => {
    const scored = scoreObjective(objective, vector);
    expect(scored.score).toBeCloseTo(score, 12);
    expect(scored.explanation).toBe(explanation);
  });

  it('rates spawn safety by quality words and always warns that spawn is estimated', () => {
    const mixed = vectorWith((v) => {
      v.landOcean.landPercent = 35;
      v.landOcean.oceanPercent = 65;
    });
    const bad = vectorWith((v) => {
      v.landOcean.landPercent = 0;
      v.landOcean.oceanPercent = 100;
      v.surface.failedSurfacePercent = 20;
      v.surface.clippedLowPercent = 10;
      v.roughness.meanLocalRelief = 100;
    });
    const objective: AutoTuneObjective = { kind: 'spawnSafety', weight: 1 };
    // 0.35 × 0.5 + 0.3 × 0.3 + 0.15 + 0.1 + 0.1 = 0.615
    expect(scoreObjective(objective, mixed).explanation).toMatch(/^Mixed: /);
    expect(scoreObjective(objective, bad).explanation).toMatch(/^Bad: /);
    expect(scoreObjective(objective, bad).warnings).toEqual([SPAWN_ESTIMATE_WARNING]);
  });

  it('writes n/a for missing roughness and approximates flatland without spatial data', () => {
    const vector = vectorWith((v) => {
      v.roughness.meanAbsGradient = null;
      v.roughness.meanLocalRelief = null;
      delete v.spatial;
    });
    const flat = scoreObjective({ kind: 'flatBuildableSpawn', weight: 1 }, vector);
    expect(flat.explanation).toBe('Flat buildable spawn score 0.63 (mean gradient n/a, mean local relief n/a, land 70.0%).');
    const away = scoreObjective({ kind: 'flatlandAwayFromMountains', weight: 1 }, vector);
    expect(away.score).toBeCloseTo(0.7 * 0.5 + 0.3 * 0.8, 12);
    expect(away.explanation).toBe('Flatland-away-from-mountains approximated from roughness (mean relief n/a) and mountain share 20.0%.');
    expect(away.warnings).toEqual([SPATIAL_APPROXIMATION_WARNING]);
  });

  it('scores a bucket objective 0 with the approximation warning when the report had no buckets', () => {
    const vector = createMetricVectorFromRegionMetrics(report({ revision: 'r' }));
    for (const kind of ['maximizeSpatialShare', 'minimizeSpatialShare'] as const) {
      const scored = scoreObjective({ kind, weight: 1, bucket: 'flatland', targetPercent: 10 } as AutoTuneObjective, vector);
      expect(scored.score).toBe(0);
      expect(scored.explanation).toBe('Terrain bucket "flatland" is unavailable; the native scan did not report spatial metrics.');
      expect(scored.warnings).toEqual([SPATIAL_APPROXIMATION_WARNING]);
    }
  });

  it('warns when a custom metric is missing', () => {
    expect(scoreObjective({ kind: 'customMetric', weight: 1, metricKey: 'x.y', target: 0 }, vectorWith()).warnings).toEqual([
      'customMetric objective could not resolve metric "x.y".',
    ]);
  });
});

describe('combining objectives', () => {
  const vector = vectorWith();
  const half: AutoTuneObjective = { kind: 'riverCoverage', weight: 3, targetPercent: 10 }; // 0.5
  const full = (weight: number): AutoTuneObjective => ({ kind: 'minimizeExactBiome', weight, biomeId: 'minecraft:jungle' }); // 1

  it.each([
    ['weights 3 and 0', [half, full(0)], 0.5],
    ['weights 3 and 1', [half, full(1)], 2.5 / 4],
    ['a negative weight counts as 0', [half, full(-5)], 0.5],
    ['an emptied Weight field (NaN) counts as 0', [half, full(Number.NaN)], 0.5],
    ['an infinite weight counts as 0', [half, full(Number.POSITIVE_INFINITY)], 0.5],
    ['no weight at all', [full(0)], 0],
    ['no objectives', [], 0],
  ])('%s', (_name, objectives, expected) => {
    const scored = scoreObjectivesForVector(objectives, vector);
    expect(scored.score).toBeCloseTo(expected, 12);
    for (const one of scored.objectiveScores) expect(Number.isFinite(one.weightedScore)).toBe(true);
  });

  it('lists explanations in objective order and warnings once each, first seen first', () => {
    const noSpatial = vectorWith((v) => delete v.spatial);
    const scored = scoreObjectivesForVector(
      [
        { kind: 'maximizeSpatialShare', weight: 1, bucket: 'coast' },
        { kind: 'spawnSafety', weight: 1 },
        { kind: 'minimizeSpatialShare', weight: 1, bucket: 'ocean' },
      ],
      noSpatial,
    );
    expect(scored.explanations).toHaveLength(3);
    expect(scored.explanations[1]).toMatch(/^Good: /);
    expect(scored.warnings).toEqual([SPATIAL_APPROXIMATION_WARNING, SPAWN_ESTIMATE_WARNING]);
  });

  it('scores an empty scan and one with nulls for numbers finitely, without NaN in any text', () => {
    const holes = JSON.parse(JSON.stringify(report({ revision: 'r' }), (_k, value: unknown) => (typeof value === 'number' ? null : value)));
    const empty = report({
      revision: 'r',
      samples: { total: 0, finiteSurface: 0, failedSurface: 0, clippedLow: 0, clippedHigh: 0 },
      biomeShares: { totalSamples: 0, top: [], other: { id: 'other', samples: 0, percent: 0 } },
      surface: { min: null, max: null, mean: null, histogram: [] },
      roughness: { gradientPairs: 0, meanAbsGradient: null, maxAbsGradient: null, localReliefCells: 0, meanLocalRelief: null, maxLocalRelief: null },
    });
    const every: AutoTuneObjective[] = [
      { kind: 'maximizeBiomeShare', weight: 1, biomeMatcher: 'x', targetPercent: 5 },
      { kind: 'minimizeBiomeShare', weight: 1, biomeMatcher: 'x', maxPercent: 5 },
      { kind: 'maximizeBiomeGroup', weight: 1, group: 'swamp' },
      { kind: 'minimizeBiomeGroup', weight: 1, group: 'swamp' },
      { kind: 'maximizeExactBiome', weight: 1, biomeId: 'a:b' },
      { kind: 'minimizeExactBiome', weight: 1, biomeId: 'a:b' },
      { kind: 'minLandPercent', weight: 1, minPercent: 50 },
      { kind: 'maxOceanPercent', weight: 1, maxPercent: 50 },
      { kind: 'spawnSafety', weight: 1 },
      { kind: 'flatBuildableSpawn', weight: 1 },
      { kind: 'mountainCoverage', weight: 1 },
      { kind: 'riverCoverage', weight: 1 },
      { kind: 'flatlandAwayFromMountains', weight: 1 },
      { kind: 'maximizeSpatialShare', weight: 1, bucket: 'ocean' },
      { kind: 'minimizeSpatialShare', weight: 1, bucket: 'ocean' },
      { kind: 'customMetric', weight: 1, metricKey: 'surface.p90AboveSea', target: 10 },
    ];
    for (const input of [holes, empty]) {
      const scored = scoreObjectivesForVector(every, createMetricVectorFromRegionMetrics(input));
      expect(scored.score).toBeGreaterThanOrEqual(0);
      expect(scored.score).toBeLessThanOrEqual(1);
      for (const one of scored.objectiveScores) {
        expect(one.score).toBeGreaterThanOrEqual(0);
        expect(one.score).toBeLessThanOrEqual(1);
      }
      expect(JSON.stringify(scored)).not.toMatch(/NaN|Infinity/);
    }
  });
});

describe('combining regions', () => {
  it.each([
    ['weights absent count 1', [{ score: 1 }, { score: 0 }], 0.5],
    ['weighted mean', [{ score: 1, weight: 3 }, { score: 0, weight: 1 }], 0.75],
    ['negative and NaN weights count 0', [{ score: 1, weight: -1 }, { score: 0.4, weight: Number.NaN }, { score: 0.2, weight: 1 }], 0.2],
    ['all weights 0', [{ score: 1, weight: 0 }], 0],
    ['a NaN score counts 0', [{ score: Number.NaN }, { score: 1 }], 0.5],
  ])('%s', (_name, regions, expected) => {
    expect(aggregateRegionScores(regions)).toBeCloseTo(expected, 12);
  });
});

describe('required filters', () => {
  const vectors = [0.5, 2].map((failed) => vectorWith((v) => (v.surface.failedSurfacePercent = failed)));

  it('fails once with the actual value in two decimals', () => {
    expect(evaluateRequiredFilters([{ metric: 'surface.failedSurfacePercent', op: 'lte', value: 1, reason: 'clean surfaces' }], vectors)).toEqual({
      passed: false,
      failures: ['Required filter failed: surface.failedSurfacePercent lte 1 (actual 2.00) — clean surfaces.'],
    });
  });

  it.each([
    ['lt holds', { metric: 'surface.failedSurfacePercent', op: 'lt', value: 3, reason: 'r' }, []],
    ['gt fails on the first vector', { metric: 'surface.failedSurfacePercent', op: 'gt', value: 1, reason: 'r' }, ['Required filter failed: surface.failedSurfacePercent gt 1 (actual 0.50) — r.']],
    ['gte holds', { metric: 'surface.failedSurfacePercent', op: 'gte', value: 0.5, reason: 'r' }, []],
    ['another word compares equality', { metric: 'surface.failedSurfacePercent', op: 'eq', value: 0.5, reason: 'r' }, ['Required filter failed: surface.failedSurfacePercent eq 0.5 (actual 2.00) — r.']],
    ['a missing metric', { metric: 'spatial.nothing', op: 'lt', value: 1, reason: 'why' }, ['Filter metric "spatial.nothing" is unavailable (why).']],
    ['a non-numeric value', { metric: 'landOcean.landPercent', op: 'lt', value: 'a' as unknown as number, reason: 'why' }, ['Filter on "landOcean.landPercent" uses non-numeric value; only numeric metrics are supported (why).']],
  ])('%s', (_name, filter, failures) => {
    expect(evaluateRequiredFilters([filter], vectors)).toEqual({ passed: failures.length === 0, failures });
  });

  it('passes with no filters or no vectors', () => {
    expect(evaluateRequiredFilters([], vectors).passed).toBe(true);
    expect(evaluateRequiredFilters([{ metric: 'x', op: 'lt', value: 1, reason: 'r' }], []).passed).toBe(true);
  });
});
