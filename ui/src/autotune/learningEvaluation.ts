/**
 * Measuring one planned experiment of a learning search. A failed measurement is data: a rejected
 * candidate and an ineligible observation, never a failed run.
 */
import { tunerLearningRevision } from './candidateRevisions';
import { dangerSignalsFor } from './discoveryClassification';
import { buildLearningObservation, learningControlKey, type LearningObservation } from './learningRecords';
import type { PlannedExperiment } from './learningPlanner';
import type { NumericOverride } from './numericOverrides';
import { scoreObjectivesForVector } from './objectiveScoring';
import { achievedMix } from './targetMixGoals';
import { biomeShiftL1 } from './targetMixReport';
import { countedDangerSignals, penalisedScore, terrainDriftFromBaseline } from './learningCandidateScore';
import type { LearningBaseline } from './learningBaseline';
import type { LearningSearchOptions, LearningSearchSetup } from './learningSearchSetup';
import { recordLearningResult, type LearningProgress, type LearningResult, type LearningSearchState } from './learningSearchState';
import { errorText } from '../shared/errorText';

export interface LearningEvaluatorInput {
  options: Pick<LearningSearchOptions, 'onObservation'>;
  setup: LearningSearchSetup;
  baseline: LearningBaseline;
  state: LearningSearchState;
  halted: () => boolean;
  progress: LearningProgress;
  configurationOf: (experiment: PlannedExperiment) => NumericOverride[];
}

export function createLearningEvaluator(input: LearningEvaluatorInput): (experiment: PlannedExperiment) => Promise<LearningResult | undefined> {
  const { options, setup, baseline, state, halted, progress, configurationOf } = input;
  const { jobId, now, run, measurer, terrain } = setup;

  async function measured(experiment: PlannedExperiment, overrides: NumericOverride[], revision: string, evaluationNumber: number) {
    const vector = await measurer.measure(revision, overrides, (received) => `stale metrics response ${received} for ${revision}`);
    const signals = countedDangerSignals(terrain, dangerSignalsFor(baseline.vector, vector));
    const scored = scoreObjectivesForVector(baseline.objectives, vector);
    const drift = terrainDriftFromBaseline(baseline.vector, vector);
    const score = signals.length > 0 ? 0 : penalisedScore(terrain, scored.score, drift, experiment.overrides.length);
    const mix = achievedMix(baseline.scoringGoals, vector);
    const result: LearningResult = {
      experiment,
      reused: false,
      candidate: {
        overrides,
        score,
        biomeShiftL1: biomeShiftL1(baseline.vector, vector),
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
    if (!result.candidate.rejected) state.best = Math.max(state.best, score);
    const observation = buildLearningObservation({
      run,
      evaluationNumber,
      phase: experiment.phase,
      controls: experiment.overrides,
      measuredAtMs: now(),
      outcome: { metrics: vector, targetMix: mix, objectiveScore: scored.score, terrainDrift: drift, dangerSignals: signals },
    });
    return { result, observation };
  }

  function failed(experiment: PlannedExperiment, overrides: NumericOverride[], evaluationNumber: number, error: unknown) {
    const message = errorText(error);
    const result: LearningResult = {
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
    const observation = buildLearningObservation({ run, evaluationNumber, phase: experiment.phase, controls: experiment.overrides, measuredAtMs: now(), outcome: { failure: message } });
    return { result, observation };
  }

  return async (experiment) => {
    if (halted()) return undefined;
    const overrides = configurationOf(experiment);
    const revision = tunerLearningRevision(jobId, state.evaluations);
    const label = experiment.overrides.length === 0 ? 'validation' : experiment.overrides.map(learningControlKey).join(' + ');
    progress('tuning', label, experiment.overrides[0]?.value ?? null, revision);
    state.evaluations += 1;
    const evaluationNumber = state.evaluations;
    let outcome: { result: LearningResult; observation: LearningObservation };
    try {
      outcome = await measured(experiment, overrides, revision, evaluationNumber);
    } catch (error) {
      outcome = failed(experiment, overrides, evaluationNumber, error);
    }
    recordLearningResult(state, outcome.result);
    state.newObservations.push(outcome.observation);
    await options.onObservation?.(outcome.observation);
    return outcome.result;
  };
}
