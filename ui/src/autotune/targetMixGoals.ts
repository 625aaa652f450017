/**
 * What a target-mix run aims at, in the terms scoring understands: goal rows as objectives, the
 * achieved mix a measurement reached, terrain intents fixed against the measured baseline, and the
 * preset pack a tuned configuration becomes.
 */
import type { TuningPresetPack } from '../tuning/tuningPresets';
import type { TargetMixGoalRow, TerrainIntentRow, TerrainIntentStrength } from './goalRows';
import { getMetricValue, sumBiomeShareMatching, SPATIAL_BUCKETS, type AutoTuneMetricVector, type SpatialBucket } from './metricVector';
import type { NumericOverride } from './numericOverrides';
import type { AutoTuneObjective } from './objectiveScoring';

function asBucket(matcher: string): SpatialBucket {
  // An unknown bucket scores 0 like a report without spatial data; the cast only names the key.
  return matcher as SpatialBucket;
}

export function goalRowObjective(row: TargetMixGoalRow): AutoTuneObjective {
  const weight = row.weight ?? 1;
  const kind = row.matcherKind ?? 'group';
  const floor = row.keep === true ? { keepFloor: true } : {};
  if (row.forbid === true && kind !== 'metric') {
    switch (kind) {
      case 'terrain':
        return { kind: 'minimizeSpatialShare', bucket: asBucket(row.matcher), maxPercent: 0, weight };
      case 'biome':
        return { kind: 'minimizeExactBiome', biomeId: row.matcher, maxPercent: 0, weight };
      case 'token':
        return { kind: 'minimizeBiomeShare', biomeMatcher: row.matcher, maxPercent: 0, weight };
      case 'group':
        return { kind: 'minimizeBiomeGroup', group: row.matcher, maxPercent: 0, weight };
    }
  }
  switch (kind) {
    case 'metric':
      return { kind: 'customMetric', metricKey: row.matcher, target: row.targetPercent, weight };
    case 'terrain':
      return { kind: 'maximizeSpatialShare', bucket: asBucket(row.matcher), targetPercent: row.targetPercent, ...floor, weight };
    case 'biome':
      return { kind: 'maximizeExactBiome', biomeId: row.matcher, targetPercent: row.targetPercent, ...floor, weight };
    case 'token':
      return { kind: 'maximizeBiomeShare', biomeMatcher: row.matcher, targetPercent: row.targetPercent, ...floor, weight };
    case 'group':
      return { kind: 'maximizeBiomeGroup', group: row.matcher, targetPercent: row.targetPercent, ...floor, weight };
  }
}

export function goalRowsToObjectives(rows: readonly TargetMixGoalRow[]): AutoTuneObjective[] {
  return rows.map(goalRowObjective);
}

function finiteOrZero(value: number | null | undefined): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/** The value a vector reached for one goal; missing values count as 0. */
export function achievedGoalValue(row: TargetMixGoalRow, vector: AutoTuneMetricVector): number {
  switch (row.matcherKind ?? 'group') {
    case 'metric':
      return finiteOrZero(getMetricValue(vector, row.matcher));
    case 'terrain':
      return finiteOrZero(vector.spatial?.[asBucket(row.matcher)]);
    case 'biome':
      return finiteOrZero(vector.biomeShares[row.matcher]);
    case 'token':
      return sumBiomeShareMatching(vector, row.matcher);
    case 'group':
      return finiteOrZero(vector.biomeGroups[row.matcher]);
  }
}

export function achievedMix(rows: readonly TargetMixGoalRow[], vector: AutoTuneMetricVector): Record<string, number> {
  const mix: Record<string, number> = {};
  for (const row of rows) mix[row.matcher] = achievedGoalValue(row, vector);
  return mix;
}

/** Wanted goals the baseline does not show at all: only a coarse search can make them appear. */
export function zeroCoverageGoals(rows: readonly TargetMixGoalRow[], baselineMix: Record<string, number>): TargetMixGoalRow[] {
  return rows.filter((row) => row.forbid !== true && row.targetPercent > 0 && (baselineMix[row.matcher] ?? 0) <= 1e-9);
}

