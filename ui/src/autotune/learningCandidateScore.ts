/**
 * How a learning search scores a measured configuration: the objective score, less a penalty for
 * moving the terrain when terrain was not asked for and a small one per moved control.
 */
import type { AutoTuneMetricVector } from './metricVector';

const RESHAPING_SIGNALS = ['surface range exploded', 'roughness spiked'];

type DriftMetrics = Pick<AutoTuneMetricVector, 'surface' | 'roughness' | 'landOcean'>;

export function terrainDriftFromBaseline(baseline: DriftMetrics, candidate: DriftMetrics): number {
  const difference = (a: number | null, b: number | null) => (a === null || b === null ? 0 : Math.abs(a - b));
  return (
    difference(candidate.surface.mean, baseline.surface.mean) / 64 +
    difference(candidate.roughness.meanLocalRelief, baseline.roughness.meanLocalRelief) / 32 +
    Math.abs(candidate.landOcean.landPercent - baseline.landOcean.landPercent) / 100
  );
}

/** A terrain search is meant to reshape the land, so drift costs it nothing. */
function driftPenalty(terrain: boolean, drift: number): number {
  return terrain ? 0 : Math.min(0.35, 0.2 * drift);
}

export function penalisedScore(terrain: boolean, objectiveScore: number, drift: number, controlCount: number): number {
  return Math.max(0, objectiveScore - driftPenalty(terrain, drift) - 0.002 * controlCount);
}

/** The danger signals that reject a candidate; reshaping the terrain is no danger when terrain was asked for. */
export function countedDangerSignals(terrain: boolean, signals: string[]): string[] {
  return terrain ? signals.filter((signal) => !RESHAPING_SIGNALS.some((start) => signal.startsWith(start))) : signals;
}
