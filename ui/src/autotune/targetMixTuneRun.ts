/**
 * One learning run of the Biome or Terrain Tuner on the current seed: checks what it needs, runs
 * the tuner through the learning store, keeps the report and a history entry, and can be
 * cancelled after the current evaluation.
 */
import { describeTuningFailure, type TuningFailureContext } from '../tuning/tuningRuntime';
import { jsonCopy } from '../shared/jsonCopy';
import { resolveAutoTuneBaseStack } from './autoTuneShellContext';
import type { TargetMixGoalRow } from './goalRows';
import { runLearningOrchestratedTune, type LearningStorePort } from './learningOrchestrator';
import { buildLearningModels } from './learningModel';
import { buildLearningRunContext, learningGoalKey, learningRunId, type LearningProfileIdentity } from './learningRecords';
import { goalsText } from './targetMixGoals';
import { TARGET_MIX_REGION, type TargetMixTuneProgress, type TargetMixTuneReport } from './targetMixReport';
import { runBudget, runGranularity, runRounds, runScanSize } from './targetMixRunSettings';
import { scorePercent, type TargetMixLearningCommands, type TargetMixTabPorts, type TargetMixTabState } from './targetMixTabState';
import { runTargetMixTuner } from './targetMixTuner';

export const LEARNING_REQUIRED_PREFIX = 'Learning is required for Target-Mix tuning: ';
export const HISTORY_LIMIT = 12;

function timeOfDay(iso: string): string {
  return iso.slice(11, 19);
}

/** The store a run learns through; knowledge comes with its models fitted for these goals. */
function learningStoreFor(commands: TargetMixLearningCommands, goalKey: string): LearningStorePort {
  const withModels = async (p: LearningProfileIdentity) => {
    const knowledge = await commands.loadLearningKnowledge(p);
    const models = buildLearningModels(knowledge.observations ?? [], goalKey);
    return { ...knowledge, controls: models.controls, interactions: models.interactions };
  };
  return {
    loadKnowledge: withModels,
    recordRun: (p, r) => commands.recordLearningRun(p, r),
    recordObservation: (observation) => commands.recordLearningObservation(observation),
    finishRun: (completion) => commands.finishLearningRun(completion),
  };
}

/** Keeps the report, puts its best candidate at the head of the history and says how it went. */
function keepFinishedRun(state: TargetMixTabState, report: TargetMixTuneReport, goals: readonly TargetMixGoalRow[]): void {
  state.report = report;
  const best = report.candidates[0];
  if (best) {
    state.history = [
      { id: report.jobId, timeLabel: timeOfDay(report.generatedAt), bestScore: best.score, goalsText: goalsText(goals), overrides: jsonCopy(best.overrides) },
      ...state.history,
    ].slice(0, HISTORY_LIMIT);
  }
  if (report.status === 'cancelled') state.message = `Tuning cancelled after ${report.evaluations} evaluations. Partial results kept.`;
  else if (best) state.message = `Best configuration scores ${scorePercent(best.score)}% vs baseline ${scorePercent(report.baseline.score)}% after ${report.evaluations} evaluations.`;
  else state.message = 'No usable configuration found; check warnings.';
}

function failureMessage(error: unknown, context: TuningFailureContext): string {
  const failure = describeTuningFailure(error, context);
  const at = failure.control ? ` at ${failure.control}` : '';
  const value = failure.value !== undefined ? ` value ${String(failure.value)}` : '';
  return `Tuning failed during ${failure.phase}${at}${value}: ${failure.message}`;
}

export function createTargetMixTuneRun(ports: TargetMixTabPorts, state: TargetMixTabState, bandsDisabled: () => boolean) {
  const { context, runtime } = ports;
  let cancelRequested = false;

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
      const runBase = state.runBase;
      const { report } = await runLearningOrchestratedTune({
        profile,
        run,
        store: learningStoreFor(ports.commands, goalKey),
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
      keepFinishedRun(state, report, goals);
    } catch (error) {
      state.message = failureMessage(error, state.failure);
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

  return { tune, cancel };
}