const STRENGTH_FACTOR: Readonly<Record<TerrainIntentStrength, number>> = { slight: 0.15, moderate: 0.3, strong: 0.5 };

const INTENT_BUCKET: Readonly<Record<Exclude<TerrainIntentRow['property'], 'peaks'>, SpatialBucket>> = {
  mountains: 'mountain',
  flatland: 'flatland',
  ocean: 'ocean',
  rivers: 'riverBiome',
};

export const PEAKS_METRIC_KEY = 'surface.p90AboveSea';

export interface ResolvedIntent {
  intent: TerrainIntentRow;
  row: TargetMixGoalRow;
  warning: string;
}

/** An intent's target fixed from what the baseline measured. */
export function resolveTerrainIntent(intent: TerrainIntentRow, baseline: AutoTuneMetricVector): ResolvedIntent {
  const strength = intent.strength ?? 'moderate';
  const factor = STRENGTH_FACTOR[strength];
  const weight = intent.weight ?? 1;
  const title = `Intent "${intent.property} ${intent.direction} (${strength})"`;
  if (intent.property === 'peaks') {
    const base = finiteOrZero(baseline.surface.p90AboveSea);
    const target = intent.direction === 'more' ? base * (1 + factor) + 16 : Math.max(0, base * (1 - factor) - 16);
    return {
      intent,
      row: { matcher: PEAKS_METRIC_KEY, matcherKind: 'metric', targetPercent: target, weight },
      warning: `${title} resolved to ${PEAKS_METRIC_KEY} target ${target.toFixed(0)} blocks from the measured baseline.`,
    };
  }
  const bucket = INTENT_BUCKET[intent.property];
  const base = finiteOrZero(baseline.spatial?.[bucket]);
  const target = intent.direction === 'more' ? Math.min(95, base * (1 + factor) + 3) : Math.max(0, base * (1 - factor) - 3);
  return {
    intent,
    row: { matcher: bucket, matcherKind: 'terrain', targetPercent: target, weight },
    warning: `${title} resolved to ${bucket} target ${target.toFixed(1)}% from the measured baseline.`,
  };
}

/** "{matcher} off" for a forbidding goal, else "{matcher} {target}%", joined by ", ". */
export function goalsText(rows: readonly TargetMixGoalRow[]): string {
  return rows.map((row) => (row.forbid === true ? `${row.matcher} off` : `${row.matcher} ${row.targetPercent}%`)).join(', ');
}

export const TARGET_MIX_PRESET_SCHEMA = 'veyra-relief-lab-next.presets.v1';

/** Only density function and noise overrides travel as a preset; none of them gives none. */
export function targetMixPresetPack(input: {
  overrides: readonly NumericOverride[];
  goals: readonly TargetMixGoalRow[];
  jobId: string;
  generatedAt: string;
  sourceStackFingerprint: string;
}): TuningPresetPack | null {
  const kept = input.overrides.filter(
    (override): override is NumericOverride & { kind: 'density_function' | 'noise' } => override.kind === 'density_function' || override.kind === 'noise',
  );
  if (kept.length === 0) return null;
  const goals = goalsText(input.goals);
  return {
    schema: TARGET_MIX_PRESET_SCHEMA,
    version: 1,
    generatedAt: input.generatedAt,
    sourceStackFingerprint: input.sourceStackFingerprint,
    groups: ['AutoTune'],
    note: `Target-Mix Tuner result for: ${goals}. Review before applying; tuning stays an explicit user action.`,
    presets: [
      {
        id: `autotune-target-mix-${input.jobId}`,
        name: `Target mix: ${goals}`,
        group: 'AutoTune',
        description: 'Generated by the Target-Mix Tuner from discovery-cleared controls.',
        overrides: kept.map((override) => ({ kind: override.kind, resource: override.resource ?? '', pointer: override.pointer, value: override.value })),
      },
    ],
  };
}
