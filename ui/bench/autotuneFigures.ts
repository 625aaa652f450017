// The AutoTune core figures: one candidate of 3,000 numeric overrides built from a generated stack
// of about 5 MB (one deep copy, then in-place writes), and one region report turned into a scored
// metric vector. Bundled and run by autotune-bench.mjs; each figure is the median of runs.
import { createMetricVectorFromRegionMetrics } from '../src/autotune/metricVector';
import { type NumericOverride, clonePreviewStackWithNumericOverrides } from '../src/autotune/numericOverrides';
import { type AutoTuneObjective, scoreObjectivesForVector } from '../src/autotune/objectiveScoring';
import { tuningTestStack } from '../src/testing/testStacks';
import type { RegionMetricsResponse } from '../src/render/regionMetrics.generated';
import { type Timing, timed } from './benchTiming';

export const OVERRIDE_COUNT = 3000;

/** 3,000 density functions of about 1.7 kB each, as a large modpack's stack carries them. */
function largeStack() {
  const densityFunctions: Record<string, unknown> = {};
  for (let i = 0; i < OVERRIDE_COUNT; i++) {
    const points = Array.from({ length: 20 }, (_, k) => ({ location: -1 + k * 0.1 + i * 1e-6, derivative: 0.01 * k, value: Math.sin(i + k) }));
    densityFunctions[`bulk:f${i}`] = {
      type: 'minecraft:add',
      argument1: { type: 'minecraft:noise', noise: 'minecraft:erosion', xz_scale: 0.25 + i * 1e-5, y_scale: 0 },
      argument2: { type: 'minecraft:spline', spline: { coordinate: 'minecraft:overworld/continents', points } },
    };
  }
  return tuningTestStack({ densityFunctions });
}

/** The JSON round trip alone, which every candidate makes once: what the overrides add is the rest. */
export function deepCopyMs(runs = 9): Timing {
  const stack = largeStack();
  let sink = 0;
  const timing = timed(runs, () => {
    sink += Object.keys((JSON.parse(JSON.stringify(stack)) as typeof stack).densityFunctions).length;
  });
  if (sink < 0) throw new Error('unreachable');
  return timing;
}

export function candidateStackMs(runs = 9): Timing & { stackBytes: number } {
  const stack = largeStack();
  const overrides: NumericOverride[] = Array.from({ length: OVERRIDE_COUNT }, (_, i) => ({
    kind: 'density_function',
    resource: `bulk:f${i}`,
    pointer: `/argument2/spline/points/${i % 20}/value`,
    value: i * 1e-3,
  }));
  let sink = 0;
  const timing = timed(runs, () => {
    const candidate = clonePreviewStackWithNumericOverrides(stack, overrides);
    sink += Object.keys(candidate.densityFunctions).length;
  });
  if (sink < 0) throw new Error('unreachable');
  return { ...timing, stackBytes: JSON.stringify(stack).length };
}

function report(): RegionMetricsResponse {
  const ids = ['plains', 'forest', 'desert', 'badlands', 'jungle', 'mangrove_swamp', 'river', 'ocean', 'deep_ocean', 'taiga', 'snowy_slopes', 'stony_peaks', 'savanna', 'beach', 'swamp', 'meadow'];
  return {
    schema: 'veyra-relief-lab.region-metrics.v1',
    revision: 'autotune-seed:bench:0',
    bounds: { minBlockX: -512, minBlockZ: -512, maxBlockX: 512, maxBlockZ: 512 },
    gridSize: 64,
    sampleStepBlocksX: 16,
    sampleStepBlocksZ: 16,
    samples: { total: 4096, finiteSurface: 4090, failedSurface: 6, clippedLow: 3, clippedHigh: 1 },
    biomeShares: {
      totalSamples: 4096,
      top: ids.map((id, i) => ({ id: `minecraft:${id}`, samples: 200 - i, percent: (200 - i) / 40.96 })),
      other: { id: 'other', samples: 1016, percent: 1016 / 40.96 },
    },
    surface: {
      min: -40,
      max: 210,
      mean: 71.5,
      histogram: Array.from({ length: 64 }, (_, i) => ({ min: -40 + i * 4, max: -36 + i * 4, samples: 64 })),
    },
    landOcean: { seaLevel: 63, landSamples: 2900, oceanSamples: 1196, landPercent: 70.8, oceanPercent: 29.2 },
    terrain: { finite: 4096, openOrNegative: 1500, solidOrPositive: 2596, mean: 0.12 },
    roughness: { gradientPairs: 8000, meanAbsGradient: 1.2, maxAbsGradient: 30, localReliefCells: 3900, meanLocalRelief: 9.5, maxLocalRelief: 80 },
    spatial: {
      basisSamples: 4096,
      oceanPercent: 29.2,
      coastPercent: 6,
      lowlandPercent: 50,
      highlandPercent: 15,
      mountainPercent: 6,
      flatlandPercent: 33,
      flatlandAwayFromMountainsPercent: 25,
      riverBiomePercent: 4,
    },
  };
}

const OBJECTIVES: AutoTuneObjective[] = [
  { kind: 'maximizeBiomeGroup', weight: 2, group: 'desert', targetPercent: 20 },
  { kind: 'minimizeBiomeShare', weight: 1, biomeMatcher: 'ocean', maxPercent: 10 },
  { kind: 'maximizeExactBiome', weight: 1, biomeId: 'minecraft:jungle', targetPercent: 5, keepFloor: true },
  { kind: 'spawnSafety', weight: 1 },
  { kind: 'flatBuildableSpawn', weight: 1 },
  { kind: 'flatlandAwayFromMountains', weight: 1 },
  { kind: 'maximizeSpatialShare', weight: 1, bucket: 'lowland', targetPercent: 40 },
  { kind: 'customMetric', weight: 1, metricKey: 'surface.p90AboveSea', target: 80 },
];

export function scoredVectorMs(runs = 201): Timing {
  const input = report();
  let sink = 0;
  const timing = timed(runs, () => {
    sink += scoreObjectivesForVector(OBJECTIVES, createMetricVectorFromRegionMetrics(input)).score;
  });
  if (Number.isNaN(sink)) throw new Error('unreachable');
  return timing;
}
