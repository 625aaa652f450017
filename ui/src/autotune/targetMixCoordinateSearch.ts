/**
 * The target-mix tuner without learning: a coordinate search that moves one control at a time
 * around the current best configuration, in passes of shrinking spread, and keeps a value only
 * when it scores better (or, on a tie, shifts the biomes more: the only gradient while a wanted
 * biome does not exist yet).
 */
import { tunerBaselineRevision } from './candidateRevisions';
import { scoreObjectivesForVector } from './objectiveScoring';
import { achievedMix, goalRowsToObjectives } from './targetMixGoals';
import type { TargetMixTuneReport, TargetMixTunerOptions } from './targetMixReport';
import { coordinateProgressReporter, createCoordinateEvaluator, createCoordinateSearchState } from './coordinateEvaluation';
import { runCoordinatePasses } from './coordinatePasses';
import { buildCoordinateReport, coordinateBaseline, zeroMatchersText } from './coordinateSearchReport';
import { prepareCoordinateSearch } from './coordinateSearchSetup';

function percentText(value: number): string {
  return String(Number(value.toFixed(3)));
}

export async function runCoordinateSearch(options: TargetMixTunerOptions): Promise<TargetMixTuneReport> {
  const setup = prepareCoordinateSearch(options);
  const { jobId, budget, rounds, fraction, baseOverrides, goals, measurer, warnings } = setup;
  const objectives = goalRowsToObjectives(goals);
  const state = createCoordinateSearchState();
  const progress = coordinateProgressReporter(setup, options.onProgress, state);

  progress('baseline', null, null, tunerBaselineRevision(jobId));
  const baselineRevision = tunerBaselineRevision(jobId);
  const vector = await measurer.measure(baselineRevision, baseOverrides, (received) => `stale baseline metrics response ${received} for ${baselineRevision}`);
  state.evaluations += 1;
  const baseline = coordinateBaseline(scoreObjectivesForVector(objectives, vector).score, achievedMix(goals, vector), goals, fraction);
  state.best = baseline.score;

  const passes: Array<{ fraction: number }> = baseline.coarse
    ? [{ fraction: 0.5 }, ...Array.from({ length: rounds }, () => ({ fraction }))]
    : Array.from({ length: rounds }, () => ({ fraction }));
  if (baseline.coarse) {
    warnings.push(
      `Zero-coverage target detected (${zeroMatchersText(baseline.zeroGoals)}); automatic coarse exploration at 50% runs before ${percentText(fraction * 100)}% refinement.`,
    );
  }

  const stop = () => {
    if (options.isCancelled?.()) state.cancelled = true;
    return state.cancelled || state.evaluations >= budget;
  };
  await runCoordinatePasses({
    jobId,
    controls: setup.controls,
    passes,
    start: { overrides: baseOverrides, score: baseline.score, shift: 0 },
    evaluate: createCoordinateEvaluator(setup, state, vector, objectives, progress),
    stop,
  });
  if (options.isCancelled?.()) state.cancelled = true;
  return buildCoordinateReport(options, setup, state, baseline, progress);
}
