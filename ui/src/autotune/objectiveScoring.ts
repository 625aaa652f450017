/**
 * Scores of metric vectors against weighted objectives, of several regions together, and the
 * required filters a vector must pass. Every score is clamped to 0..1 and a non-finite one counts
 * as 0, so a half-typed weight or a report with holes can never leave a ranking without order.
 */
import {
  type AutoTuneMetricVector,
  getMetricValue,
  type SpatialBucket,
  sumBiomeShareMatching,
} from './metricVector';

interface Weighted {
  weight: number;
}
interface ShareTarget {
  targetPercent?: number;
  keepFloor?: boolean;
}
interface ShareLimit {
  maxPercent?: number;
}

export type AutoTuneObjective =
  | (Weighted & ShareTarget & { kind: 'maximizeBiomeShare'; biomeMatcher: string })
  | (Weighted & ShareLimit & { kind: 'minimizeBiomeShare'; biomeMatcher: string })
  | (Weighted & ShareTarget & { kind: 'maximizeBiomeGroup'; group: string })
  | (Weighted & ShareLimit & { kind: 'minimizeBiomeGroup'; group: string })
  | (Weighted & ShareTarget & { kind: 'maximizeExactBiome'; biomeId: string })
  | (Weighted & ShareLimit & { kind: 'minimizeExactBiome'; biomeId: string })
  | (Weighted & { kind: 'minLandPercent'; minPercent: number })
  | (Weighted & { kind: 'maxOceanPercent'; maxPercent: number })
  | (Weighted & { kind: 'spawnSafety' })
  | (Weighted & { kind: 'flatBuildableSpawn' })
  | (Weighted & { kind: 'mountainCoverage'; targetPercent?: number })
  | (Weighted & { kind: 'riverCoverage'; targetPercent?: number })
  | (Weighted & { kind: 'flatlandAwayFromMountains'; targetPercent?: number })
  | (Weighted & ShareTarget & { kind: 'maximizeSpatialShare'; bucket: SpatialBucket })
  | (Weighted & ShareLimit & { kind: 'minimizeSpatialShare'; bucket: SpatialBucket })
  | (Weighted & { kind: 'customMetric'; metricKey: string; target: number });

export interface ObjectiveScore {
  objective: AutoTuneObjective;
  score: number;
  weightedScore: number;
  explanation: string;
  warnings: string[];
}

export interface RegionScore {
  score: number;
  objectiveScores: ObjectiveScore[];
  explanations: string[];
  warnings: string[];
}

export interface AutoTuneRequiredFilter {
  /** A dotted metric key, as `getMetricValue` reads it. */
  metric: string;
  /** "lt", "lte", "gt", "gte"; any other word compares for equality. */
  op: string;
  value: number;
  reason: string;
}

export interface RequiredFilterResult {
  passed: boolean;
  failures: string[];
}

export const SPATIAL_APPROXIMATION_WARNING =
  'Flatland-away-from-mountains is approximated until spatial/correlation metrics are available.';
export const SPAWN_ESTIMATE_WARNING = 'Exact spawn placement is estimated from the scan center, not the in-game spawn search algorithm.';

export function clampScore(value: number): number {
  return Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0;
}

/** What a weight counts for: a negative, emptied or half-typed one (NaN) counts as 0. */
export function effectiveWeight(weight: unknown): number {
  return typeof weight === 'number' && Number.isFinite(weight) && weight > 0 ? weight : 0;
}

export function belowLimitScore(value: number, limit: number, falloff: number): number {
  if (value <= limit) return 1;
  return clampScore(1 - (value - limit) / Math.max(1e-9, falloff));
}

/** Twice the target still scores 0.5. */
export function towardTargetScore(value: number, target: number): number {
  if (target <= 0) return value <= 0 ? 1 : 0;
  return clampScore(value <= target ? value / target : target / value);
}

function hasNumber(value: number | undefined): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

function maximisingShareScore(share: number, objective: ShareTarget): number {
  if (!hasNumber(objective.targetPercent)) return clampScore(share / 100);
  if (objective.keepFloor === true && share >= objective.targetPercent) return 1;
  return towardTargetScore(share, objective.targetPercent);
}

