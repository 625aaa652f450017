/**
 * Editing the tuner's goal rows and terrain intents, including guard rows that defend what the
 * other tuner achieved.
 */
import type { GoalMatcherKind, TargetMixGoalRow } from './goalRows';
import { DEFAULT_BIOME_GROUP_TOKENS, SPATIAL_BUCKETS, SPATIAL_BUCKET_INFO } from './metricVector';
import type { TargetMixTabState } from './targetMixTabState';

export function createTargetMixGoalEditing(state: TargetMixTabState, stackBiomes: () => string[]) {
  function replaceGoal(index: number, row: TargetMixGoalRow): void {
    state.goals = state.goals.map((goal, i) => (i === index ? row : goal));
  }

  function addGoal(): void {
    state.goals = [...state.goals, { matcher: 'plains', matcherKind: 'token', targetPercent: 10, weight: 1 }];
  }

  function addBucketRow(): void {
    state.goals = [...state.goals, { matcher: SPATIAL_BUCKETS[0], matcherKind: 'terrain', targetPercent: 30, weight: 1 }];
  }

  function removeGoal(index: number): void {
    state.goals = state.goals.filter((_, i) => i !== index);
  }

  /** A new type snaps the matcher to its first valid entry when the text is not valid there. */
  function setGoalKind(index: number, kind: GoalMatcherKind): void {
    const row = state.goals[index];
    if (!row) return;
    const valid = kind === 'biome' ? stackBiomes() : kind === 'terrain' ? [...SPATIAL_BUCKETS] : kind === 'group' ? Object.keys(DEFAULT_BIOME_GROUP_TOKENS) : [];
    const matcher = valid.length > 0 && !valid.includes(row.matcher) ? valid[0]! : row.matcher;
    replaceGoal(index, { ...row, matcherKind: kind, matcher });
  }

  function setGoalForbid(index: number, forbid: boolean): void {
    const row = state.goals[index];
    if (row) replaceGoal(index, { ...row, forbid, keep: forbid ? false : row.keep });
  }

  function setGoalKeep(index: number, keep: boolean): void {
    const row = state.goals[index];
    if (row) replaceGoal(index, { ...row, keep, forbid: keep ? false : row.forbid });
  }

  function addIntent(): void {
    state.intents = [...state.intents, { property: 'mountains', direction: 'more', strength: 'moderate', weight: 1 }];
  }

  function removeIntent(index: number): void {
    state.intents = state.intents.filter((_, i) => i !== index);
  }

  /** Keep rows that defend the other tuner's achieved mix while this one reshapes its own goals. */
  function guardOtherResult(from: 'biome' | 'terrain'): void {
    const best = state.report?.candidates[0];
    if (!state.report || !best) {
      state.message = 'No completed run to guard yet - finish a tune first.';
      return;
    }
    const guarded = state.report.goals.filter((goal) => goal.forbid !== true && (from === 'biome' ? goal.matcherKind === 'terrain' : goal.matcherKind !== 'terrain'));
    if (guarded.length === 0) {
      state.message = from === 'biome' ? 'The last run had no terrain goals to guard.' : 'The last run had no biome goals to guard.';
      return;
    }
    let goals = [...state.goals];
    let count = 0;
    for (const goal of guarded) {
      const achieved = best.achievedMix[goal.matcher];
      if (achieved === undefined) continue;
      const floor = Math.max(0, Math.floor(achieved * 10) / 10);
      const kind = goal.matcherKind ?? 'group';
      const existing = goals.findIndex((row) => row.keep === true && row.matcher === goal.matcher && (row.matcherKind ?? 'group') === kind);
      if (existing >= 0) goals = goals.map((row, i) => (i === existing ? { ...row, targetPercent: floor } : row));
      else goals.push({ matcher: goal.matcher, matcherKind: kind, targetPercent: floor, weight: goal.weight ?? 1, keep: true });
      count += 1;
    }
    state.goals = goals;
    state.message = `${count} keep >= guard row(s) set from the last run's achieved mix. They defend the previous result while this tuner reshapes its own goals.`;
  }

  function bucketInfo(bucket: string): string {
    return (SPATIAL_BUCKET_INFO as Record<string, string>)[bucket] ?? '';
  }

  return { replaceGoal, addGoal, addBucketRow, removeGoal, setGoalKind, setGoalForbid, setGoalKeep, addIntent, removeIntent, guardOtherResult, bucketInfo };
}
