import { describe, expect, it } from 'vitest';
import { runLearningOrchestratedTune } from './learningOrchestrator';
import { controlKeyOf } from './learningPlanner';
import { buildLearningObservation, buildLearningRunContext, learningGoalKey, type LearningObservation } from './learningRecords';
import { terrainDriftFromBaseline } from './learningCandidateScore';
import { budgetAfterReuse } from './learningReuse';
import { createMetricVectorFromRegionMetrics } from './metricVector';
import { runTargetMixTuner } from './targetMixTuner';
import type { TargetMixTunerOptions } from './targetMixReport';
import {
  discoveryReportOf,
  erosionEntry,
  fakeTargetMixProgram,
  inMemoryLearningStore,
  learningProfileFor,
  targetMixStack,
  temperatureEntry,
  TEMPERATURE,
  type FakeProgramOptions,
} from '../testing/targetMixTesting';
import { report } from '../testing/regionMetricsReport';

let clock = 1_700_000_000_000;
const now = () => (clock += 1000);
const region = { id: 'target-mix', label: 'Target mix sample region', centerX: 0, centerZ: 0, size: 1024, gridSize: 64 };

const temperatureOf = (stack: ReturnType<typeof targetMixStack>) => (stack.densityFunctions[TEMPERATURE] as { argument1: number }).argument1;

/** A learning run through the orchestrator with an in-memory store, as the tabs start it. */
async function learningRun(fields: Partial<TargetMixTunerOptions> & { program?: FakeProgramOptions; stored?: LearningObservation[]; failObservationAt?: number } = {}) {
  const stack = targetMixStack();
  const profile = learningProfileFor(stack);
  const program = fakeTargetMixProgram(fields.program);
  const store = inMemoryLearningStore({ observations: fields.stored, failObservationAt: fields.failObservationAt });
  const goals = fields.goals ?? [{ matcher: 'desert', targetPercent: 30 }];
  const run = buildLearningRunContext({
    startedAtMs: 1_700_000_000_000,
    profile,
    seed: stack.seed,
    dimension: stack.dimension,
    scanRegion: region,
    baselineOverrides: [],
    goalKey: learningGoalKey(goals, fields.intents ?? []),
  });
  const outcome = runLearningOrchestratedTune({
    profile,
    run,
    store,
    now,
    tune: (input) =>
      runTargetMixTuner({
        ...program,
        baseStack: stack,
        discoveryReport: discoveryReportOf([temperatureEntry(), erosionEntry()]),
        sourcePriority: ['still_life', 'minecraft'],
        evaluationBudget: 12,
        granularityPercent: 5,
        jobId: run.runId,
        runContext: run,
        scanRegion: region,
        now,
        ...fields,
        goals,
        learningProfile: input.profile,
        knowledge: input.knowledge,
        hints: input.hints,
        onObservation: input.onObservation,
      }),
  });
  return { outcome, store, program, stack, profile, run };
}

