/**
 * The Biome Tuner and Terrain Tuner tabs, framework-free: one shared list of goal rows (biome rows
 * in one tab, terrain rows in the other) and terrain intents, the run settings, the learning run
 * on the current seed, and what the user does with its ranked candidates. Nothing is applied
 * without an explicit action.
 */
import type { TuningStack } from '../tuning/tuningCatalog';
import { collectTuningPayloadChanges } from '../tuning/tuningEdits';
import { describeTuningFailure, type TuningFailureContext } from '../tuning/tuningRuntime';
import { buildTunedDatapackZip } from '../tuning/tunedDatapack';
import { jsonCopy } from '../tuning/tuningText';
import type { AutoTuneLearning, LearningCommands } from './autoTuneLearning';
import { resolveAutoTuneBaseStack, type AutoTuneRuntime, type AutoTuneShellContext, type JobClock } from './autoTuneShellContext';
import { biomeSourceOwnerNamespace, collectBiomeSourceBiomes } from './biomeSourceOwner';
import type { GoalMatcherKind, TargetMixGoalRow, TerrainIntentRow } from './goalRows';
import { runLearningOrchestratedTune, type LearningStorePort } from './learningOrchestrator';
import { buildLearningModels } from './learningModel';
import { buildLearningRunContext, learningGoalKey, learningRunId, type LearningObservation, type LearningProfileIdentity, type LearningRunCompletion, type LearningRunContext } from './learningRecords';
import { DEFAULT_BIOME_GROUP_TOKENS, SPATIAL_BUCKETS, SPATIAL_BUCKET_INFO } from './metricVector';
import type { NumericOverride } from './numericOverrides';
import type { ParameterDiscoveryReport } from './parameterDiscovery';
import { goalsText } from './targetMixGoals';
import { buildTargetMixCandidatePayload, TARGET_MIX_REGION, type TargetMixTuneCandidate, type TargetMixTuneProgress, type TargetMixTuneReport } from './targetMixReport';
import { runTargetMixTuner } from './targetMixTuner';

export const TARGET_MIX_INITIAL_MESSAGE =
  'Reaches a custom biome mix on the CURRENT seed by moving only discovery-cleared safe controls plus goal-biome climate bands. Run Parameter Discovery first.';
export const LEARNING_REQUIRED_PREFIX = 'Learning is required for Target-Mix tuning: ';
export const HISTORY_LIMIT = 12;
export const GRANULARITY_CHOICES: readonly number[] = [5, 2, 1, 0.5, 0.1, 0.05, 0.01, 0.005];
export const BAND_MOD_PATTERN = /terrablender|biolith/i;

export interface TargetMixHistoryEntry {
  id: string;
  timeLabel: string;
  bestScore: number;
  goalsText: string;
  overrides: NumericOverride[];
}

export interface TargetMixTabState {
  goals: TargetMixGoalRow[];
  intents: TerrainIntentRow[];
  budget: number;
  rounds: number;
  granularity: number;
  scanSize: number;
  sourcePriority: string[];
  running: boolean;
  report: TargetMixTuneReport | undefined;
  runBase: TuningStack | undefined;
  progress: TargetMixTuneProgress | undefined;
  message: string;
  expandedRank: number | undefined;
  baseOverrides: NumericOverride[];
  baseLabel: string;
  history: TargetMixHistoryEntry[];
  appliedOverrides: NumericOverride[];
  dimensionOverride: boolean;
  forceBands: boolean;
  showExpertRows: boolean;
  failure: TuningFailureContext;
}

export function createTargetMixTabState(): TargetMixTabState {
  return {
    goals: [
      { matcher: 'desert', matcherKind: 'group', targetPercent: 80, weight: 3 },
      { matcher: 'swamp', matcherKind: 'group', targetPercent: 10, weight: 1 },
      { matcher: 'tropical', matcherKind: 'group', targetPercent: 5, weight: 1 },
    ],
    intents: [],
    budget: 30,
    rounds: 2,
    granularity: 50,
    scanSize: 1024,
    sourcePriority: ['still_life', 'lithosphere'],
    running: false,
    report: undefined,
    runBase: undefined,
    progress: undefined,
    message: TARGET_MIX_INITIAL_MESSAGE,
    expandedRank: undefined,
    baseOverrides: [],
    baseLabel: '',
    history: [],
    appliedOverrides: [],
    dimensionOverride: false,
    forceBands: false,
    showExpertRows: false,
    failure: { phase: 'starting' },
  };
}

