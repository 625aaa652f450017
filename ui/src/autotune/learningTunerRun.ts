/**
 * The target-mix tuner's learning mode: a budgeted search in five phases that reuses earlier
 * measurements of the exact same setup, records every new measurement as an observation, and
 * learns response curves and pair interactions as it goes. A failed measurement is data (a
 * rejected candidate and an ineligible observation); only the baseline, the plan and the store
 * can fail the run.
 */
import type { ControlRelevance } from './controlDescriptions';
import { tunerBaselineRevision, tunerLearningRevision } from './candidateRevisions';
import { dangerSignalsFor } from './discoveryClassification';
import { terrainIntentGoalRow, type TargetMixGoalRow } from './goalRows';
import {
  buildLearningObservation,
  buildLearningRunContext,
  learningBaselineFingerprint,
  learningControlKey,
  learningGoalKey,
  type LearningObservation,
  type LearningProfileIdentity,
  type LearningKnowledgeSnapshot,
} from './learningRecords';
import { buildLearningModels } from './learningModel';
import {
  canonicalOverrideKey,
  controlKeyOf,
  createLearningPlan,
  detectBiomeOverhaulNamespaces,
  expandBeam,
  hasTerrainIntent,
  refineInterval,
  selectDiverseBeam,
  sourceNamespaceOf,
  type MeasuredScore,
  type PlannedExperiment,
} from './learningPlanner';
import type { AutoTuneMetricVector } from './metricVector';
import type { NumericOverride } from './numericOverrides';
import { scoreObjectivesForVector } from './objectiveScoring';
import { achievedMix, goalRowsToObjectives, resolveTerrainIntent, targetMixPresetPack, zeroCoverageGoals } from './targetMixGoals';
import {
  biomeShiftL1,
  createConfigurationMeasurer,
  reportHead,
  withOwnOverrides,
  type TargetMixTuneCandidate,
  type TargetMixTuneProgress,
  type TargetMixTuneReport,
  type TargetMixTunerOptions,
} from './targetMixReport';
import { DEFAULT_GOAL_RELEVANCE, selectTunerControls } from './tunerControls';
import { errorText } from '../shared/errorText';

export const CONVERGED_SCORE = 0.995;
const TERRAIN_RELEVANCE: readonly ControlRelevance[] = ['height', 'mountains', 'flatland', 'rivers', 'biomes', 'climate'];
const TERRAIN_JOIN: readonly ControlRelevance[] = ['height', 'mountains', 'flatland', 'rivers', 'biomes'];
const RESHAPING_SIGNALS = ['surface range exploded', 'roughness spiked'];
const REUSED_RATIONALE = 'reused deterministic observation from the exact profile, seed, baseline, and scan region';

type DriftMetrics = Pick<AutoTuneMetricVector, 'surface' | 'roughness' | 'landOcean'>;

export function terrainDriftFromBaseline(baseline: DriftMetrics, candidate: DriftMetrics): number {
  const difference = (a: number | null, b: number | null) => (a === null || b === null ? 0 : Math.abs(a - b));
  return (
    difference(candidate.surface.mean, baseline.surface.mean) / 64 +
    difference(candidate.roughness.meanLocalRelief, baseline.roughness.meanLocalRelief) / 32 +
    Math.abs(candidate.landOcean.landPercent - baseline.landOcean.landPercent) / 100
  );
}

/** Planned evaluations that reuse already answers come off the budget, never below three. */
export function budgetAfterReuse(budget: number, reusedPlanned: number): number {
  return Math.max(3, budget - Math.min(reusedPlanned, budget - 3));
}

interface Result {
  experiment: PlannedExperiment;
  candidate: TargetMixTuneCandidate;
  reused: boolean;
}

function sameRegion(a: { centerX: number; centerZ: number; size: number; gridSize: number }, b: typeof a): boolean {
  return a.centerX === b.centerX && a.centerZ === b.centerZ && a.size === b.size && a.gridSize === b.gridSize;
}

