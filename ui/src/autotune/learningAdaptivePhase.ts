/**
 * The learning search's adaptive refinement: for each primary control, measure the midpoint of
 * the widest measured interval next to its best single value, until the phase's share is spent
 * or no interval is left to split.
 */
import { canonicalOverrideKey, controlKeyOf, refineInterval } from './learningPlanner';
import { resultDrift as drift, singleControlResults, singleValue as valueOf, type LearningResult, type LearningSearchSteps } from './learningSearchState';

/** Index of the best sample: highest score, then least drift, then the higher value. */
function bestSampleIndex(samples: readonly LearningResult[]): number {
  let bestIndex = 0;
  samples.forEach((sample, i) => {
    const held = samples[bestIndex]!;
    const better =
      sample.candidate.score > held.candidate.score ||
      (sample.candidate.score === held.candidate.score && (drift(sample) < drift(held) || (drift(sample) === drift(held) && valueOf(sample) > valueOf(held))));
    if (better) bestIndex = i;
  });
  return bestIndex;
}

/** The interval to split next: one beside the best sample first, then the widest. */
function intervalToRefine(samples: readonly LearningResult[], resolution: number): { min: number; max: number } | undefined {
  const bestIndex = bestSampleIndex(samples);
  return samples
    .slice(0, -1)
    .map((low, i) => ({ i, min: valueOf(low), max: valueOf(samples[i + 1]!) }))
    .filter((pair) => refineInterval(pair.min, pair.max, resolution).length > 0)
    .sort((a, b) => {
      const nextToBest = (pair: { i: number }) => (pair.i === bestIndex || pair.i + 1 === bestIndex ? 0 : 1);
      return nextToBest(a) - nextToBest(b) || b.max - b.min - (a.max - a.min) || a.i - b.i;
    })[0];
}

/** Runs the phase within its limit; returns how many evaluations it used. */
export async function runAdaptiveRefinement(search: LearningSearchSteps, adaptiveLimit: number): Promise<number> {
  const { plan, state } = search;
  let adaptiveUsed = 0;
  while (adaptiveUsed < adaptiveLimit && !search.halted() && !search.converged()) {
    let scheduled = false;
    for (const control of plan.primaryControls) {
      if (adaptiveUsed >= adaptiveLimit || search.halted() || search.converged()) break;
      const key = controlKeyOf(control);
      const samples = singleControlResults(state.results, key).sort((a, b) => valueOf(a) - valueOf(b));
      if (samples.length < 2) continue;
      const resolution = plan.resolutionByControlKey[key] ?? 1e-6;
      const pair = intervalToRefine(samples, resolution);
      if (!pair) continue;
      const midpoint = refineInterval(pair.min, pair.max, resolution)[0]!;
      const override = { ...samples[0]!.experiment.overrides[0]!, value: midpoint };
      if (state.measuredKeys.has(canonicalOverrideKey([override]))) continue;
      scheduled = true;
      adaptiveUsed += 1;
      await search.evaluate({
        experimentId: `adaptive:${key}:${midpoint}`,
        phase: 'adaptive_refinement',
        overrides: [override],
        rationale: [`subdivide best measured interval ${pair.min}..${pair.max}`],
        uncertainty: 0.5,
      });
    }
    if (!scheduled) break;
  }
  return adaptiveUsed;
}
