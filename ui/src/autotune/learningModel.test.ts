import { describe, expect, it } from 'vitest';
import type { LearningObservation } from './learningRecords';
import { buildLearningModels, learningContextKey, observationTargetShare, predictControlOutcome } from './learningModel';
import type { AutoTuneMetricVector } from './metricVector';
import type { NumericOverride } from './numericOverrides';

const GOAL = 'group:desert:80:1';
const metrics = { biomeShares: { 'minecraft:desert': 7 } } as unknown as AutoTuneMetricVector;
const left = (value: number): NumericOverride => ({ kind: 'noise', resource: 'a:temperature', pointer: '/firstOctave', value });
const right = (value: number): NumericOverride => ({ kind: 'density_function', resource: 'a:erosion', pointer: '/argument1', value });

let serial = 0;
function observation(controls: NumericOverride[], share: number, changes: Partial<LearningObservation> = {}): LearningObservation {
  serial += 1;
  return {
    observationId: `run:observation:${serial}`,
    runId: 'run',
    profileKey: 'learning:p',
    goalKey: GOAL,
    context: { seed: '1', scanRegion: { id: 'target-mix', label: 'T', centerX: 0, centerZ: 0, size: 1024, gridSize: 64 }, baselineFingerprint: 'f|[]', baselineOverrides: [] },
    phase: 'primary_exploration',
    controls,
    metrics,
    targetMix: { [GOAL]: share },
    objectiveScore: 0.5,
    terrainDrift: share / 10,
    dangerSignals: [],
    eligibleForLearning: true,
    measuredAt: '2026-01-01T00:00:00.000Z',
    ...changes,
  };
}

function curve(shares: Array<[number, number]>) {
  return buildLearningModels(shares.map(([value, share]) => observation([left(value)], share)), GOAL).controls[0]!;
}

describe('target share of an observation', () => {
  it.each<[string, Partial<LearningObservation>, string, number]>([
    ['the mix entry named by the goal key', { targetMix: { [GOAL]: 12, other: 3 } }, GOAL, 12],
    ['the share of a biome named by the goal key', { targetMix: { a: 1, b: 2 } }, 'minecraft:desert', 7],
    ['a lone finite mix value', { targetMix: { desert: 33, broken: Number.NaN } }, GOAL, 33],
    ['else the objective score in percent', { targetMix: { a: 1, b: 2 } }, GOAL, 50],
  ])('%s', (_name, changes, goalKey, share) => {
    expect(observationTargetShare(observation([], 0, changes), goalKey)).toBe(share);
  });
});

describe('control models', () => {
  it('averages repeated values into points, increasing, with confidence 0.15', () => {
    const model = curve([
      [0.2, 10],
      [0.2, 20],
      [0.4, 30],
    ]);
    expect(model).toEqual({
      controlKey: 'noise|a:temperature|/firstOctave',
      points: [
        { value: 0.2, meanTarget: 15, meanTerrainDrift: 1.5, samples: 2 },
        { value: 0.4, meanTarget: 30, meanTerrainDrift: 3, samples: 1 },
      ],
      direction: 'increasing',
      confidence: (3 / 8) * (2 / 5),
      effectiveIntervals: [{ min: 0.4, max: 0.4 }],
    });
  });

  it.each<[string, Array<[number, number]>, string, Array<{ min: number; max: number }>]>([
    ['10, 30, 20: non-monotonic, the 30 point alone effective', [[1, 10], [2, 30], [3, 20]], 'non_monotonic', [{ min: 2, max: 2 }]],
    ['25, 10, 30: one interval over the weaker middle', [[1, 25], [2, 10], [3, 30]], 'non_monotonic', [{ min: 1, max: 3 }]],
    ['30, 20, 10: decreasing', [[1, 30], [2, 20], [3, 10]], 'decreasing', [{ min: 1, max: 1 }]],
    ['flat steps are dropped', [[1, 10], [2, 10]], 'unknown', [{ min: 1, max: 2 }]],
    ['one point', [[1, 10]], 'unknown', [{ min: 1, max: 1 }]],
    ['rising with a flat step', [[1, 10], [2, 10], [3, 12]], 'increasing', [{ min: 1, max: 3 }]],
  ])('%s', (_name, shares, direction, intervals) => {
    const model = curve(shares);
    expect(model.direction).toBe(direction);
    expect(model.effectiveIntervals).toEqual(intervals);
  });

  it('ignores observations with danger signals, without metrics, not eligible or of another goal', () => {
    const clean = [observation([left(1)], 10), observation([left(2)], 20)];
    const noisy = [
      observation([left(3)], 90, { dangerSignals: ['ocean collapse'] }),
      observation([left(3)], 90, { metrics: null }),
      observation([left(3)], 90, { eligibleForLearning: false }),
      observation([left(3)], 90, { goalKey: 'group:swamp:10:1' }),
    ];
    expect(buildLearningModels([...clean, ...noisy], GOAL)).toEqual(buildLearningModels(clean, GOAL));
  });

  it('never mixes contexts: the context with most distinct values makes the curve', () => {
    const seed2 = (o: LearningObservation): LearningObservation => ({ ...o, context: { ...o.context, seed: '2' } });
    const models = buildLearningModels(
      [observation([left(1)], 10), observation([left(1)], 12), seed2(observation([left(1)], 50)), seed2(observation([left(2)], 60))],
      GOAL,
    );
    expect(models.controls[0]!.points.map((p) => p.value)).toEqual([1, 2]);
    expect(models.controls[0]!.points[0]!.meanTarget).toBe(50);
  });

  it('orders models by control key and skips combinations', () => {
    const models = buildLearningModels([observation([right(1)], 1), observation([left(1)], 1), observation([left(1), right(1)], 1)], GOAL);
    expect(models.controls.map((m) => m.controlKey)).toEqual(['density_function|a:erosion|/argument1', 'noise|a:temperature|/firstOctave']);
  });
});

