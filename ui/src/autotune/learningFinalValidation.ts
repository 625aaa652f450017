/**
 * The learning search's last step: re-measure the best configuration before presenting it, so the
 * report shows a fresh measurement in place of the first one.
 */
import { resultDrift as drift, type LearningSearchSteps } from './learningSearchState';

/** Returns how many evaluations it used (0 or 1). */
export async function runFinalValidation(search: LearningSearchSteps): Promise<number> {
  const { plan, state } = search;
  if (!(state.evaluations < state.budget && plan.budgets.finalValidation > 0 && !search.halted())) return 0;
  const bestResult = state.results
    .filter((result) => !result.candidate.rejected)
    .sort((a, b) => b.candidate.score - a.candidate.score || drift(a) - drift(b))[0];
  if (!bestResult) return 0;
  const again = await search.evaluate({
    experimentId: 'final:best',
    phase: 'final_validation',
    overrides: bestResult.experiment.overrides,
    rationale: ['re-measure best configuration before presenting it'],
    uncertainty: 0,
  });
  if (!again) return 0;
  state.results.splice(state.results.indexOf(bestResult), 1);
  return 1;
}
