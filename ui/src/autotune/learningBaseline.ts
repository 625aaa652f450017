/**
 * The first measurement of a learning search: the unchanged setup. Terrain intents become goals
 * relative to it, and every candidate is scored against it.
 */
import { tunerBaselineRevision } from './candidateRevisions';
import type { TargetMixGoalRow } from './goalRows';
import { scoreObjectivesForVector } from './objectiveScoring';
import { achievedMix, goalRowsToObjectives, resolveTerrainIntent } from './targetMixGoals';
import type { LearningSearchSetup } from './learningSearchSetup';
import type { LearningProgress, LearningSearchState } from './learningSearchState';

export type LearningBaseline = Awaited<ReturnType<typeof measureLearningBaseline>>;

export async function measureLearningBaseline(setup: LearningSearchSetup, state: LearningSearchState, progress: LearningProgress) {
  const baselineRevision = tunerBaselineRevision(setup.jobId);
  progress('baseline', null, null, baselineRevision);
  const vector = await setup.measurer.measure(baselineRevision, setup.baseOverrides, (received) => `stale baseline metrics response ${received} for ${baselineRevision}`);
  state.evaluations += 1;
  const scoringGoals: TargetMixGoalRow[] = [...setup.goals];
  for (const intent of setup.intents) {
    const resolved = resolveTerrainIntent(intent, vector);
    scoringGoals.push(resolved.row);
    setup.warnings.push(resolved.warning);
  }
  const objectives = goalRowsToObjectives(scoringGoals);
  const scored = scoreObjectivesForVector(objectives, vector);
  const mix = achievedMix(scoringGoals, vector);
  state.best = scored.score;
  return { vector, scoringGoals, objectives, score: scored.score, mix };
}
