/**
 * The rows a target-mix run aims at: wanted, forbidden or guarded shares of biomes and terrain
 * buckets (or a metric's value), and the terrain intents that stand for terrain rows until the
 * baseline fixes their targets.
 */
export type GoalMatcherKind = 'group' | 'token' | 'biome' | 'terrain' | 'metric';

export interface TargetMixGoalRow {
  matcher: string;
  /** "group" when absent. */
  matcherKind?: GoalMatcherKind;
  /** 0..100; a metric target is in the metric's own unit. */
  targetPercent: number;
  /** 1 when absent. */
  weight?: number;
  /** Penalise any presence. */
  forbid?: boolean;
  /** Full score while the share stays at or above the target. */
  keep?: boolean;
}

export type TerrainIntentProperty = 'mountains' | 'flatland' | 'ocean' | 'rivers' | 'peaks';
export type TerrainIntentStrength = 'slight' | 'moderate' | 'strong';

export interface TerrainIntentRow {
  property: TerrainIntentProperty;
  /** For peaks: taller or lower. */
  direction: 'more' | 'less';
  /** "moderate" when absent. */
  strength?: TerrainIntentStrength;
  /** 1 when absent. */
  weight?: number;
}

/** An intent before the baseline is measured: a terrain row with target 0. */
export function terrainIntentGoalRow(intent: TerrainIntentRow): TargetMixGoalRow {
  return {
    matcher: `intent:${intent.property}:${intent.direction}:${intent.strength ?? 'moderate'}`,
    matcherKind: 'terrain',
    targetPercent: 0,
    weight: intent.weight ?? 1,
  };
}
