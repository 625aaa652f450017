/**
 * Measuring configurations for the coordinate search: every measurement becomes a candidate; a
 * failed one is a rejected candidate, never a failed run.
 */
import { dangerSignalsFor } from './discoveryClassification';
import type { AutoTuneMetricVector } from './metricVector';
import type { NumericOverride } from './numericOverrides';
import { scoreObjectivesForVector, type AutoTuneObjective } from './objectiveScoring';
import { achievedMix } from './targetMixGoals';
import { biomeShiftL1, type TargetMixTuneCandidate, type TargetMixTuneProgress } from './targetMixReport';
import type { CoordinateSearchSetup } from './coordinateSearchSetup';
import { errorText } from '../shared/errorText';

export interface CoordinateSearchState {
  evaluations: number;
  cancelled: boolean;
  best: number;
  readonly candidates: TargetMixTuneCandidate[];
  /** How far each climate-band move shifted the biome shares. */
  readonly bandShifts: number[];
}

export type CoordinateProgress = (phase: TargetMixTuneProgress['phase'], control: string | null, value: number | null, revision: string | null) => void;

export type CoordinateEvaluate = (revision: string, overrides: NumericOverride[], label: string, value: number | null, band: boolean) => Promise<TargetMixTuneCandidate>;

export function createCoordinateSearchState(): CoordinateSearchState {
  return { evaluations: 0, cancelled: false, best: 0, candidates: [], bandShifts: [] };
}

export function coordinateProgressReporter(setup: CoordinateSearchSetup, onProgress: ((progress: TargetMixTuneProgress) => void) | undefined, state: CoordinateSearchState): CoordinateProgress {
  return (phase, control, value, revision) =>
    onProgress?.({ jobId: setup.jobId, evaluationsDone: state.evaluations, evaluationBudget: setup.budget, currentControl: control, currentValue: value, revision, bestScore: state.best, phase });
}

export function createCoordinateEvaluator(
  setup: CoordinateSearchSetup,
  state: CoordinateSearchState,
  baseline: AutoTuneMetricVector,
  objectives: readonly AutoTuneObjective[],
  progress: CoordinateProgress,
): CoordinateEvaluate {
  return async (revision, overrides, label, value, band) => {
    progress('tuning', label, value, revision);
    state.evaluations += 1;
    let vector: AutoTuneMetricVector;
    try {
      vector = await setup.measurer.measure(revision, overrides, () => `stale metrics response for ${revision}`);
    } catch (error) {
      const candidate: TargetMixTuneCandidate = {
        overrides,
        score: 0,
        biomeShiftL1: 0,
        achievedMix: {},
        explanations: [],
        dangerSignals: [`evaluation failed: ${errorText(error)}`],
        rejected: true,
      };
      state.candidates.push(candidate);
      return candidate;
    }
    const dangerSignals = dangerSignalsFor(baseline, vector);
    const scored = scoreObjectivesForVector(objectives, vector);
    const shift = biomeShiftL1(baseline, vector);
    if (band) state.bandShifts.push(shift);
    const rejected = dangerSignals.length > 0;
    const candidate: TargetMixTuneCandidate = {
      overrides,
      score: rejected ? 0 : scored.score,
      biomeShiftL1: shift,
      achievedMix: achievedMix(setup.goals, vector),
      explanations: scored.explanations,
      dangerSignals,
      rejected,
    };
    if (!rejected) state.best = Math.max(state.best, candidate.score);
    state.candidates.push(candidate);
    return candidate;
  };
}
