/**
 * The target-mix tuner: with a learning profile and its knowledge the learning search, without
 * them the coordinate search. Nothing is applied; the report's candidates wait for the user.
 */
import { runLearningSearch } from './learningTunerRun';
import { runCoordinateSearch } from './targetMixCoordinateSearch';
import type { TargetMixTuneReport, TargetMixTunerOptions } from './targetMixReport';

export function runTargetMixTuner(options: TargetMixTunerOptions): Promise<TargetMixTuneReport> {
  const { learningProfile, knowledge } = options;
  if (learningProfile && knowledge) return runLearningSearch({ ...options, learningProfile, knowledge });
  return runCoordinateSearch(options);
}
