import { describe, expect, it } from 'vitest';
import type { TargetMixGoalRow, TerrainIntentRow } from './goalRows';
import { createMetricVectorFromRegionMetrics, type AutoTuneMetricVector } from './metricVector';
import { scoreObjective } from './objectiveScoring';
import { achievedMix, goalRowObjective, goalsText, resolveTerrainIntent, targetMixPresetPack } from './targetMixGoals';
import { report } from '../testing/regionMetricsReport';

function vector(fields: { desert?: number; mountain?: number; p90?: number | null }): AutoTuneMetricVector {
  const base = createMetricVectorFromRegionMetrics(
    report({
      revision: 'r',
      biomeShares: {
        totalSamples: 100,
        top: [
          { id: 'minecraft:desert', samples: fields.desert ?? 0, percent: fields.desert ?? 0 },
          { id: 'minecraft:mangrove_swamp', samples: 10, percent: 10 },
        ],
        other: { id: 'other', samples: 5, percent: 5 },
      },
    }),
  );
  return {
    ...base,
    surface: { ...base.surface, p90AboveSea: fields.p90 ?? null },
    spatial: { ocean: 10, coast: 0, lowland: 0, highland: 0, mountain: fields.mountain ?? 0, flatland: 0, flatlandAwayFromMountains: 0, riverBiome: 0 },
  };
}

describe('goal rows as objectives', () => {
  it.each<[string, TargetMixGoalRow, unknown]>([
    ['forbidden group', { matcher: 'desert', targetPercent: 50, forbid: true }, { kind: 'minimizeBiomeGroup', group: 'desert', maxPercent: 0, weight: 1 }],
    ['forbidden token', { matcher: 'mangrove', matcherKind: 'token', targetPercent: 5, forbid: true, weight: 2 }, { kind: 'minimizeBiomeShare', biomeMatcher: 'mangrove', maxPercent: 0, weight: 2 }],
    ['forbidden biome', { matcher: 'minecraft:desert', matcherKind: 'biome', targetPercent: 5, forbid: true }, { kind: 'minimizeExactBiome', biomeId: 'minecraft:desert', maxPercent: 0, weight: 1 }],
    ['forbidden bucket', { matcher: 'ocean', matcherKind: 'terrain', targetPercent: 5, forbid: true }, { kind: 'minimizeSpatialShare', bucket: 'ocean', maxPercent: 0, weight: 1 }],
    ['metric', { matcher: 'surface.p90AboveSea', matcherKind: 'metric', targetPercent: 40 }, { kind: 'customMetric', metricKey: 'surface.p90AboveSea', target: 40, weight: 1 }],
    ['guarded bucket', { matcher: 'mountain', matcherKind: 'terrain', targetPercent: 37.4, keep: true }, { kind: 'maximizeSpatialShare', bucket: 'mountain', targetPercent: 37.4, keepFloor: true, weight: 1 }],
    ['exact biome', { matcher: 'minecraft:desert', matcherKind: 'biome', targetPercent: 30 }, { kind: 'maximizeExactBiome', biomeId: 'minecraft:desert', targetPercent: 30, weight: 1 }],
    ['token', { matcher: 'swamp', matcherKind: 'token', targetPercent: 30, weight: 0.5 }, { kind: 'maximizeBiomeShare', biomeMatcher: 'swamp', targetPercent: 30, weight: 0.5 }],
    ['group', { matcher: 'desert', targetPercent: 80, weight: 3 }, { kind: 'maximizeBiomeGroup', group: 'desert', targetPercent: 80, weight: 3 }],
  ])('%s', (_name, row, objective) => {
    expect(goalRowObjective(row)).toEqual(objective);
  });

  it('a forbidden "desert" at 3 % scores below-limit(3, 0, 5) = 0.4', () => {
    const objective = goalRowObjective({ matcher: 'desert', targetPercent: 80, forbid: true });
    expect(scoreObjective(objective, vector({ desert: 3 })).score).toBeCloseTo(0.4, 12);
  });

  it('the achieved mix reads each kind where it lives; "other" and missing values count as nothing', () => {
    const rows: TargetMixGoalRow[] = [
      { matcher: 'desert', targetPercent: 30 },
      { matcher: 'swamp', matcherKind: 'token', targetPercent: 5 },
      { matcher: 'minecraft:jungle', matcherKind: 'biome', targetPercent: 5 },
      { matcher: 'mountain', matcherKind: 'terrain', targetPercent: 5 },
      { matcher: 'surface.p90AboveSea', matcherKind: 'metric', targetPercent: 30 },
      { matcher: 'tropical', targetPercent: 5 },
    ];
    expect(achievedMix(rows, vector({ desert: 12, mountain: 7 }))).toEqual({
      desert: 12,
      swamp: 10,
      'minecraft:jungle': 0,
      mountain: 7,
      'surface.p90AboveSea': 0,
      tropical: 10,
    });
  });
});