/** The commands a learning run stores through: the workspace's learning commands and the run's three. */
export interface TargetMixLearningCommands extends Pick<LearningCommands, 'loadLearningKnowledge'> {
  recordLearningRun(profile: LearningProfileIdentity, run: LearningRunContext): Promise<void>;
  recordLearningObservation(observation: LearningObservation): Promise<void>;
  finishLearningRun(completion: LearningRunCompletion): Promise<void>;
}

export interface TargetMixTabPorts {
  context: AutoTuneShellContext;
  runtime: AutoTuneRuntime;
  clock: JobClock;
  learning: AutoTuneLearning;
  commands: TargetMixLearningCommands;
  discoveryReport(): ParameterDiscoveryReport | undefined;
  downloadBlob(fileName: string, blob: Blob): void;
}

export const isTerrainRow = (row: TargetMixGoalRow) => row.matcherKind === 'terrain';

/** What the Biome Tuner counts: its goal rows. */
export function biomeRowCount(state: Pick<TargetMixTabState, 'goals'>): number {
  return state.goals.filter((row) => !isTerrainRow(row)).length;
}

/** What the Terrain Tuner counts: the intents plus the terrain rows. */
export function terrainRowCount(state: Pick<TargetMixTabState, 'goals' | 'intents'>): number {
  return state.intents.length + state.goals.filter(isTerrainRow).length;
}

const limited = (value: number, min: number, max: number, fallback: number) =>
  !Number.isFinite(value) || value === 0 ? fallback : Math.min(max, Math.max(min, value));

export function runBudget(value: number): number {
  return limited(Math.round(value), 3, 5000, 30);
}

export function runRounds(value: number): number {
  return limited(Math.round(value), 1, 20, 2);
}

export function runGranularity(value: number): number {
  return limited(value, 0.005, 400, 50);
}

export function runScanSize(value: number): number {
  return limited(Math.round(value), 256, 8192, 1024);
}

/** The fixed choices, with the current value added and sorted when it is none of them. */
export function granularityChoices(current: number): number[] {
  return GRANULARITY_CHOICES.includes(current) ? [...GRANULARITY_CHOICES] : [...GRANULARITY_CHOICES, current].sort((a, b) => b - a);
}

const percent = (score: number) => Math.round(score * 100);

export function progressLine(progress: TargetMixTuneProgress): string {
  return `${progress.evaluationsDone}/${progress.evaluationBudget} evaluations, best score ${percent(progress.bestScore)}% (${progress.phase}: ${progress.currentControl ?? ''})`;
}

export function candidateMixLine(candidate: TargetMixTuneCandidate, goals: readonly TargetMixGoalRow[]): string {
  return goals
    .map((goal) => `${goal.matcher} ${(candidate.achievedMix[goal.matcher] ?? 0).toFixed(1)}%${goal.forbid === true ? ' (forbid)' : ` / ${goal.targetPercent}%`}`)
    .join(', ');
}

export function baselineMixLine(report: TargetMixTuneReport): string {
  return `Baseline mix: ${report.goals.map((goal) => `${goal.matcher} ${(report.baseline.mix[goal.matcher] ?? 0).toFixed(1)}%`).join(', ')}`;
}

export function datapackGoalLabel(report: TargetMixTuneReport | undefined): string {
  if (!report) return 'tuned';
  return report.goals.map((goal) => goal.matcher).join('-').replace(/[^A-Za-z0-9_-]+/g, '-');
}

function timeOfDay(iso: string): string {
  return iso.slice(11, 19);
}