function minimisingShareScore(share: number, objective: ShareLimit): number {
  if (hasNumber(objective.maxPercent)) {
    return belowLimitScore(share, objective.maxPercent, Math.max(5, objective.maxPercent));
  }
  return clampScore(1 - share / 100);
}

function percentText(value: number | null | undefined): string {
  return typeof value === 'number' && Number.isFinite(value) ? `${value.toFixed(1)}%` : 'n/a';
}

function fixedText(value: number | null, digits: number): string {
  return value === null || !Number.isFinite(value) ? 'n/a' : value.toFixed(digits);
}

function targetSuffix(objective: ShareTarget): string {
  if (!hasNumber(objective.targetPercent)) return '';
  return objective.keepFloor === true
    ? ` (keep at least ${percentText(objective.targetPercent)})`
    : ` (target ${percentText(objective.targetPercent)})`;
}

function maxSuffix(objective: ShareLimit): string {
  return hasNumber(objective.maxPercent) ? `, max ${percentText(objective.maxPercent)}` : '';
}

function finiteOr(value: number | null | undefined, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

interface Scored {
  score: number;
  explanation: string;
  warnings?: string[];
}

function spawnSafety(vector: AutoTuneMetricVector): Scored {
  const land = finiteOr(vector.landOcean.landPercent, 0);
  const ocean = finiteOr(vector.landOcean.oceanPercent, 0);
  const failed = finiteOr(vector.surface.failedSurfacePercent, 0);
  const clipped = finiteOr(vector.surface.clippedLowPercent, 0) + finiteOr(vector.surface.clippedHighPercent, 0);
  const relief = vector.roughness.meanLocalRelief;
  const score =
    0.35 * clampScore(land / 70) +
    0.3 * belowLimitScore(ocean, 30, 50) +
    0.15 * belowLimitScore(failed, 1, 5) +
    0.1 * belowLimitScore(clipped, 1, 4) +
    0.1 * (relief === null ? 1 : belowLimitScore(relief, 12, 24));
  const quality = score >= 0.75 ? 'Good' : score >= 0.45 ? 'Mixed' : 'Bad';
  return {
    score,
    explanation: `${quality}: land coverage ${percentText(land)} near estimated spawn, ocean ${percentText(ocean)}, failed surfaces ${percentText(failed)}.`,
    warnings: [SPAWN_ESTIMATE_WARNING],
  };
}

function flatBuildableSpawn(vector: AutoTuneMetricVector): Scored {
  const gradient = vector.roughness.meanAbsGradient;
  const relief = vector.roughness.meanLocalRelief;
  const land = finiteOr(vector.landOcean.landPercent, 0);
  const score = clampScore(
    0.4 * (gradient === null ? 0.5 : belowLimitScore(gradient, 1.5, 4)) +
      0.35 * (relief === null ? 0.5 : belowLimitScore(relief, 6, 16)) +
      0.25 * clampScore(land / 60),
  );
  return {
    score,
    explanation:
      `Flat buildable spawn score ${score.toFixed(2)} (mean gradient ${fixedText(gradient, 2)}, ` +
      `mean local relief ${fixedText(relief, 1)}, land ${percentText(land)}).`,
  };
}

function spatialShare(vector: AutoTuneMetricVector, bucket: SpatialBucket): number | null {
  const share = vector.spatial?.[bucket];
  return typeof share === 'number' && Number.isFinite(share) ? share : null;
}

function missingBucket(bucket: string): Scored {
  return {
    score: 0,
    explanation: `Terrain bucket "${bucket}" is unavailable; the native scan did not report spatial metrics.`,
    warnings: [SPATIAL_APPROXIMATION_WARNING],
  };
}

function flatlandAwayFromMountains(vector: AutoTuneMetricVector, target: number): Scored {
  const bucket = spatialShare(vector, 'flatlandAwayFromMountains');
  if (bucket !== null) {
    return {
      score: towardTargetScore(bucket, target),
      explanation: `Flatland away from mountains covers ${percentText(bucket)} (target ${percentText(target)}, spatial metric).`,
    };
  }
  const relief = vector.roughness.meanLocalRelief;
  const mountain = finiteOr(vector.biomeGroups.mountain, 0);
  const flatProxy = relief === null ? 0.5 : belowLimitScore(relief, 8, 24);
  return {
    score: 0.7 * flatProxy + 0.3 * towardTargetScore(mountain, 25),
    explanation: `Flatland-away-from-mountains approximated from roughness (mean relief ${fixedText(relief, 1)}) and mountain share ${percentText(mountain)}.`,
    warnings: [SPATIAL_APPROXIMATION_WARNING],
  };
}

function scoreByKind(objective: AutoTuneObjective, vector: AutoTuneMetricVector): Scored {
  switch (objective.kind) {
    case 'maximizeBiomeShare': {
      const share = sumBiomeShareMatching(vector, objective.biomeMatcher);
      return {
        score: maximisingShareScore(share, objective),
        explanation: `Biomes matching "${objective.biomeMatcher}" cover ${percentText(share)}${targetSuffix(objective)}.`,
      };
    }
    case 'minimizeBiomeShare': {
      const share = sumBiomeShareMatching(vector, objective.biomeMatcher);
      return {
        score: minimisingShareScore(share, objective),
        explanation: `Biomes matching "${objective.biomeMatcher}" cover ${percentText(share)} (lower is better${maxSuffix(objective)}).`,
      };
    }
    case 'maximizeBiomeGroup': {
      const share = finiteOr(vector.biomeGroups[objective.group], 0);
      const score = Object.hasOwn(vector.biomeGroups, objective.group) ? maximisingShareScore(share, objective) : 0;
      return { score, explanation: `Biome group "${objective.group}" covers ${percentText(share)}${targetSuffix(objective)}.` };
    }
    case 'minimizeBiomeGroup': {
      const share = finiteOr(vector.biomeGroups[objective.group], 0);
      return {
        score: minimisingShareScore(share, objective),
        explanation: `Biome group "${objective.group}" covers ${percentText(share)} (lower is better${maxSuffix(objective)}).`,
      };
    }
    case 'maximizeExactBiome': {
      const present = Object.hasOwn(vector.biomeShares, objective.biomeId);
      const share = present ? finiteOr(vector.biomeShares[objective.biomeId], 0) : 0;
      return {
        score: present ? maximisingShareScore(share, objective) : 0,
        explanation: `Exact biome "${objective.biomeId}" covers ${percentText(share)}${targetSuffix(objective)}.`,
      };
    }
    case 'minimizeExactBiome': {
      const share = Object.hasOwn(vector.biomeShares, objective.biomeId) ? finiteOr(vector.biomeShares[objective.biomeId], 0) : 0;
      return {
        score: minimisingShareScore(share, objective),
        explanation: `Exact biome "${objective.biomeId}" covers ${percentText(share)} (lower is better${maxSuffix(objective)}).`,
      };
    }
    case 'minLandPercent': {
      const land = finiteOr(vector.landOcean.landPercent, 0);
      return {
        score: clampScore(land / Math.max(1e-9, objective.minPercent)),
        explanation: `Land coverage ${percentText(land)} against minimum ${percentText(objective.minPercent)}.`,
      };
    }
    case 'maxOceanPercent': {
      const ocean = finiteOr(vector.landOcean.oceanPercent, 0);
      return {
        score: belowLimitScore(ocean, objective.maxPercent, Math.max(10, objective.maxPercent)),
        explanation: `Ocean coverage ${percentText(ocean)} against maximum ${percentText(objective.maxPercent)}.`,
      };
    }
    case 'spawnSafety':
      return spawnSafety(vector);
    case 'flatBuildableSpawn':
      return flatBuildableSpawn(vector);
    case 'mountainCoverage': {
      const target = finiteOr(objective.targetPercent, 25);
      const share = finiteOr(vector.biomeGroups.mountain, 0);
      return {
        score: towardTargetScore(share, target),
        explanation: `Mountain-group biomes cover ${percentText(share)} (target ${percentText(target)}, biome-token proxy).`,
      };
    }
    case 'riverCoverage': {
      const target = finiteOr(objective.targetPercent, 8);
      const share = finiteOr(vector.biomeGroups.river, 0);
      return {
        score: towardTargetScore(share, target),
        explanation: `River-group biomes cover ${percentText(share)} (target ${percentText(target)}, biome-token proxy).`,
      };
    }
    case 'flatlandAwayFromMountains':
      return flatlandAwayFromMountains(vector, finiteOr(objective.targetPercent, 30));
    case 'maximizeSpatialShare': {
      const share = spatialShare(vector, objective.bucket);
      if (share === null) return missingBucket(objective.bucket);
      return {
        score: maximisingShareScore(share, objective),
        explanation: `Terrain bucket "${objective.bucket}" covers ${percentText(share)}${targetSuffix(objective)}.`,
      };
    }
    case 'minimizeSpatialShare': {
      const share = spatialShare(vector, objective.bucket);
      if (share === null) return missingBucket(objective.bucket);
      return {
        score: minimisingShareScore(share, objective),
        explanation: `Terrain bucket "${objective.bucket}" covers ${percentText(share)} (lower is better${maxSuffix(objective)}).`,
      };
    }
    case 'customMetric': {
      const value = getMetricValue(vector, objective.metricKey);
      if (value === null) {
        return {
          score: 0,
          explanation: `Metric "${objective.metricKey}" is unavailable in this metric vector.`,
          warnings: [`customMetric objective could not resolve metric "${objective.metricKey}".`],
        };
      }
      return {
        score: 1 - Math.abs(value - objective.target) / Math.max(1, Math.abs(objective.target)),
        explanation: `Metric "${objective.metricKey}" = ${value.toFixed(3)} against target ${String(objective.target)}.`,
      };
    }
  }
}

export function scoreObjective(objective: AutoTuneObjective, vector: AutoTuneMetricVector): ObjectiveScore {
  const scored = scoreByKind(objective, vector);
  const score = clampScore(scored.score);
  return {
    objective,
    score,
    weightedScore: score * effectiveWeight(objective.weight),
    explanation: scored.explanation,
    warnings: scored.warnings ?? [],
  };
}

export function scoreObjectivesForVector(objectives: readonly AutoTuneObjective[], vector: AutoTuneMetricVector): RegionScore {
  const objectiveScores = objectives.map((objective) => scoreObjective(objective, vector));
  let totalWeight = 0;
  let weighted = 0;
  const warnings = new Set<string>();
  for (const scored of objectiveScores) {
    totalWeight += effectiveWeight(scored.objective.weight);
    weighted += scored.weightedScore;
    for (const warning of scored.warnings) warnings.add(warning);
  }
  return {
    score: totalWeight > 0 ? clampScore(weighted / totalWeight) : 0,
    objectiveScores,
    explanations: objectiveScores.map((scored) => scored.explanation),
    warnings: [...warnings],
  };
}

/** The weighted mean of region scores; a region without a weight weighs 1. */
export function aggregateRegionScores(regions: ReadonlyArray<{ score: number; weight?: number }>): number {
  let totalWeight = 0;
  let weighted = 0;
  for (const region of regions) {
    const weight = region.weight === undefined ? 1 : effectiveWeight(region.weight);
    totalWeight += weight;
    weighted += clampScore(region.score) * weight;
  }
  return totalWeight > 0 ? clampScore(weighted / totalWeight) : 0;
}

function comparisonHolds(actual: number, op: string, value: number): boolean {
  switch (op) {
    case 'lt':
      return actual < value;
    case 'lte':
      return actual <= value;
    case 'gt':
      return actual > value;
    case 'gte':
      return actual >= value;
  }
  return actual === value;
}

/** Each filter must hold in every vector; a filter reports at most its first failure. */
export function evaluateRequiredFilters(
  filters: readonly AutoTuneRequiredFilter[],
  vectors: readonly AutoTuneMetricVector[],
): RequiredFilterResult {
  const failures: string[] = [];
  if (filters.length === 0 || vectors.length === 0) return { passed: true, failures };
  for (const filter of filters) {
    if (typeof filter.value !== 'number' || Number.isNaN(filter.value)) {
      failures.push(`Filter on "${filter.metric}" uses non-numeric value; only numeric metrics are supported (${filter.reason}).`);
      continue;
    }
    for (const vector of vectors) {
      const actual = getMetricValue(vector, filter.metric);
      if (actual === null) {
        failures.push(`Filter metric "${filter.metric}" is unavailable (${filter.reason}).`);
        break;
      }
      if (!comparisonHolds(actual, filter.op, filter.value)) {
        failures.push(
          `Required filter failed: ${filter.metric} ${filter.op} ${String(filter.value)} (actual ${actual.toFixed(2)}) — ${filter.reason}.`,
        );
        break;
      }
    }
  }
  return { passed: failures.length === 0, failures };
}
