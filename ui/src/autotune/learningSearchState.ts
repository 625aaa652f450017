/**
 * What a learning search has measured so far and how much of its budget is spent, shared by the
 * search's phases. Every phase stops once the budget is spent, the user cancelled, or the goals
 * are met.
 */
import type { LearningObservation } from './learningRecords';
import { learningControlKey } from './learningRecords';
import { canonicalOverrideKey, type LearningExperimentPlan, type MeasuredScore, type PlannedExperiment } from './learningPlanner';
import type { TargetMixTuneCandidate, TargetMixTuneProgress, TargetMixTunerOptions } from './targetMixReport';

export const CONVERGED_SCORE = 0.995;

export interface LearningResult {
  experiment: PlannedExperiment;
  candidate: TargetMixTuneCandidate;
  reused: boolean;
}

export interface LearningSearchState {
  budget: number;
  evaluations: number;
  best: number;
  cancelled: boolean;
  readonly results: LearningResult[];
  readonly scores: Map<string, MeasuredScore>;
  readonly measuredKeys: Set<string>;
  readonly newObservations: LearningObservation[];
}

/** What each phase of the search works with: the plan, the shared state and the one way to measure. */
export interface LearningSearchSteps {
  readonly plan: LearningExperimentPlan;
  readonly state: LearningSearchState;
  halted(): boolean;
  converged(): boolean;
  /** One measured experiment; undefined when nothing happened (budget spent or cancelled). */
  evaluate(experiment: PlannedExperiment): Promise<LearningResult | undefined>;
}

export type LearningProgress = (phase: TargetMixTuneProgress['phase'], control: string | null, value: number | null, revision: string | null) => void;

export function createLearningSearchState(budget: number): LearningSearchState {
  return { budget, evaluations: 0, best: 0, cancelled: false, results: [], scores: new Map(), measuredKeys: new Set(), newObservations: [] };
}

export function recordLearningResult(state: LearningSearchState, result: LearningResult): void {
  state.results.push(result);
  state.scores.set(result.experiment.experimentId, { score: result.candidate.score, terrainDrift: result.candidate.terrainDrift ?? 0 });
  state.measuredKeys.add(canonicalOverrideKey(result.experiment.overrides));
}

/** Budget spent or cancelled; a cancellation seen here stays noted in the state. */
export function learningSearchHalted(state: LearningSearchState, isCancelled: TargetMixTunerOptions['isCancelled']): boolean {
  if (isCancelled?.()) state.cancelled = true;
  return state.cancelled || state.evaluations >= state.budget;
}

export function learningSearchConverged(state: LearningSearchState): boolean {
  return state.best >= CONVERGED_SCORE;
}

export function learningProgressReporter(onProgress: TargetMixTunerOptions['onProgress'], jobId: string, state: LearningSearchState): LearningProgress {
  return (phase, control, value, revision) =>
    onProgress?.({ jobId, evaluationsDone: state.evaluations, evaluationBudget: state.budget, currentControl: control, currentValue: value, revision, bestScore: state.best, phase });
}

/** Results that moved exactly one control, the one with this key. */
export function singleControlResults(results: readonly LearningResult[], key: string): LearningResult[] {
  return results.filter((result) => result.experiment.overrides.length === 1 && learningControlKey(result.experiment.overrides[0]!) === key);
}

export const singleValue = (result: LearningResult): number => result.experiment.overrides[0]!.value;
export const resultDrift = (result: LearningResult): number => result.candidate.terrainDrift ?? 0;