export async function runLearningSearch(
  options: TargetMixTunerOptions & { learningProfile: LearningProfileIdentity; knowledge: LearningKnowledgeSnapshot },
): Promise<TargetMixTuneReport> {
  const now = options.now ?? Date.now;
  const profile = options.learningProfile;
  const knowledge = options.knowledge;
  const stack = options.baseStack;
  const jobId = options.jobId ?? `target-mix-learning-${now()}`;
  let budget = Math.max(3, options.evaluationBudget ?? 30);
  const baseOverrides = [...(options.baseOverrides ?? [])];
  const goals = [...options.goals];
  const intents = [...(options.intents ?? [])];
  const plannerGoals: TargetMixGoalRow[] = [...goals, ...intents.map(terrainIntentGoalRow)];
  const goalKey = learningGoalKey(goals, intents);
  const terrain = intents.length > 0 || hasTerrainIntent(goals);
  const driftPenalty = (drift: number) => (terrain ? 0 : Math.min(0.35, 0.2 * drift));
  const counted = (signals: string[]) => (terrain ? signals.filter((signal) => !RESHAPING_SIGNALS.some((start) => signal.startsWith(start))) : signals);
  const measurer = createConfigurationMeasurer(options);
  const keyOf = (override: NumericOverride) => learningControlKey(override);
  const run =
    options.runContext ??
    buildLearningRunContext({ startedAtMs: now(), profile, seed: stack.seed, dimension: stack.dimension, scanRegion: measurer.region, baselineOverrides: baseOverrides, goalKey });

  const controls = selectTunerControls(options.discoveryReport.controls, {
    goalRelevance: options.goalRelevance ?? (terrain ? TERRAIN_RELEVANCE : DEFAULT_GOAL_RELEVANCE),
    includeExpert: options.includeExpertControls ?? terrain,
    sourceToken: (entry) => sourceNamespaceOf(entry, profile),
  });
  const priority = options.sourcePriority && options.sourcePriority.length > 0 ? [...options.sourcePriority] : [...new Set(profile.sources.map((s) => s.namespace))];
  const plan = createLearningPlan({
    profile,
    controls,
    knowledge,
    hints: options.hints ?? knowledge.hints,
    selectedSources: priority.filter((token) => token !== 'biome_source'),
    biomeOverhaulNamespaces: detectBiomeOverhaulNamespaces(profile),
    goals: plannerGoals,
    evaluationBudget: budget,
    granularityPercent: options.granularityPercent ?? 50,
    maxControls: options.maxControls ?? 6,
  });
  const exclusions = [...new Set(plan.excludedControls.map((excluded) => `${excluded.control.resourceId}: ${excluded.reason}`))];
  const warnings = [
    'Profile learning is local and exact-match only; raw observations remain the authoritative data.',
    'Automatic controls are source-locked to the selected winning archive; ambiguous Vanilla controls fail closed.',
  ];
  if (options.disableClimateBands === true) warnings.push('Climate band controls are disabled because the runtime biome injector replaces biome-source bands in-game.');
  for (const exclusion of exclusions) warnings.push(`Excluded ${exclusion}.`);

  let evaluations = 0;
  let best = 0;
  let cancelled = false;
  const progress = (phase: TargetMixTuneProgress['phase'], control: string | null, value: number | null, revision: string | null) =>
    options.onProgress?.({ jobId, evaluationsDone: evaluations, evaluationBudget: budget, currentControl: control, currentValue: value, revision, bestScore: best, phase });

  const baselineRevision = tunerBaselineRevision(jobId);
  progress('baseline', null, null, baselineRevision);
  const baseline = await measurer.measure(baselineRevision, baseOverrides, (received) => `stale baseline metrics response ${received} for ${baselineRevision}`);
  evaluations += 1;
  const scoringGoals = [...goals];
  for (const intent of intents) {
    const resolved = resolveTerrainIntent(intent, baseline);
    scoringGoals.push(resolved.row);
    warnings.push(resolved.warning);
  }
  const objectives = goalRowsToObjectives(scoringGoals);
  const baselineScored = scoreObjectivesForVector(objectives, baseline);
  const baselineMix = achievedMix(scoringGoals, baseline);
  best = baselineScored.score;
  const converged = () => best >= CONVERGED_SCORE;

  // Reuse: earlier measurements of exactly this setup stand in for evaluations.
  const eligibleKeys = new Set(plan.eligibleControls.map(controlKeyOf));
  const fingerprint = learningBaselineFingerprint(profile.resourceFingerprint, baseOverrides);
  const baseKey = canonicalOverrideKey(baseOverrides);
  const reusable = knowledge.observations.filter(
    (observation) =>
      observation.profileKey === profile.profileKey &&
      observation.goalKey === goalKey &&
      observation.eligibleForLearning &&
      observation.metrics !== null &&
      observation.dangerSignals.length === 0 &&
      observation.context.seed === stack.seed &&
      observation.context.baselineFingerprint === fingerprint &&
      canonicalOverrideKey(observation.context.baselineOverrides) === baseKey &&
      sameRegion(observation.context.scanRegion, measurer.region) &&
      observation.controls.length > 0 &&
      observation.controls.every((control) => eligibleKeys.has(keyOf(control))),
  );
  const index = new Map<string, LearningObservation>();
  for (const observation of reusable) {
    const key = canonicalOverrideKey(observation.controls);
    const held = index.get(key);
    if (!held || observation.measuredAt > held.measuredAt) index.set(key, observation);
  }
  const repeated = plan.initialExperiments.filter((experiment) => index.has(canonicalOverrideKey(experiment.overrides))).length;
  if (repeated > 0) {
    const old = budget;
    budget = budgetAfterReuse(budget, repeated);
    warnings.push(`Exact-context reuse satisfied ${repeated} planned evaluations; new evaluation budget ${old} -> ${budget}.`);
  } else if (index.size > 0) {
    warnings.push(`Exact-context reuse provides ${index.size} prior observations; the full evaluation budget ${budget} stays available for new exploration.`);
  }

  const results: Result[] = [];
  const scores = new Map<string, MeasuredScore>();
  const measuredKeys = new Set<string>();
  const newObservations: LearningObservation[] = [];
  const configurationOf = (experiment: PlannedExperiment) =>
    withOwnOverrides(baseOverrides, new Set(experiment.overrides.map(keyOf)), experiment.overrides, keyOf);
  const record = (result: Result) => {
    results.push(result);
    scores.set(result.experiment.experimentId, { score: result.candidate.score, terrainDrift: result.candidate.terrainDrift ?? 0 });
    measuredKeys.add(canonicalOverrideKey(result.experiment.overrides));
  };

  for (const observation of index.values()) {
    const drift = observation.terrainDrift;
    const experiment: PlannedExperiment = {
      experimentId: `reused:${observation.observationId}`,
      phase: observation.phase,
      overrides: [...observation.controls],
      rationale: [REUSED_RATIONALE],
      uncertainty: 0,
    };
    record({
      experiment,
      reused: true,
      candidate: {
        overrides: configurationOf(experiment),
        score: Math.max(0, observation.objectiveScore - driftPenalty(drift) - 0.002 * observation.controls.length),
        biomeShiftL1: biomeShiftL1(baseline, observation.metrics!),
        achievedMix: { ...observation.targetMix },
        explanations: [REUSED_RATIONALE],
        dangerSignals: [],
        rejected: false,
        terrainDrift: drift,
        confidence: 1,
        phase: observation.phase,
        rationale: [REUSED_RATIONALE],
      },
    });
  }

  const halted = () => {
    if (options.isCancelled?.()) cancelled = true;
    return cancelled || evaluations >= budget;
  };

  /** One measured experiment; false when nothing happened (budget spent or cancelled). */
  async function evaluate(experiment: PlannedExperiment): Promise<Result | undefined> {
    if (halted()) return undefined;
    const overrides = configurationOf(experiment);
    const revision = tunerLearningRevision(jobId, evaluations);
    const label = experiment.overrides.length === 0 ? 'validation' : experiment.overrides.map(keyOf).join(' + ');
    progress('tuning', label, experiment.overrides[0]?.value ?? null, revision);
    evaluations += 1;
    const evaluationNumber = evaluations;
    let result: Result;
    let observation: LearningObservation;
    try {
      const vector = await measurer.measure(revision, overrides, (received) => `stale metrics response ${received} for ${revision}`);
      const signals = counted(dangerSignalsFor(baseline, vector));
      const scored = scoreObjectivesForVector(objectives, vector);
      const drift = terrainDriftFromBaseline(baseline, vector);
      const score = signals.length > 0 ? 0 : Math.max(0, scored.score - driftPenalty(drift) - 0.002 * experiment.overrides.length);
      const mix = achievedMix(scoringGoals, vector);
      result = {
        experiment,
        reused: false,
        candidate: {
          overrides,
          score,
          biomeShiftL1: biomeShiftL1(baseline, vector),
          achievedMix: mix,
          explanations: [...scored.explanations, ...experiment.rationale],
          dangerSignals: signals,
          rejected: signals.length > 0,
          terrainDrift: drift,
          confidence: Math.max(0, 1 - experiment.uncertainty),
          phase: experiment.phase,
          rationale: [...experiment.rationale],
        },
      };
      if (!result.candidate.rejected) best = Math.max(best, score);
      observation = buildLearningObservation({
        run,
        evaluationNumber,
        phase: experiment.phase,
        controls: experiment.overrides,
        measuredAtMs: now(),
        outcome: { metrics: vector, targetMix: mix, objectiveScore: scored.score, terrainDrift: drift, dangerSignals: signals },
      });
    } catch (error) {
      const message = errorText(error);
      result = {
        experiment,
        reused: false,
        candidate: {
          overrides,
          score: 0,
          biomeShiftL1: 0,
          achievedMix: {},
          explanations: [...experiment.rationale],
          dangerSignals: [`evaluation failed: ${message}`],
          rejected: true,
          terrainDrift: 0,
          confidence: 0,
          phase: experiment.phase,
          rationale: [...experiment.rationale],
        },
      };
      observation = buildLearningObservation({ run, evaluationNumber, phase: experiment.phase, controls: experiment.overrides, measuredAtMs: now(), outcome: { failure: message } });
    }
    record(result);
    newObservations.push(observation);
    await options.onObservation?.(observation);
    return result;
  }

  // Opening: the plan's single-control experiments not already answered by reuse.
  for (const experiment of plan.initialExperiments) {
    if (halted() || converged()) break;
    if (index.has(canonicalOverrideKey(experiment.overrides))) continue;
    await evaluate(experiment);
  }

  const reserve = plan.budgets.finalValidation > 0 ? 1 : 0;
  const remaining = Math.max(0, budget - evaluations - reserve);
  const primaryKeys = plan.primaryControls.map(controlKeyOf);
  let adaptiveLimit = remaining;
  let interactionLimit = 0;
  if (primaryKeys.length > 1) {
    adaptiveLimit = Math.min(remaining, Math.max(plan.budgets.adaptiveRefinement, Math.floor(remaining / 2)));
    interactionLimit = remaining - adaptiveLimit;
  }

  const singles = (key: string) => results.filter((result) => result.experiment.overrides.length === 1 && keyOf(result.experiment.overrides[0]!) === key);
  const valueOf = (result: Result) => result.experiment.overrides[0]!.value;
  const drift = (result: Result) => result.candidate.terrainDrift ?? 0;

  let adaptiveUsed = 0;
  while (adaptiveUsed < adaptiveLimit && !halted() && !converged()) {
    let scheduled = false;
    for (const control of plan.primaryControls) {
      if (adaptiveUsed >= adaptiveLimit || halted() || converged()) break;
      const key = controlKeyOf(control);
      const samples = singles(key).sort((a, b) => valueOf(a) - valueOf(b));
      if (samples.length < 2) continue;
      let bestIndex = 0;
      samples.forEach((sample, i) => {
        const held = samples[bestIndex]!;
        const better =
          sample.candidate.score > held.candidate.score ||
          (sample.candidate.score === held.candidate.score && (drift(sample) < drift(held) || (drift(sample) === drift(held) && valueOf(sample) > valueOf(held))));
        if (better) bestIndex = i;
      });
      const resolution = plan.resolutionByControlKey[key] ?? 1e-6;
      const pairs = samples
        .slice(0, -1)
        .map((low, i) => ({ i, min: valueOf(low), max: valueOf(samples[i + 1]!) }))
        .filter((pair) => refineInterval(pair.min, pair.max, resolution).length > 0)
        .sort((a, b) => {
          const nextToBest = (pair: { i: number }) => (pair.i === bestIndex || pair.i + 1 === bestIndex ? 0 : 1);
          return nextToBest(a) - nextToBest(b) || b.max - b.min - (a.max - a.min) || a.i - b.i;
        });
      const pair = pairs[0];
      if (!pair) continue;
      const midpoint = refineInterval(pair.min, pair.max, resolution)[0]!;
      const override = { ...samples[0]!.experiment.overrides[0]!, value: midpoint };
      if (measuredKeys.has(canonicalOverrideKey([override]))) continue;
      scheduled = true;
      adaptiveUsed += 1;
      await evaluate({
        experimentId: `adaptive:${key}:${midpoint}`,
        phase: 'adaptive_refinement',
        overrides: [override],
        rationale: [`subdivide best measured interval ${pair.min}..${pair.max}`],
        uncertainty: 0.5,
      });
    }
    if (!scheduled) break;
  }
  interactionLimit += adaptiveLimit - adaptiveUsed;

  // Interaction seeds: each primary control's best single, hint-interval probes, earlier combinations.
  const preferredValues = new Map<string, number>();
  const bestSingles: PlannedExperiment[] = [];
  const seeds: PlannedExperiment[] = [];
  for (const control of plan.primaryControls) {
    const key = controlKeyOf(control);
    const interval = plan.hintIntervalsByControlKey[key];
    const inside = (result: Result) => (interval ? valueOf(result) >= interval.min && valueOf(result) <= interval.max : false);
    const ranked = singles(key).sort(
      (a, b) =>
        b.candidate.score - a.candidate.score ||
        drift(a) - drift(b) ||
        Number(inside(b)) - Number(inside(a)) ||
        b.candidate.biomeShiftL1 - a.candidate.biomeShiftL1 ||
        valueOf(b) - valueOf(a),
    );
    const first = ranked[0];
    if (!first) continue;
    bestSingles.push(first.experiment);
    seeds.push(first.experiment);
    preferredValues.set(key, valueOf(first));
    if (interval && !ranked.some((result) => result.candidate.score > 0)) {
      const within = ranked.filter(inside).sort((a, b) => valueOf(a) - valueOf(b));
      const middle = (interval.min + interval.max) / 2;
      const closest = [...within].sort((a, b) => Math.abs(valueOf(a) - middle) - Math.abs(valueOf(b) - middle))[0];
      for (const probe of [within[0], closest, within[within.length - 1]]) if (probe && !seeds.includes(probe.experiment)) seeds.push(probe.experiment);
    }
  }
  for (const result of results) {
    if (result.experiment.overrides.length > 1 && !result.candidate.rejected && !seeds.includes(result.experiment)) seeds.push(result.experiment);
  }
  const beamWidth = Math.max(4, Math.min(16, seeds.length));
  const diversity = new Set(Object.keys(plan.hintIntervalsByControlKey));
  let beam = selectDiverseBeam(seeds, scores, beamWidth, diversity);
  for (const single of bestSingles) {
    if (beam.includes(single)) continue;
    if (beam.length < beamWidth) {
      beam.push(single);
      continue;
    }
    const replace = beam.map((member, i) => ({ member, i })).reverse().find(({ member }) => !bestSingles.includes(member));
    if (!replace) break;
    beam[replace.i] = single;
  }

  const storedObservations = knowledge.observations;
  const excludedKeys = new Set(plan.excludedControls.map((excluded) => controlKeyOf(excluded.control)));
  let interactionUsed = 0;
  while (beam.length > 0 && interactionUsed < interactionLimit && !halted() && !converged()) {
    const models = buildLearningModels([...storedObservations, ...newObservations], goalKey);
    const generation = expandBeam({
      beam,
      secondaryControls: plan.primaryControls,
      excludedControlKeys: excludedKeys,
      models: models.controls,
      interactions: models.interactions,
      preferredValues,
      joinRelevance: terrain ? TERRAIN_JOIN : undefined,
    }).filter((experiment) => !measuredKeys.has(canonicalOverrideKey(experiment.overrides)));
    if (generation.length === 0) break;
    const measured: PlannedExperiment[] = [];
    for (const experiment of generation) {
      if (interactionUsed >= interactionLimit || halted() || converged()) break;
      interactionUsed += 1;
      const result = await evaluate(experiment);
      if (result) measured.push(experiment);
    }
    beam = selectDiverseBeam(measured, scores, beamWidth, diversity);
  }

  let finalUsed = 0;
  if (evaluations < budget && plan.budgets.finalValidation > 0 && !halted()) {
    const bestResult = results
      .filter((result) => !result.candidate.rejected)
      .sort((a, b) => b.candidate.score - a.candidate.score || drift(a) - drift(b))[0];
    if (bestResult) {
      const again = await evaluate({
        experimentId: 'final:best',
        phase: 'final_validation',
        overrides: bestResult.experiment.overrides,
        rationale: ['re-measure best configuration before presenting it'],
        uncertainty: 0,
      });
      if (again) {
        finalUsed = 1;
        results.splice(results.indexOf(bestResult), 1);
      }
    }
  }
  if (options.isCancelled?.()) cancelled = true;

  if (cancelled) warnings.push(`Tuning cancelled after ${evaluations} evaluations; partial results kept.`);
  if (converged() && evaluations < budget) warnings.push(`Converged: goals satisfied after ${evaluations} evaluations; remaining budget skipped.`);
  if (evaluations >= budget) warnings.push(`Evaluation budget (${budget}) reached.`);
  const zeroGoals = zeroCoverageGoals(scoringGoals, baselineMix);
  let reportable = results.filter((result) => !result.candidate.rejected);
  if (zeroGoals.length > 0) {
    reportable = reportable.filter((result) => zeroGoals.some((goal) => (result.candidate.achievedMix[goal.matcher] ?? 0) > 1e-9));
    if (reportable.length === 0) {
      warnings.push(`NO MEASURABLE EFFECT: adaptive exploration could not make ${zeroGoals.map((goal) => goal.matcher).join(', ')} appear.`);
    }
  }
  const ranked = reportable
    .map((result, order) => ({ candidate: result.candidate, order }))
    .sort(
      (a, b) =>
        b.candidate.score - a.candidate.score ||
        (a.candidate.terrainDrift ?? 0) - (b.candidate.terrainDrift ?? 0) ||
        b.candidate.biomeShiftL1 - a.candidate.biomeShiftL1 ||
        a.order - b.order,
    )
    .slice(0, 5)
    .map(({ candidate }, i) => ({ ...candidate, rank: i + 1 }));

  const learned = buildLearningModels([...storedObservations, ...newObservations], goalKey);
  const generatedAt = new Date(now()).toISOString();
  const top = ranked[0];
  progress(cancelled ? 'cancelled' : 'done', null, null, null);
  return {
    ...reportHead(options, measurer, jobId, generatedAt),
    status: cancelled ? 'cancelled' : 'completed',
    goals: scoringGoals,
    controlsUsed: plan.eligibleControls.map((entry) => {
      const used: TargetMixTuneReport['controlsUsed'][number] = { resourceKey: entry.resourceKey, settingKey: entry.settingKey, safety: entry.safety };
      if (entry.aliasSuggestion !== undefined) used.aliasSuggestion = entry.aliasSuggestion;
      return used;
    }),
    baseline: { score: baselineScored.score, mix: baselineMix },
    evaluations,
    candidates: ranked,
    bestAsPresetPack:
      top && top.score > baselineScored.score
        ? targetMixPresetPack({ overrides: top.overrides, goals, jobId, generatedAt, sourceStackFingerprint: stack.sourceStackFingerprint })
        : null,
    warnings,
    learning: {
      profileKey: profile.profileKey,
      reusedSamples: index.size,
      newSamples: newObservations.length,
      learnedControls: learned.controls.length,
      learnedInteractions: learned.interactions.length,
      phaseStops: [
        `prior/primary ${plan.initialExperiments.length}`,
        `adaptive ${adaptiveUsed}/${adaptiveLimit}`,
        `interaction ${interactionUsed}/${interactionLimit}`,
        `final validation ${finalUsed}/${plan.budgets.finalValidation}`,
      ],
      exclusions,
    },
  };
}
