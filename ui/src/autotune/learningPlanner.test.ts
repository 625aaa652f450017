import { describe, expect, it } from 'vitest';
import type { LearnedControlModel, LearningHint, LearningSourceIdentity } from './learningRecords';
import {
  canonicalOverrideKey,
  controlBounds,
  controlKeyOf,
  createLearningPlan,
  exclusionReason,
  expandBeam,
  openingValues,
  phaseBudgets,
  refineInterval,
  selectDiverseBeam,
  type LearningPlannerInput,
  type PlannedExperiment,
} from './learningPlanner';
import { discoveryEntry, erosionEntry, temperatureEntry } from '../testing/targetMixTesting';

const sources: LearningSourceIdentity[] = [
  { key: 'mod_jar:mods/still_life.jar', namespace: 'still_life', displayName: 'Still Life', version: '1', contentFingerprint: 'a' },
  { key: 'mod_jar:mods/lithosphere.jar', namespace: 'lithosphere', displayName: 'Lithosphere', version: '1', contentFingerprint: 'b' },
];

function input(fields: Partial<LearningPlannerInput>): LearningPlannerInput {
  return {
    profile: { sources },
    controls: [],
    knowledge: { controls: [] },
    hints: [],
    selectedSources: ['still_life', 'lithosphere', 'minecraft'],
    biomeOverhaulNamespaces: [],
    goals: [{ matcher: 'desert', targetPercent: 30 }],
    evaluationBudget: 30,
    granularityPercent: 50,
    ...fields,
  };
}

const model = (entry: ReturnType<typeof temperatureEntry>, meanTarget: number, value = entry.baselineValue): LearnedControlModel => ({
  controlKey: controlKeyOf(entry),
  points: [{ value, meanTarget, meanTerrainDrift: 0, samples: 1 }],
  direction: 'unknown',
  confidence: 0.5,
  effectiveIntervals: [],
});

const lithosphere = (name: string, impactScore: number) =>
  discoveryEntry({ resourceId: `lithosphere:${name}`, jsonPointer: '/argument1', settingKey: 'argument1', baselineValue: 1, sourceKey: 'mod_jar:mods/lithosphere.jar', impactScore });

describe('phase budgets', () => {
  it.each([
    [3, [0, 1, 0, 0, 2]],
    [30, [1, 10, 7, 7, 5]],
    [100, [5, 35, 25, 25, 10]],
    [0, [0, 0, 0, 0, 1]],
  ])('%d', (budget, split) => {
    expect(Object.values(phaseBudgets(budget))).toEqual(split);
  });
});

describe('bounds and opening values', () => {
  const entry = discoveryEntry({ resourceId: 'x:y', jsonPointer: '/a', settingKey: 'a', baselineValue: 1, testedValues: [0.5, 2] });

  it('tested values 0.5 and 2 around 1 open at 0.5 … 2', () => {
    const bounds = controlBounds(entry);
    expect(bounds).toEqual({ min: 0.5, max: 2 });
    expect(openingValues(entry, bounds)).toEqual([0.5, 0.875, 1, 1.25, 1.625, 2]);
  });

  it.each<[string, Parameters<typeof controlBounds>, { min: number; max: number }]>([
    ['a soft limit at the baseline is the upper bound', [{ ...entry, softcap: { max: 1, reason: 'r' } }], { min: 0.5, max: 1 }],
    ['no tested values: baseline ± 1', [{ ...entry, testedValues: [] }], { min: 0, max: 2 }],
    ['a soft limit that inverts the span falls back to baseline ± 1', [{ ...entry, softcap: { min: 3, reason: 'r' } }], { min: 0, max: 2 }],
    ['a hint widens the span, soft limits still win', [{ ...entry, softcap: { max: 1.5, reason: 'r' } }, { minValue: 0.1, maxValue: 4 }], { min: 0.1, max: 1.5 }],
  ])('%s', (_name, args, bounds) => {
    expect(controlBounds(...args)).toEqual(bounds);
  });

  it('more than nine candidates keep the required ones and spread the rest', () => {
    const learned: LearnedControlModel = { ...model(entry, 1), points: [0.6, 0.7, 0.8, 0.9].map((value) => ({ value, meanTarget: 1, meanTerrainDrift: 0, samples: 1 })) };
    const values = openingValues(entry, { min: 0.5, max: 2 }, learned, { minValue: 1.1, maxValue: 1.2 });
    expect(values).toHaveLength(9);
    for (const required of [0.5, 2, 1, 1.1, 1.2, 0.6, 0.7, 0.8, 0.9]) expect(values).toContain(required);
  });
});

