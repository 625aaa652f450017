/**
 * The report of a finished learning search: why it stopped, the five best candidates that did
 * something for the goals, and what the profile has learned so far.
 */
import { buildLearningModels } from './learningModel';
import { targetMixPresetPack, zeroCoverageGoals } from './targetMixGoals';
import { reportHead, type TargetMixTuneReport } from './targetMixReport';
import type { LearningBaseline } from './learningBaseline';
import type { LearningSearchOptions, LearningSearchSetup } from './learningSearchSetup';
import { learningSearchConverged, type LearningProgress, type LearningResult, type LearningSearchState } from './learningSearchState';

/** How far each phase got, for the report's phase stops. */
export interface LearningPhaseUse {
  reusedSamples: number;
  adaptiveUsed: number;
  adaptiveLimit: number;
  interactionUsed: number;
  interactionLimit: number;
  finalUsed: number;
}

/** Candidates that are not rejected and, where a goal was absent at baseline, make it appear. */
function reportableResults(state: LearningSearchState, zeroGoals: ReturnType<typeof zeroCoverageGoals>, warnings: string[]): LearningResult[] {
  const reportable = state.results.filter((result) => !result.candidate.rejected);
  if (zeroGoals.length === 0) return reportable;
  const appearing = reportable.filter((result) => zeroGoals.some((goal) => (result.candidate.achievedMix[goal.matcher] ?? 0) > 1e-9));
  if (appearing.length === 0) {
    warnings.push(`NO MEASURABLE EFFECT: adaptive exploration could not make ${zeroGoals.map((goal) => goal.matcher).join(', ')} appear.`);
  }
  return appearing;
}

function rankCandidates(reportable: readonly LearningResult[]): TargetMixTuneReport['candidates'] {
  return reportable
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
}

export function buildLearningReport(
  options: LearningSearchOptions,
  setup: LearningSearchSetup,
  baseline: LearningBaseline,
  state: LearningSearchState,
  use: LearningPhaseUse,
  progress: LearningProgress,
): TargetMixTuneReport {
  const { now, plan, warnings, jobId, goals, stack, profile, goalKey } = setup;
  const { evaluations, budget, cancelled } = state;
  if (cancelled) warnings.push(`Tuning cancelled after ${evaluations} evaluations; partial results kept.`);
  if (learningSearchConverged(state) && evaluations < budget) warnings.push(`Converged: goals satisfied after ${evaluations} evaluations; remaining budget skipped.`);
  if (evaluations >= budget) warnings.push(`Evaluation budget (${budget}) reached.`);
  const zeroGoals = zeroCoverageGoals(baseline.scoringGoals, baseline.mix);
  const ranked = rankCandidates(reportableResults(state, zeroGoals, warnings));

  const learned = buildLearningModels([...setup.knowledge.observations, ...state.newObservations], goalKey);
  const generatedAt = new Date(now()).toISOString();
  const top = ranked[0];
  progress(cancelled ? 'cancelled' : 'done', null, null, null);
  return {
    ...reportHead(options, setup.measurer, jobId, generatedAt),
    status: cancelled ? 'cancelled' : 'completed',
    goals: baseline.scoringGoals,
    controlsUsed: plan.eligibleControls.map((entry) => {
      const used: TargetMixTuneReport['controlsUsed'][number] = { resourceKey: entry.resourceKey, settingKey: entry.settingKey, safety: entry.safety };
      if (entry.aliasSuggestion !== undefined) used.aliasSuggestion = entry.aliasSuggestion;
      return used;
    }),
    baseline: { score: baseline.score, mix: baseline.mix },
    evaluations,
    candidates: ranked,
    bestAsPresetPack:
      top && top.score > baseline.score
        ? targetMixPresetPack({ overrides: top.overrides, goals, jobId, generatedAt, sourceStackFingerprint: stack.sourceStackFingerprint })
        : null,
    warnings,
    learning: {
      profileKey: profile.profileKey,
      reusedSamples: use.reusedSamples,
      newSamples: state.newObservations.length,
      learnedControls: learned.controls.length,
      learnedInteractions: learned.interactions.length,
      phaseStops: [
        `prior/primary ${plan.initialExperiments.length}`,
        `adaptive ${use.adaptiveUsed}/${use.adaptiveLimit}`,
        `interaction ${use.interactionUsed}/${use.interactionLimit}`,
        `final validation ${use.finalUsed}/${plan.budgets.finalValidation}`,
      ],
      exclusions: setup.exclusions,
    },
  };
}