describe('learning tuner run', () => {
  it('runs the phases within the budget, records one observation per experiment and closes the run', async () => {
    const { outcome, store, program, run } = await learningRun();
    const { report: result, newObservations } = await outcome;
    expect(program.uploads[0]).toBe(`autotune-mix:${run.runId}:baseline`);
    expect(program.uploads.slice(1, 3)).toEqual([`autotune-mix:${run.runId}:learning-1`, `autotune-mix:${run.runId}:learning-2`]);
    // Four opening values of the first-ranked control, three refinements, one combination, the final re-measure.
    expect(result.evaluations).toBe(10);
    expect(newObservations).toBe(9);
    expect(store.observations.map((o) => o.observationId)).toEqual(Array.from({ length: 9 }, (_, i) => `${run.runId}:observation:${i + 2}`));
    expect(store.observations.map((o) => o.phase)).toEqual([
      ...Array(4).fill('primary_exploration'),
      ...Array(3).fill('adaptive_refinement'),
      'interaction',
      'final_validation',
    ]);
    expect(store.completions).toEqual([{ runId: run.runId, profileKey: run.profileKey, status: 'completed', finishedAt: expect.any(String) }]);
    expect(result.candidates.length).toBeGreaterThan(0);
    expect(result.candidates.length).toBeLessThanOrEqual(5);
    expect(result.candidates[0]).toMatchObject({ rank: 1, rejected: false, confidence: expect.any(Number), phase: expect.any(String) });
    expect(result.learning).toMatchObject({
      profileKey: run.profileKey,
      reusedSamples: 0,
      newSamples: 9,
      exclusions: [],
      phaseStops: ['prior/primary 4', 'adaptive 3/3', 'interaction 1/3', 'final validation 1/2'],
    });
    expect(result.learning!.learnedControls).toBeGreaterThan(0);
    expect(result.warnings.slice(0, 2)).toEqual([
      'Profile learning is local and exact-match only; raw observations remain the authoritative data.',
      'Automatic controls are source-locked to the selected winning archive; ambiguous Vanilla controls fail closed.',
    ]);
  });

  it('an unselected source is excluded with its reason', async () => {
    const { outcome } = await learningRun({ sourcePriority: ['still_life'] });
    const { report: result } = await outcome;
    expect(result.learning!.exclusions).toEqual(['minecraft:overworld/erosion: source minecraft was not selected']);
    expect(result.warnings).toContain('Excluded minecraft:overworld/erosion: source minecraft was not selected.');
  });

  it.each([
    [30, 5, 25],
    [30, 40, 3],
    [12, 0, 12],
  ])('a budget of %d with %d reused planned evaluations becomes %d', (budget, reused, after) => {
    expect(budgetAfterReuse(budget, reused)).toBe(after);
  });

  it('stored observations of the exact setup become candidates and shorten the budget', async () => {
    // Measure once, then run again on the same store: the opening experiments are already answered.
    const first = await learningRun();
    await first.outcome;
    const stored = first.store.observations.filter((o) => o.phase !== 'final_validation');
    const second = await learningRun({ stored });
    const { report: result, reusableObservations } = await second.outcome;
    expect(reusableObservations).toBe(stored.length);
    expect(result.learning!.reusedSamples).toBeGreaterThan(0);
    expect(result.warnings.find((w) => w.startsWith('Exact-context reuse satisfied'))).toMatch(/^Exact-context reuse satisfied \d+ planned evaluations; new evaluation budget 12 -> \d+\.$/);
    expect(result.evaluations).toBeLessThan(12);
  });

  it('a reused configuration of three overrides, objective 0.8 and drift 0.5 scores 0.694', async () => {
    const stack = targetMixStack();
    const profile = learningProfileFor(stack);
    const goals = [{ matcher: 'desert', targetPercent: 30 }];
    const run = buildLearningRunContext({ startedAtMs: 1, profile, seed: stack.seed, dimension: stack.dimension, scanRegion: region, baselineOverrides: [], goalKey: learningGoalKey(goals) });
    const vector = createMetricVectorFromRegionMetrics(report({ revision: 'x' }));
    const controls = [
      { kind: 'density_function' as const, resource: TEMPERATURE, pointer: '/argument1', value: 0.5 },
      { kind: 'density_function' as const, resource: 'minecraft:overworld/erosion', pointer: '/spline/points/1/value', value: 1.2 },
      { kind: 'density_function' as const, resource: TEMPERATURE, pointer: '/argument1', value: 0.5 },
    ];
    const stored = buildLearningObservation({
      run,
      evaluationNumber: 2,
      phase: 'interaction',
      controls,
      measuredAtMs: 5,
      outcome: { metrics: vector, targetMix: { desert: 24 }, objectiveScore: 0.8, terrainDrift: 0.5, dangerSignals: [] },
    });
    // Cancelled at once: only the baseline is measured, so no re-measure replaces the reused candidate.
    const { outcome } = await learningRun({ stored: [stored], isCancelled: () => true });
    const result = (await outcome).report;
    const reused = result.candidates.find((c) => c.rationale?.[0]?.startsWith('reused'));
    expect(reused?.score).toBeCloseTo(0.694, 12);
    expect(reused?.confidence).toBe(1);
  });

  it('stops scheduling once the goals are met', async () => {
    // Baseline desert 8 against a target of 4 scores 0.5; a temperature of 0.2 gives exactly 4.
    const { outcome } = await learningRun({ goals: [{ matcher: 'desert', targetPercent: 4 }], evaluationBudget: 30 });
    const { report: result } = await outcome;
    expect(result.evaluations).toBeLessThan(30);
    expect(result.warnings).toContain(`Converged: goals satisfied after ${result.evaluations} evaluations; remaining budget skipped.`);
    expect(result.candidates[0]!.score).toBeGreaterThanOrEqual(0.995);
  });

  it('under a terrain intent a tripled relief is not a danger and drift costs nothing; without one it is rejected', async () => {
    // A temperature above 0.6 quadruples the relief and raises the mountains to 28 %.
    const reliefOf = (stack: ReturnType<typeof targetMixStack>) => (temperatureOf(stack) > 0.6 ? 40 : 10);
    const mountainOf = (stack: ReturnType<typeof targetMixStack>) => (temperatureOf(stack) > 0.6 ? 28 : 20);
    const withIntent = await (await learningRun({ goals: [], intents: [{ property: 'mountains', direction: 'more' }], program: { reliefOf, mountainOf }, evaluationBudget: 30 })).outcome;
    const spiked = withIntent.report.candidates.filter((c) => (c.terrainDrift ?? 0) > 0.5);
    expect(spiked.length).toBeGreaterThan(0);
    // Mountain 28 % against the resolved target min(95, 20 × 1.3 + 3) = 29, less 0.002 for the one override.
    for (const candidate of spiked) expect(candidate.score).toBeCloseTo(28 / 29 - 0.002, 9);
    expect(withIntent.report.goals).toEqual([{ matcher: 'mountain', matcherKind: 'terrain', targetPercent: 29, weight: 1 }]);
    expect(withIntent.report.warnings).toContain('Intent "mountains more (moderate)" resolved to mountain target 29.0% from the measured baseline.');

    const withoutIntent = await (await learningRun({ program: { reliefOf, mountainOf }, evaluationBudget: 30 })).outcome;
    expect(withoutIntent.report.candidates.every((c) => (c.terrainDrift ?? 0) < 0.5)).toBe(true);
  });

  it('a failed evaluation is a rejected candidate and an ineligible observation, and the run goes on', async () => {
    const { outcome, store } = await learningRun({ program: { failWhen: (stack) => temperatureOf(stack) === 0.2 } });
    const { report: result } = await outcome;
    const failed = store.observations.filter((o) => o.failure);
    expect(failed).toHaveLength(1);
    expect(failed[0]).toMatchObject({ eligibleForLearning: false, metrics: null, dangerSignals: ['evaluation failed: compile failure'] });
    expect(store.observations).toHaveLength(result.evaluations - 1);
    expect(store.observations.indexOf(failed[0]!)).toBeLessThan(store.observations.length - 1);
    expect(store.completions[0]!.status).toBe('completed');
    expect(result.candidates.every((c) => !c.rejected)).toBe(true);
  });

  it('a store that fails to record an observation closes the run "failed" with its error', async () => {
    const { outcome, store } = await learningRun({ failObservationAt: 3 });
    await expect(outcome).rejects.toThrow('learning store is read-only');
    expect(store.completions).toEqual([expect.objectContaining({ status: 'failed', failure: { message: 'learning store is read-only' } })]);
  });

  it('a cancelled run keeps its candidates and closes the run "cancelled"', async () => {
    let scans = 0;
    const { outcome, store, program } = await learningRun({ isCancelled: () => scans >= 4 });
    const scan = program.scanRegionMetrics;
    program.scanRegionMetrics = async (request) => ((scans += 1), scan(request));
    const { report: result } = await outcome;
    expect(result.status).toBe('cancelled');
    expect(result.candidates.length).toBeGreaterThan(0);
    expect(result.warnings).toContain(`Tuning cancelled after ${result.evaluations} evaluations; partial results kept.`);
    expect(store.completions[0]!.status).toBe('cancelled');
  });

  it('terrain drift adds the surface, relief and land differences', () => {
    const base = createMetricVectorFromRegionMetrics(report({ revision: 'a' }));
    const moved = {
      ...base,
      surface: { ...base.surface, mean: base.surface.mean! + 32 },
      roughness: { ...base.roughness, meanLocalRelief: 16 },
      landOcean: { ...base.landOcean, landPercent: base.landOcean.landPercent - 10 },
    };
    // The baseline has no relief, so that part counts nothing.
    expect(terrainDriftFromBaseline(base, moved)).toBeCloseTo(0.5 + 0.1, 12);
    expect(controlKeyOf(temperatureEntry())).toBe('density_function|still_life:temperature|/argument1');
  });
});
