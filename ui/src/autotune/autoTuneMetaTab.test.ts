import { describe, expect, it } from 'vitest';
import { appliedOverrideRows, lastTunerRun, overrideOrigin, safetyEvidence, tunerHistoryRows } from './autoTuneMetaTab';
import type { NumericOverride } from './numericOverrides';
import type { TargetMixTuneCandidate, TargetMixTuneReport } from './targetMixReport';

const BAND: NumericOverride = { kind: 'biome_source', pointer: '/biomes/0/parameters/temperature/0', value: 0.35 };
const TEMPERATURE: NumericOverride = { kind: 'density_function', resource: 'still_life:temperature', pointer: '/argument1', value: 0.725 };

function candidate(score: number, overrides: NumericOverride[]): TargetMixTuneCandidate {
  return { rank: 1, overrides, score, biomeShiftL1: 0, achievedMix: {}, explanations: [], dangerSignals: [], rejected: false };
}

function report(fields: Partial<TargetMixTuneReport>): TargetMixTuneReport {
  return {
    status: 'completed',
    baseline: { score: 0.214, mix: {} },
    evaluations: 12,
    controlsUsed: [{ resourceKey: 'density_function:still_life:temperature', settingKey: 'argument1', safety: 'safe' }],
    candidates: [candidate(0.736, [TEMPERATURE, BAND])],
    warnings: ['Evaluation budget (12) reached.'],
    learning: {
      profileKey: 'p',
      reusedSamples: 3,
      newSamples: 11,
      learnedControls: 2,
      learnedInteractions: 1,
      phaseStops: ['prior/primary 6', 'adaptive 2/3', 'interaction 1/2', 'final validation 1/1'],
      exclusions: ['minecraft:overworld/erosion: source not selected'],
    },
    ...fields,
  } as TargetMixTuneReport;
}

describe('the last tuner run card', () => {
  it.each<[string, TargetMixTuneReport | undefined, ReturnType<typeof lastTunerRun>]>([
    ['before any run', undefined, { status: '--', baselineScore: '--', bestCandidate: '--', evaluations: 0, controlsUsed: 0, learningSamples: '0 + 0' }],
    [
      'after a finished learning run',
      report({}),
      { status: 'Complete', baselineScore: '21%', bestCandidate: '74%, 2 overrides', evaluations: 12, controlsUsed: 1, learningSamples: '3 + 11' },
    ],
    [
      'after a cancelled run without candidates or learning block',
      report({ status: 'cancelled', candidates: [], evaluations: 2, controlsUsed: [], learning: undefined }),
      { status: 'Cancelled', baselineScore: '21%', bestCandidate: '--', evaluations: 2, controlsUsed: 0, learningSamples: '0 + 0' },
    ],
  ])('%s', (_name, last, view) => {
    expect(lastTunerRun(last)).toEqual(view);
  });

  it('lists the run history with score, override count and the goals for hovering', () => {
    const history = [{ id: 'mix-2', timeLabel: '10:42:07', bestScore: 0.736, goalsText: 'desert 80%, swamp off', overrides: [TEMPERATURE, BAND] }];
    expect(tunerHistoryRows(history)).toEqual([{ id: 'mix-2', timeLabel: '10:42:07', score: '74%', overrides: '2 overrides', goals: 'desert 80%, swamp off' }]);
  });
});

describe('the safety contract evidence', () => {
  it('is empty before a run', () => {
    expect(safetyEvidence(undefined)).toEqual({ phaseStops: [], exclusions: [], warnings: [] });
  });

  it("shows the last report's phase stops, its exclusions and its warnings", () => {
    expect(safetyEvidence(report({}))).toEqual({
      phaseStops: ['prior/primary 6', 'adaptive 2/3', 'interaction 1/2', 'final validation 1/1'],
      exclusions: ['Excluded: minecraft:overworld/erosion: source not selected'],
      warnings: ['Evaluation budget (12) reached.'],
    });
  });
});

describe('applied overrides', () => {
  it.each<[NumericOverride, string]>([
    [BAND, 'climate band'],
    [{ kind: 'noise_settings', pointer: '/sea_level', value: 60 }, 'noise settings'],
    [TEMPERATURE, 'density_function:still_life:temperature'],
    [{ kind: 'noise', resource: 'minecraft:erosion', pointer: '/firstOctave', value: -8 }, 'noise:minecraft:erosion'],
  ])('%o comes from %s', (override, origin) => {
    expect(overrideOrigin(override)).toBe(origin);
  });

  it('one row per override with its origin, pointer and value', () => {
    expect(appliedOverrideRows([TEMPERATURE, BAND])).toEqual([
      { origin: 'density_function:still_life:temperature', pointer: '/argument1', value: '0.725' },
      { origin: 'climate band', pointer: '/biomes/0/parameters/temperature/0', value: '0.35' },
    ]);
  });
});
