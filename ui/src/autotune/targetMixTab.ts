/**
 * The Biome Tuner and Terrain Tuner tabs, framework-free: one shared list of goal rows (biome rows
 * in one tab, terrain rows in the other) and terrain intents, the run settings, the learning run
 * on the current seed, and what the user does with its ranked candidates. Nothing is applied
 * without an explicit action.
 */
import type { TargetMixGoalRow } from './goalRows';
import type { TargetMixTuneCandidate, TargetMixTuneProgress, TargetMixTuneReport } from './targetMixReport';
import { createTargetMixCandidateActions } from './targetMixCandidateActions';
import { createTargetMixGoalEditing } from './targetMixGoalEditing';
import { hintResourceChoices } from './hintResources';
import { createTargetMixSources } from './targetMixSources';
import { scorePercent, type TargetMixTabPorts, type TargetMixTabState } from './targetMixTabState';
import { createTargetMixTuneRun } from './targetMixTuneRun';

export { granularityChoices, runBudget, runGranularity, runRounds, runScanSize } from './targetMixRunSettings';
export { createTargetMixTabState, type TargetMixHistoryEntry, type TargetMixLearningCommands, type TargetMixTabPorts, type TargetMixTabState } from './targetMixTabState';

export const isTerrainRow = (row: TargetMixGoalRow) => row.matcherKind === 'terrain';

/** What the Biome Tuner counts: its goal rows. */
export function biomeRowCount(state: Pick<TargetMixTabState, 'goals'>): number {
  return state.goals.filter((row) => !isTerrainRow(row)).length;
}

/** What the Terrain Tuner counts: the intents plus the terrain rows. */
export function terrainRowCount(state: Pick<TargetMixTabState, 'goals' | 'intents'>): number {
  return state.intents.length + state.goals.filter(isTerrainRow).length;
}

export function progressLine(progress: TargetMixTuneProgress): string {
  return `${progress.evaluationsDone}/${progress.evaluationBudget} evaluations, best score ${scorePercent(progress.bestScore)}% (${progress.phase}: ${progress.currentControl ?? ''})`;
}

export function candidateMixLine(candidate: TargetMixTuneCandidate, goals: readonly TargetMixGoalRow[]): string {
  return goals
    .map((goal) => `${goal.matcher} ${(candidate.achievedMix[goal.matcher] ?? 0).toFixed(1)}%${goal.forbid === true ? ' (forbid)' : ` / ${goal.targetPercent}%`}`)
    .join(', ');
}

export function baselineMixLine(report: TargetMixTuneReport): string {
  return `Baseline mix: ${report.goals.map((goal) => `${goal.matcher} ${(report.baseline.mix[goal.matcher] ?? 0).toFixed(1)}%`).join(', ')}`;
}

export function createTargetMixTab(ports: TargetMixTabPorts, state: TargetMixTabState) {
  const sources = createTargetMixSources(ports.context, state);
  /** What the learning hints' resource field offers for the current known set and priority. */
  const hintResources = () => hintResourceChoices(ports.discoveryReport()?.controls ?? [], state.sourcePriority, sources.owner() !== 'minecraft');
  return {
    state,
    ...sources,
    hintResources,
    ...createTargetMixGoalEditing(state, sources.stackBiomes),
    ...createTargetMixTuneRun(ports, state, sources.bandsDisabled),
    ...createTargetMixCandidateActions(ports, state),
  };
}

export type TargetMixTab = ReturnType<typeof createTargetMixTab>;