describe('source policy', () => {
  it.each<[string, Parameters<typeof exclusionReason>, string | undefined]>([
    ['vanilla while an overhaul owns biomes', [erosionEntry(), { sources }, ['minecraft'], ['still_life']], 'internal Vanilla controls are disabled while biome overhaul still_life owns biome tuning'],
    ['vanilla without "minecraft" selected', [erosionEntry(), { sources }, ['still_life'], []], 'source minecraft was not selected'],
    ['a source the profile does not select', [temperatureEntry({ sourceKey: 'mod_jar:mods/other.jar' }), { sources }, ['still_life'], []], 'winning source mod_jar:mods/other.jar is not selected in this exact profile'],
    ['a source found after canonicalisation', [temperatureEntry({ sourceKey: 'mod_jar:mods\\still_life.jar' }), { sources }, ['still_life'], []], undefined],
    ['an unselected namespace', [temperatureEntry(), { sources }, ['lithosphere'], []], 'source still_life was not selected'],
    ['a dangerous control', [temperatureEntry({ safety: 'do_not_touch' }), { sources }, ['still_life'], []], 'control safety is do_not_touch'],
    ['minecraft resource without a source key under an overhaul', [discoveryEntry({ resourceId: 'minecraft:x', jsonPointer: '/a', settingKey: 'a', baselineValue: 0 }), { sources }, ['minecraft'], ['still_life']], 'minecraft controls are disabled while biome overhaul still_life owns biome tuning'],
  ])('%s', (_name, args, reason) => {
    expect(exclusionReason(...args)).toBe(reason);
  });
});

describe('ranking and the primary set', () => {
  it('a hinted control ranks above a stronger unhinted one; a productive learned curve above a hinted one', () => {
    const hinted = lithosphere('hinted', 0.1);
    const strong = lithosphere('strong', 0.9);
    const productive = lithosphere('productive', 0.05);
    const goals = [{ matcher: 'desert', targetPercent: 30 }];
    const hint: LearningHint = {
      hintId: 'h',
      profileKey: 'p',
      goalKey: 'group:desert:target',
      scope: { kind: 'resource_family', resourceId: 'lithosphere:hinted' },
      minValue: 0.5,
      maxValue: 0.8,
      confidence: 'operator',
      provenance: 'x',
    };
    const plan = createLearningPlan(
      input({ controls: [strong, hinted, productive], hints: [hint], goals, knowledge: { controls: [model(productive, 12)] }, selectedSources: ['lithosphere'] }),
    );
    expect(plan.primaryControls.map((entry) => entry.resourceId)).toEqual(['lithosphere:productive', 'lithosphere:hinted', 'lithosphere:strong']);
    expect(plan.hintIntervalsByControlKey[controlKeyOf(hinted)]).toEqual({ min: 0.5, max: 0.8 });
    // The productive control's learned point is validated first.
    expect(plan.initialExperiments[0]).toMatchObject({ experimentId: `primary:${controlKeyOf(productive)}:1`, phase: 'prior_validation', predictedTarget: 12, uncertainty: 0.75 });
    expect(plan.initialExperiments.find((e) => e.experimentId.includes('hinted'))?.rationale).toEqual(['operator interval 0.5..0.8', 'absolute exploration']);
  });

  it('the first selected source gets its best control into the primary set ahead of a stronger source', () => {
    const controls = [1, 2, 3, 4, 5].map((i) => lithosphere(`c${i}`, 0.9 - i / 100));
    const stillLife = temperatureEntry({ impactScore: 0.01, relevance: [] });
    const plan = createLearningPlan(input({ controls: [...controls, stillLife], selectedSources: ['still_life', 'lithosphere'], maxControls: 3 }));
    expect(plan.primaryControls.map((entry) => entry.resourceId)).toEqual(['still_life:temperature', 'lithosphere:c1', 'lithosphere:c2']);
    expect(plan.excludedControls).toEqual([]);
    expect(plan.initialExperiments).toHaveLength(10);
    expect(plan.initialExperiments[0]!.experimentId).toBe(`primary:${controlKeyOf(stillLife)}:0.2`);
  });
});