export function createTargetMixTab(ports: TargetMixTabPorts, state: TargetMixTabState) {
  const { context, runtime } = ports;
  let cancelRequested = false;

  function workingStack(): TuningStack | undefined {
    return context.tuningPayload() ?? context.baselineTuningPayload();
  }

  function stackBiomes(): string[] {
    return collectBiomeSourceBiomes(workingStack()?.biomeSourceJson ?? null);
  }

  /** TerraBlender or Biolith replace the biome source in-game: band edits only reach the preview. */
  function bandMods(): string[] {
    const sources = context.sourceProfileSummary()?.previewSources ?? [];
    return sources
      .filter((source) => (source.kind === 'mod_jar' || source.key.startsWith('mod_jar:')) && BAND_MOD_PATTERN.test(`${source.name ?? ''} ${source.key}`))
      .map((source) => source.name ?? source.key);
  }

  function bandsDisabled(): boolean {
    return bandMods().length > 0 && !state.forceBands;
  }

  function owner(): string {
    const stack = context.appliedTuningPayload() ?? context.baselineTuningPayload() ?? context.tuningPayload();
    return stack ? biomeSourceOwnerNamespace(stack.biomeSourceJson) : 'minecraft';
  }

  function sourceTokens(): string[] {
    const groups = context.tuningWorkbench()?.groups ?? [];
    const tokens = groups.map((group) => group.id).filter((id) => id !== 'minecraft' && id !== 'biome_source' && id !== 'noise_settings');
    tokens.sort();
    return owner() === 'minecraft' ? ['biome_source', ...tokens, 'minecraft'] : tokens;
  }

  function sourceLabel(token: string): string {
    if (token === 'biome_source') return 'Climate bands (vanilla biome source)';
    return token === owner() ? `${token} (incl. its climate bands)` : token;
  }

  function sourceToggleDisabled(token: string): boolean {
    return token === 'minecraft' && owner() !== 'minecraft';
  }

  function toggleSource(token: string): void {
    if (sourceToggleDisabled(token)) return;
    const index = state.sourcePriority.indexOf(token);
    state.sourcePriority = index >= 0 ? state.sourcePriority.filter((t) => t !== token) : [...state.sourcePriority, token];
  }

  function moveSource(token: string, direction: -1 | 1): void {
    const list = [...state.sourcePriority];
    const index = list.indexOf(token);
    const other = index + direction;
    if (index < 0 || other < 0 || other >= list.length) return;
    [list[index], list[other]] = [list[other]!, list[index]!];
    state.sourcePriority = list;
  }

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

  function reportProgress(progress: TargetMixTuneProgress): void {
    state.progress = progress;
    state.failure = { phase: progress.phase, control: progress.currentControl ?? undefined, value: progress.currentValue ?? undefined, revision: progress.revision ?? undefined };
  }

  async function tune(): Promise<void> {
    if (state.running) return;
    const discovery = ports.discoveryReport();
    if (!discovery) {
      state.message = 'Run Parameter Discovery first - the tuner only moves controls discovery cleared as relevant and safe.';
      return;
    }
    if (state.goals.length === 0 && state.intents.length === 0) {
      state.message = 'Add at least one intent or goal row.';
      return;
    }
    cancelRequested = false;
    state.failure = { phase: 'starting' };
    state.report = undefined;
    state.runBase = undefined;
    state.expandedRank = undefined;
    state.running = true;
    ports.clock.start();
    state.message = 'Loading base preview stack...';
    try {
      const base = await resolveAutoTuneBaseStack(context);
      if (!base) {
        state.message = 'Load a source profile first.';
        return;
      }
      state.runBase = jsonCopy(base);
      const learning = ports.learning;
      if (!learning.state.profile || !learning.state.knowledge) {
        await learning.initializeLearningForPayload(context.baselineTuningPayload() ?? base);
      }
      const profile = learning.state.profile;
      if (!profile || !learning.state.knowledge) {
        state.message = `${LEARNING_REQUIRED_PREFIX}${learning.state.message}`;
        return;
      }
      const goals = jsonCopy(state.goals);
      const intents = jsonCopy(state.intents);
      const goalKey = learningGoalKey(goals, intents);
      const startedAt = runtime.now();
      const runId = learningRunId(startedAt);
      const priority = profile.biomeOverhaulNamespace ? state.sourcePriority.filter((token) => token !== 'minecraft') : [...state.sourcePriority];
      const region = { ...TARGET_MIX_REGION, size: runScanSize(state.scanSize) };
      const baseOverrides = jsonCopy(state.baseOverrides);
      const run = buildLearningRunContext({ startedAtMs: startedAt, profile, seed: base.seed, dimension: base.dimension, scanRegion: region, baselineOverrides: baseOverrides, goalKey });
      const withModels = async (p: LearningProfileIdentity) => {
        const knowledge = await ports.commands.loadLearningKnowledge(p);
        const models = buildLearningModels(knowledge.observations ?? [], goalKey);
        return { ...knowledge, controls: models.controls, interactions: models.interactions };
      };
      const store: LearningStorePort = {
        loadKnowledge: withModels,
        recordRun: (p, r) => ports.commands.recordLearningRun(p, r),
        recordObservation: (observation) => ports.commands.recordLearningObservation(observation),
        finishRun: (completion) => ports.commands.finishLearningRun(completion),
      };
      const runBase = state.runBase;
      const { report } = await runLearningOrchestratedTune({
        profile,
        run,
        store,
        now: runtime.now,
        tune: (input) =>
          runTargetMixTuner({
            baseStack: runBase,
            goals,
            intents,
            discoveryReport: discovery,
            learningProfile: input.profile,
            knowledge: input.knowledge,
            hints: input.hints,
            onObservation: input.onObservation,
            runContext: run,
            evaluationBudget: runBudget(state.budget),
            rounds: runRounds(state.rounds),
            granularityPercent: runGranularity(state.granularity),
            sourcePriority: priority,
            baseOverrides,
            disableClimateBands: bandsDisabled(),
            scanRegion: region,
            maxControls: 24,
            previewHeightLimit: context.previewHeightLimit(),
            jobId: runId,
            uploadPreviewStackPayload: runtime.uploadPreviewStackPayload,
            scanRegionMetrics: runtime.scanRegionMetrics,
            now: runtime.now,
            isCancelled: () => cancelRequested,
            onProgress: reportProgress,
          }),
      });
      await learning.refresh();
      state.report = report;
      const best = report.candidates[0];
      if (best) {
        state.history = [
          { id: report.jobId, timeLabel: timeOfDay(report.generatedAt), bestScore: best.score, goalsText: goalsText(goals), overrides: jsonCopy(best.overrides) },
          ...state.history,
        ].slice(0, HISTORY_LIMIT);
      }
      if (report.status === 'cancelled') state.message = `Tuning cancelled after ${report.evaluations} evaluations. Partial results kept.`;
      else if (best) state.message = `Best configuration scores ${percent(best.score)}% vs baseline ${percent(report.baseline.score)}% after ${report.evaluations} evaluations.`;
      else state.message = 'No usable configuration found; check warnings.';
    } catch (error) {
      const failure = describeTuningFailure(error, state.failure);
      const at = failure.control ? ` at ${failure.control}` : '';
      const value = failure.value !== undefined ? ` value ${String(failure.value)}` : '';
      state.message = `Tuning failed during ${failure.phase}${at}${value}: ${failure.message}`;
    } finally {
      state.running = false;
      state.progress = undefined;
      ports.clock.stop();
      context.raiseGeneration();
    }
  }

  function cancel(): void {
    cancelRequested = true;
    state.message = 'Cancelling after the current evaluation...';
  }

  function exportJson(): void {
    if (!state.report) return;
    context.downloadJsonFile(`vrl-target-mix-${runtime.now()}.json`, state.report);
    state.message = 'Target-mix report saved as JSON.';
  }

  async function applyCandidate(candidate: TargetMixTuneCandidate): Promise<void> {
    const runBase = state.runBase;
    if (!runBase) {
      state.message = 'This candidate has no scored run snapshot. Run the tuner again before applying it.';
      return;
    }
    try {
      if (!context.tuningPayload() && !context.baselineTuningPayload()) await context.loadTuningWorkbench();
      const baseline = context.baselineTuningPayload();
      if (!baseline) {
        state.message = 'Load a source profile first so the tuning workbench can hold the applied changes.';
        return;
      }
      context.clearTuningSliderDraft();
      const stack = buildTargetMixCandidatePayload(runBase, candidate);
      const changes = collectTuningPayloadChanges(baseline, stack);
      context.applyTuningChangesToLive(stack, changes);
      state.appliedOverrides = jsonCopy(candidate.overrides);
      state.message = `${candidate.overrides.length} overrides applied and pushed to the live preview (${changes.length} tracked changes visible in Tuning, incl. Biome Source climate bands).`;
    } catch (error) {
      state.message = `Apply failed: ${describeTuningFailure(error, { phase: 'apply' }).message}`;
    }
  }

  function setBase(candidate: TargetMixTuneCandidate): void {
    state.baseOverrides = jsonCopy(candidate.overrides);
    state.baseLabel = `rank ${candidate.rank} (${percent(candidate.score)}%, ${candidate.overrides.length} overrides)`;
    state.message = `Base set to ${state.baseLabel}. The next tune builds on top of it - adjust source priority (e.g. move Lithosphere first) and run again.`;
  }

  function setBaseFromHistory(entry: TargetMixHistoryEntry): void {
    state.baseOverrides = jsonCopy(entry.overrides);
    state.baseLabel = `${entry.timeLabel} (${percent(entry.bestScore)}%)`;
    state.message = `Base set to history run ${state.baseLabel}. The next tune stacks on top.`;
  }

  function clearBase(): void {
    state.baseOverrides = [];
    state.baseLabel = '';
    state.message = 'Base overrides cleared; the next tune starts from the unmodified stack.';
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

  function datapackOptions(name: string) {
    return {
      name,
      baseline: context.baselineTuningPayload(),
      includeDimensionOverride: state.dimensionOverride,
      minecraftVersion: context.session().minecraftVersion,
      heightLimit: context.previewHeightLimit(),
    };
  }

  function exportCandidateDatapack(candidate: TargetMixTuneCandidate): void {
    try {
      const runBase = state.runBase;
      if (!runBase) {
        state.message = 'Load a source profile first - datapack export needs the tuned preview stack.';
        return;
      }
      const stack = buildTargetMixCandidatePayload(runBase, candidate);
      const label = datapackGoalLabel(state.report);
      const zip = buildTunedDatapackZip(stack, datapackOptions(`VEYRA AutoTune ${label}`));
      ports.downloadBlob(`veyra-autotune-${label}-rank${candidate.rank}.zip`, new Blob([zip as BlobPart], { type: 'application/zip' }));
      const mode = state.dimensionOverride ? 'experimental dimension replacement' : 'safe resource overrides only';
      state.message = `Datapack exported (rank ${candidate.rank}, ${mode}). Enable it when creating a NEW world and keep the same mods installed.`;
    } catch (error) {
      state.message = `Datapack export failed: ${describeTuningFailure(error, { phase: 'export' }).message}`;
    }
  }

  function exportWorldDatapack(): void {
    try {
      const stack = context.appliedTuningPayload() ?? context.tuningPayload() ?? context.baselineTuningPayload();
      if (!stack) {
        state.message = 'Nothing to export yet - apply a tuned configuration or load a profile first.';
        return;
      }
      const zip = buildTunedDatapackZip(stack, datapackOptions('VEYRA AutoTune world'));
      ports.downloadBlob(`veyra-autotune-world-${runtime.now()}.zip`, new Blob([zip as BlobPart], { type: 'application/zip' }));
      const mode = state.dimensionOverride ? 'experimental dimension replacement' : 'safe changed density/noise resources only';
      state.message = `Datapack .zip exported (${mode}). Enable it when creating a NEW world with the same mods installed.`;
    } catch (error) {
      state.message = `Datapack export failed: ${describeTuningFailure(error, { phase: 'export' }).message}`;
    }
  }

  function bucketInfo(bucket: string): string {
    return (SPATIAL_BUCKET_INFO as Record<string, string>)[bucket] ?? '';
  }

  return {
    state,
    stackBiomes,
    bandMods,
    bandsDisabled,
    owner,
    sourceTokens,
    sourceLabel,
    sourceToggleDisabled,
    toggleSource,
    moveSource,
    addGoal,
    addBucketRow,
    removeGoal,
    replaceGoal,
    setGoalKind,
    setGoalForbid,
    setGoalKeep,
    addIntent,
    removeIntent,
    tune,
    cancel,
    exportJson,
    applyCandidate,
    setBase,
    setBaseFromHistory,
    clearBase,
    guardOtherResult,
    exportCandidateDatapack,
    exportWorldDatapack,
    bucketInfo,
  };
}

export type TargetMixTab = ReturnType<typeof createTargetMixTab>;