describe('interactions', () => {
  it.each<[string, LearningObservation[], object[]]>([
    [
      'pair 50 over singles 20 and 20 without baseline: synergistic',
      [observation([left(1)], 20), observation([right(2)], 20), observation([left(1), right(2)], 50)],
      [{ classification: 'synergistic', marginalGain: 10, samples: 1 }],
    ],
    [
      'pair 21 over singles 20 and 20: antagonistic',
      [observation([left(1)], 20), observation([right(2)], 20), observation([left(1), right(2)], 21)],
      [{ classification: 'antagonistic', marginalGain: -19, samples: 1 }],
    ],
    [
      'a baseline of 19 makes pair 20.5 redundant',
      [observation([], 19), observation([left(1)], 20), observation([right(2)], 20), observation([left(1), right(2)], 20.5)],
      [{ classification: 'redundant', marginalGain: -0.5, samples: 1 }],
    ],
    [
      'a baseline of 19 leaves pair 21 unknown (redundant gain 1)',
      [observation([], 19), observation([left(1)], 20), observation([right(2)], 20), observation([left(1), right(2)], 21)],
      [{ classification: 'unknown', marginalGain: 0, samples: 1 }],
    ],
    [
      'a pair whose singles were measured under another seed',
      [
        { ...observation([left(1)], 20), context: { ...observation([], 0).context, seed: '9' } },
        { ...observation([right(2)], 20), context: { ...observation([], 0).context, seed: '9' } },
        observation([left(1), right(2)], 50),
      ],
      [],
    ],
    [
      'a pair whose singles tested other values',
      [observation([left(1)], 20), observation([right(3)], 20), observation([left(1), right(2)], 50)],
      [],
    ],
  ])('%s', (_name, observations, expected) => {
    expect(buildLearningModels(observations, GOAL).interactions).toMatchObject(expected);
  });

  it('names the two controls in order and averages over records', () => {
    const observations = [
      observation([left(1)], 20),
      observation([right(2)], 20),
      observation([right(2), left(1)], 50),
      observation([left(1), right(2)], 44),
    ];
    expect(buildLearningModels(observations, GOAL).interactions).toEqual([
      {
        leftControlKey: 'density_function|a:erosion|/argument1',
        rightControlKey: 'noise|a:temperature|/firstOctave',
        classification: 'synergistic',
        marginalGain: 7,
        samples: 2,
      },
    ]);
  });

  it('keys a context by profile, goal, baseline, seed, region and base overrides', () => {
    const base = observation([], 0);
    const keys = new Set(
      [
        base,
        { ...base, profileKey: 'learning:q' },
        { ...base, context: { ...base.context, seed: '2' } },
        { ...base, context: { ...base.context, baselineFingerprint: 'g|[]' } },
        { ...base, context: { ...base.context, scanRegion: { ...base.context.scanRegion, size: 512 } } },
        { ...base, context: { ...base.context, baselineOverrides: [left(1)] } },
      ].map(learningContextKey),
    );
    expect(keys.size).toBe(6);
  });
});

describe('prediction', () => {
  const model = curve([
    [0, 10],
    [1, 30],
    [1, 30],
    [2, 20],
  ]);
  it.each([
    [-1, { target: 10, terrainDrift: 1, confidence: model.confidence / 2 }],
    [0, { target: 10, terrainDrift: 1, confidence: model.confidence / 2 }],
    [0.5, { target: 20, terrainDrift: 2, confidence: model.confidence }],
    [1, { target: 30, terrainDrift: 3, confidence: model.confidence }],
    [1.5, { target: 25, terrainDrift: 2.5, confidence: model.confidence }],
    [3, { target: 20, terrainDrift: 2, confidence: model.confidence / 2 }],
  ])('at %s', (value, expected) => {
    const predicted = predictControlOutcome(model, value)!;
    expect(predicted.target).toBeCloseTo(expected.target, 12);
    expect(predicted.terrainDrift).toBeCloseTo(expected.terrainDrift, 12);
    expect(predicted.confidence).toBe(expected.confidence);
  });

  it('has no prediction without points', () => {
    expect(predictControlOutcome({ controlKey: 'k', points: [], direction: 'unknown', confidence: 0, effectiveIntervals: [] }, 1)).toBeNull();
  });
});