describe('refinement, canonical keys and the beam', () => {
  it.each([
    [0, 1, 0.2, [0.5]],
    [0, 0.1, 0.2, []],
    [1, 1, 0, []],
  ])('refineInterval(%d, %d, %d)', (min, max, resolution, expected) => {
    expect(refineInterval(min, max, resolution)).toEqual(expected);
  });

  const a = { kind: 'density_function' as const, resource: 'x:a', pointer: '/v', value: 1 };
  const b = { kind: 'biome_source' as const, pointer: '/biomes/0/parameters/offset', value: 0.5 };
  const experiment = (id: string, overrides: PlannedExperiment['overrides']): PlannedExperiment => ({ experimentId: id, phase: 'interaction', overrides, rationale: [], uncertainty: 0 });

  it('equal overrides in another order are one configuration; the beam keeps the better one', () => {
    expect(canonicalOverrideKey([a, b])).toBe(canonicalOverrideKey([b, a]));
    expect(canonicalOverrideKey([a, b])).toBe('biome_source||/biomes/0/parameters/offset|0.5||density_function|x:a|/v|1');
    const scores = new Map([
      ['first', { score: 0.4, terrainDrift: 0 }],
      ['second', { score: 0.6, terrainDrift: 0 }],
      ['single', { score: 0.5, terrainDrift: 0.5 }],
    ]);
    const beam = selectDiverseBeam([experiment('first', [a, b]), experiment('second', [b, a]), experiment('single', [a]), experiment('unmeasured', [b])], scores);
    expect(beam.map((e) => e.experimentId)).toEqual(['second', 'single']);
  });

  it('with diversity keys the beam takes one member of every signature before second members', () => {
    const hintedKey = 'density_function|x:a|/v';
    const scores = new Map(['a1', 'a1b', 'a2', 'u'].map((id, i) => [id, { score: 1 - i / 10, terrainDrift: 0 }]));
    const beam = selectDiverseBeam(
      [experiment('a1', [a]), experiment('a1b', [a, b]), experiment('a2', [{ ...a, value: 2 }]), experiment('u', [b])],
      scores,
      3,
      new Set([hintedKey]),
    );
    expect(beam.map((e) => e.experimentId)).toEqual(['a1', 'a2', 'u']);
  });

  it('expanding joins synergistic or climate controls at their preferred or best learned value', () => {
    const temperature = temperatureEntry();
    const erosion = erosionEntry({ relevance: ['mountains'] });
    const state = experiment('s', [{ kind: 'density_function', resource: 'x:a', pointer: '/v', value: 1 }]);
    const learned: LearnedControlModel = {
      ...model(temperature, 0),
      points: [
        { value: 0.2, meanTarget: 5, meanTerrainDrift: 0, samples: 1 },
        { value: 0.6, meanTarget: 9, meanTerrainDrift: 0, samples: 1 },
      ],
    };
    const expanded = expandBeam({ beam: [state], secondaryControls: [temperature, erosion], excludedControlKeys: new Set(), models: [learned], interactions: [], preferredValues: new Map() });
    expect(expanded.map((e) => e.overrides.map((o) => o.value))).toEqual([[1, 0.6]]);
    expect(expanded[0]).toMatchObject({ phase: 'interaction', rationale: ['semantic climate harmonization'], uncertainty: 0.25 });
    const synergy = expandBeam({
      beam: [state],
      secondaryControls: [erosion],
      excludedControlKeys: new Set(),
      models: [],
      interactions: [{ leftControlKey: 'density_function|x:a|/v', rightControlKey: controlKeyOf(erosion), classification: 'synergistic', marginalGain: 2, samples: 2 }],
      preferredValues: new Map([[controlKeyOf(erosion), 1.5]]),
    });
    expect(synergy.map((e) => [e.overrides[1]!.value, e.rationale.at(-1), e.uncertainty])).toEqual([[1.5, 'positive learned interaction', 0.5]]);
  });
});
