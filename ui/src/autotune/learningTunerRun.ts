/**
 * The target-mix tuner's learning mode: a budgeted search in five phases that reuses earlier
 * measurements of the exact same setup, records every new measurement as an observation, and
 * learns response curves and pair interactions as it goes. A failed measurement is data (a
 * rejected candidate and an ineligible observation); only the baseline, the plan and the store
 * can fail the run.
 */
import { learningControlKey } from './learningRecords';
import { canonicalOverrideKey, type PlannedExperiment } from './learningPlanner';
import { withOwnOverrides, type TargetMixTuneReport } from './targetMixReport';
import { runAdaptiveRefinement } from './learningAdaptivePhase';
import { measureLearningBaseline } from './learningBaseline';
import { createLearningEvaluator } from './learningEvaluation';
import { runFinalValidation } from './learningFinalValidation';
import { runInteractionSearch, seedInteractionBeam } from './learningInteractionPhase';
import { budgetWithReuse, indexReusableObservations, reusedLearningResult } from './learningReuse';
import { buildLearningReport } from './learningSearchReport';
import { prepareLearningSearch, type LearningSearchOptions } from './learningSearchSetup';
import {
  createLearningSearchState,
  learningProgressReporter,
  learningSearchConverged,
  learningSearchHalted,
  recordLearningResult,
  type LearningSearchSteps,
} from './learningSearchState';

export async function runLearningSearch(options: LearningSearchOptions): Promise<TargetMixTuneReport> {
  const setup = prepareLearningSearch(options);
  const { plan, baseOverrides } = setup;
  const state = createLearningSearchState(setup.budget);
  const progress = learningProgressReporter(options.onProgress, setup.jobId, state);
  const baseline = await measureLearningBaseline(setup, state, progress);

  const index = indexReusableObservations(setup);
  state.budget = budgetWithReuse(state.budget, plan, index, setup.warnings);
  const configurationOf = (experiment: PlannedExperiment) =>
    withOwnOverrides(baseOverrides, new Set(experiment.overrides.map(learningControlKey)), experiment.overrides, learningControlKey);
  for (const observation of index.values()) recordLearningResult(state, reusedLearningResult(observation, baseline.vector, setup.terrain, configurationOf));

  const halted = () => learningSearchHalted(state, options.isCancelled);
  const search: LearningSearchSteps = {
    plan,
    state,
    halted,
    converged: () => learningSearchConverged(state),
    evaluate: createLearningEvaluator({ options, setup, baseline, state, halted, progress, configurationOf }),
  };

  // Opening: the plan's single-control experiments not already answered by reuse.
  for (const experiment of plan.initialExperiments) {
    if (search.halted() || search.converged()) break;
    if (index.has(canonicalOverrideKey(experiment.overrides))) continue;
    await search.evaluate(experiment);
  }

  const reserve = plan.budgets.finalValidation > 0 ? 1 : 0;
  const remaining = Math.max(0, state.budget - state.evaluations - reserve);
  let adaptiveLimit = remaining;
  let interactionLimit = 0;
  if (plan.primaryControls.length > 1) {
    adaptiveLimit = Math.min(remaining, Math.max(plan.budgets.adaptiveRefinement, Math.floor(remaining / 2)));
    interactionLimit = remaining - adaptiveLimit;
  }
  const adaptiveUsed = await runAdaptiveRefinement(search, adaptiveLimit);
  interactionLimit += adaptiveLimit - adaptiveUsed;

  const seeded = seedInteractionBeam(search);
  const interactionUsed = await runInteractionSearch(search, seeded, interactionLimit, {
    storedObservations: setup.knowledge.observations,
    goalKey: setup.goalKey,
    terrain: setup.terrain,
  });
  const finalUsed = await runFinalValidation(search);
  if (options.isCancelled?.()) state.cancelled = true;

  const use = { reusedSamples: index.size, adaptiveUsed, adaptiveLimit, interactionUsed, interactionLimit, finalUsed };
  return buildLearningReport(options, setup, baseline, state, use, progress);
}
