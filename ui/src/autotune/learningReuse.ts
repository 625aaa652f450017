/**
 * Earlier measurements of exactly this setup (profile, goals, seed, baseline, scan region and
 * eligible controls) stand in for evaluations, so a repeated search spends its budget on new ground.
 */
import { learningBaselineFingerprint, learningControlKey, type LearningObservation } from './learningRecords';
import { canonicalOverrideKey, controlKeyOf, type LearningExperimentPlan, type PlannedExperiment } from './learningPlanner';
import type { AutoTuneMetricVector } from './metricVector';
import type { NumericOverride } from './numericOverrides';
import { penalisedScore } from './learningCandidateScore';
import type { LearningSearchSetup } from './learningSearchSetup';
import type { LearningResult } from './learningSearchState';
import { biomeShiftL1 } from './targetMixReport';

const REUSED_RATIONALE = 'reused deterministic observation from the exact profile, seed, baseline, and scan region';

/** Planned evaluations that reuse already answers come off the budget, never below three. */
export function budgetAfterReuse(budget: number, reusedPlanned: number): number {
  return Math.max(3, budget - Math.min(reusedPlanned, budget - 3));
}

function sameRegion(a: { centerX: number; centerZ: number; size: number; gridSize: number }, b: typeof a): boolean {
  return a.centerX === b.centerX && a.centerZ === b.centerZ && a.size === b.size && a.gridSize === b.gridSize;
}

/** The newest reusable observation per configuration, keyed by its canonical overrides. */
export function indexReusableObservations(setup: LearningSearchSetup): Map<string, LearningObservation> {
  const { profile, plan, baseOverrides, goalKey, stack, measurer } = setup;
  const eligibleKeys = new Set(plan.eligibleControls.map(controlKeyOf));
  const fingerprint = learningBaselineFingerprint(profile.resourceFingerprint, baseOverrides);
  const baseKey = canonicalOverrideKey(baseOverrides);
  const reusable = setup.knowledge.observations.filter(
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
      observation.controls.every((control) => eligibleKeys.has(learningControlKey(control))),
  );
  const index = new Map<string, LearningObservation>();
  for (const observation of reusable) {
    const key = canonicalOverrideKey(observation.controls);
    const held = index.get(key);
    if (!held || observation.measuredAt > held.measuredAt) index.set(key, observation);
  }
  return index;
}

/** The budget once reuse has answered planned evaluations; says in the warnings what reuse gave. */
export function budgetWithReuse(budget: number, plan: LearningExperimentPlan, index: ReadonlyMap<string, LearningObservation>, warnings: string[]): number {
  const repeated = plan.initialExperiments.filter((experiment) => index.has(canonicalOverrideKey(experiment.overrides))).length;
  if (repeated > 0) {
    const after = budgetAfterReuse(budget, repeated);
    warnings.push(`Exact-context reuse satisfied ${repeated} planned evaluations; new evaluation budget ${budget} -> ${after}.`);
    return after;
  }
  if (index.size > 0) {
    warnings.push(`Exact-context reuse provides ${index.size} prior observations; the full evaluation budget ${budget} stays available for new exploration.`);
  }
  return budget;
}

export function reusedLearningResult(
  observation: LearningObservation,
  baseline: AutoTuneMetricVector,
  terrain: boolean,
  configurationOf: (experiment: PlannedExperiment) => NumericOverride[],
): LearningResult {
  const drift = observation.terrainDrift;
  const experiment: PlannedExperiment = {
    experimentId: `reused:${observation.observationId}`,
    phase: observation.phase,
    overrides: [...observation.controls],
    rationale: [REUSED_RATIONALE],
    uncertainty: 0,
  };
  return {
    experiment,
    reused: true,
    candidate: {
      overrides: configurationOf(experiment),
      score: penalisedScore(terrain, observation.objectiveScore, drift, observation.controls.length),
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
  };
}