describe('terrain intents', () => {
  it.each<[string, TerrainIntentRow, Parameters<typeof vector>[0], TargetMixGoalRow, string]>([
    [
      'mountains, more, strong on 20 %',
      { property: 'mountains', direction: 'more', strength: 'strong' },
      { mountain: 20 },
      { matcher: 'mountain', matcherKind: 'terrain', targetPercent: 33, weight: 1 },
      'Intent "mountains more (strong)" resolved to mountain target 33.0% from the measured baseline.',
    ],
    [
      'peaks, less, slight on a p90 of 10',
      { property: 'peaks', direction: 'less', strength: 'slight', weight: 2 },
      { p90: 10 },
      { matcher: 'surface.p90AboveSea', matcherKind: 'metric', targetPercent: 0, weight: 2 },
      'Intent "peaks less (slight)" resolved to surface.p90AboveSea target 0 blocks from the measured baseline.',
    ],
    [
      'peaks, more, moderate without a p90',
      { property: 'peaks', direction: 'more' },
      { p90: null },
      { matcher: 'surface.p90AboveSea', matcherKind: 'metric', targetPercent: 16, weight: 1 },
      'Intent "peaks more (moderate)" resolved to surface.p90AboveSea target 16 blocks from the measured baseline.',
    ],
    [
      'mountains, more, on 80 % stops at 95',
      { property: 'mountains', direction: 'more', strength: 'strong' },
      { mountain: 80 },
      { matcher: 'mountain', matcherKind: 'terrain', targetPercent: 95, weight: 1 },
      'Intent "mountains more (strong)" resolved to mountain target 95.0% from the measured baseline.',
    ],
  ])('%s', (_name, intent, baseline, row, warning) => {
    const resolved = resolveTerrainIntent(intent, vector(baseline));
    expect(resolved.row).toEqual(row);
    expect(resolved.warning).toBe(warning);
  });
});

describe('preset pack of a configuration', () => {
  const goals: TargetMixGoalRow[] = [
    { matcher: 'desert', targetPercent: 30 },
    { matcher: 'swamp', targetPercent: 5, forbid: true },
  ];

  it('keeps only density function and noise overrides, with an empty resource where none is named', () => {
    const pack = targetMixPresetPack({
      overrides: [
        { kind: 'biome_source', pointer: '/biomes/0/parameters/offset', value: 0.5 },
        { kind: 'density_function', resource: 'still_life:temperature', pointer: '/argument1', value: 0.7 },
      ],
      goals,
      jobId: 'mix-1',
      generatedAt: 't',
      sourceStackFingerprint: 'fp',
    });
    expect(goalsText(goals)).toBe('desert 30%, swamp off');
    expect(pack).toMatchObject({
      schema: 'veyra-relief-lab-next.presets.v1',
      version: 1,
      groups: ['AutoTune'],
      note: 'Target-Mix Tuner result for: desert 30%, swamp off. Review before applying; tuning stays an explicit user action.',
      presets: [
        {
          id: 'autotune-target-mix-mix-1',
          name: 'Target mix: desert 30%, swamp off',
          overrides: [{ kind: 'density_function', resource: 'still_life:temperature', pointer: '/argument1', value: 0.7 }],
        },
      ],
    });
  });

  it('is none when only climate bands moved', () => {
    expect(
      targetMixPresetPack({ overrides: [{ kind: 'biome_source', pointer: '/x', value: 1 }], goals, jobId: 'j', generatedAt: 't', sourceStackFingerprint: 'fp' }),
    ).toBeNull();
  });
});
