/**
 * The AutoTune workspace's frame, framework-free: its tabs with their badges and summary strip,
 * the job clock and the activity the quick strip shows, and what it offers the shell (learning
 * set-up and reset, the discovery lookups for the Tuning workspace, the complete reset).
 */
import { createAutoTuneLearning, type AutoTuneLearningState, type LearningCommands } from './autoTuneLearning';
import { createJobClock, type AutoTuneRuntime, type AutoTuneShellContext, type JobClockState } from './autoTuneShellContext';
import { createDiscoveryLookups } from './discoveryKnownSet';
import { createParameterDiscoveryTab, measurableCount, type ParameterDiscoveryState } from './parameterDiscoveryTab';
import { createSeedDiscoveryTab, type SeedDiscoveryState } from './seedDiscoveryTab';
import { getBuiltInSeedScanProfile } from './seedScanProfiles';
import { biomeRowCount, createTargetMixTab, createTargetMixTabState, terrainRowCount, type TargetMixLearningCommands, type TargetMixTabState } from './targetMixTab';
import { downloadBlobInBrowser } from '../shared/pageDownload';

export type AutoTuneTabId = 'meta' | 'seeds' | 'discovery' | 'biome' | 'terrain';

export const AUTOTUNE_TABS: ReadonlyArray<{ id: AutoTuneTabId; label: string; headline: string }> = [
  { id: 'meta', label: 'Meta', headline: 'Overview - discovery, learning, and run evidence in one place' },
  { id: 'seeds', label: 'Seed Discovery', headline: 'Seed Scanner - rank seeds against world-theme profiles' },
  { id: 'discovery', label: 'Parameter Discovery', headline: 'Parameter Discovery - measure what each control really changes' },
  { id: 'biome', label: 'Biome Tuner', headline: 'Biome Tuner - reach a biome mix on the current seed' },
  { id: 'terrain', label: 'Terrain Tuner', headline: 'Terrain Tuner - shape mountains, flatland, ocean, rivers, and peaks' },
];

export const AUTOTUNE_TAB_STORAGE_KEY = 'veyra-vrl-next.autotune-tab.v1';

export interface AutoTuneFrameState {
  tab: AutoTuneTabId;
  clock: JobClockState;
  /** Counts changes of the runtime tuning labels, so views that show labels draw again. */
  labelsRevision: number;
}

export interface AutoTuneStates {
  frame: AutoTuneFrameState;
  seeds: SeedDiscoveryState;
  discovery: ParameterDiscoveryState;
  learning: AutoTuneLearningState;
  /** The Biome and Terrain Tuner tabs' shared state; a plain one when absent. */
  targetMix?: TargetMixTabState;
}

export interface AutoTuneActivity {
  label: string;
  percent: number;
}

const percentOf = (done: number, total: number) => (total > 0 ? Math.round((done / total) * 100) : 0);

export function storedAutoTuneTab(storage: Pick<Storage, 'getItem'>): AutoTuneTabId {
  let stored: string | null = null;
  try {
    stored = storage.getItem(AUTOTUNE_TAB_STORAGE_KEY);
  } catch {
    // Best effort: the Meta tab.
  }
  return AUTOTUNE_TABS.find((tab) => tab.id === stored)?.id ?? 'meta';
}

export interface AutoTuneWorkspaceOptions {
  context: AutoTuneShellContext;
  runtime: AutoTuneRuntime;
  states: AutoTuneStates;
  learningCommands: LearningCommands;
  /** The learning run's store calls; a tuner run reaches them only once learning has loaded. */
  learningRunCommands?: Omit<TargetMixLearningCommands, 'loadLearningKnowledge'>;
  downloadBlob?: (fileName: string, blob: Blob) => void;
  randomUuid?: () => string;
}

const learningRunsNotConnected: Omit<TargetMixLearningCommands, 'loadLearningKnowledge'> = {
  recordLearningRun: () => Promise.reject(new Error('the desktop program is not connected')),
  recordLearningObservation: () => Promise.reject(new Error('the desktop program is not connected')),
  finishLearningRun: () => Promise.reject(new Error('the desktop program is not connected')),
};

export function createAutoTuneWorkspace(options: AutoTuneWorkspaceOptions) {
  const { context, runtime, states } = options;
  const clock = createJobClock(runtime, states.frame.clock);
  const seeds = createSeedDiscoveryTab(context, runtime, clock, states.seeds);
  const discovery = createParameterDiscoveryTab(
    { ...context, tuningLabelsChanged: () => ((states.frame.labelsRevision += 1), context.tuningLabelsChanged()) },
    runtime,
    clock,
    states.discovery,
  );
  const targetMixState = (states.targetMix ??= createTargetMixTabState());
  const learning = createAutoTuneLearning(
    {
      sourceProfileSummary: context.sourceProfileSummary,
      goalRows: () => targetMixState.goals,
      tunerRunning: () => targetMixState.running,
      randomUuid: options.randomUuid ?? (() => crypto.randomUUID()),
    },
    runtime,
    states.learning,
    options.learningCommands,
  );

  const targetMix = createTargetMixTab(
    {
      context,
      runtime,
      clock,
      learning,
      commands: { loadLearningKnowledge: (profile) => options.learningCommands.loadLearningKnowledge(profile), ...(options.learningRunCommands ?? learningRunsNotConnected) },
      discoveryReport: () => states.discovery.knownSet,
      downloadBlob: options.downloadBlob ?? ((fileName, blob) => downloadBlobInBrowser(fileName, blob)),
    },
    targetMixState,
  );

  states.frame.tab = storedAutoTuneTab(runtime.storage);
  discovery.restore();

  function selectTab(id: AutoTuneTabId): void {
    states.frame.tab = id;
    try {
      runtime.storage.setItem(AUTOTUNE_TAB_STORAGE_KEY, id);
    } catch {
      // Best effort.
    }
  }

  /** What the quick strip shows while a job runs; none otherwise. */
  function activity(): AutoTuneActivity | undefined {
    const found = states.discovery.progress;
    if (states.discovery.running) {
      const done = found?.completedControls ?? 0;
      const total = found?.totalControls ?? 0;
      return { label: `Discovery ${done}/${total}`, percent: percentOf(done, total) };
    }
    if (states.seeds.running) {
      const done = states.seeds.progress?.completedSeeds ?? 0;
      const total = states.seeds.progress?.totalSeeds ?? 0;
      return { label: `Seed scan ${done}/${total}`, percent: percentOf(done, total) };
    }
    if (targetMixState.running) {
      const done = targetMixState.progress?.evaluationsDone ?? 0;
      const total = targetMixState.progress?.evaluationBudget ?? 0;
      return { label: `Tuner ${done}/${total}`, percent: percentOf(done, total) };
    }
    return undefined;
  }

  function badge(id: AutoTuneTabId): string {
    switch (id) {
      case 'meta':
        return targetMixState.history.length > 0 ? `${targetMixState.history.length} runs` : 'info';
      case 'seeds':
        if (states.seeds.running) return 'running';
        return states.seeds.report?.results.length ? String(states.seeds.report.results.length) : '';
      case 'discovery':
        return states.discovery.running ? 'running' : String(states.discovery.knownSet?.controls.length ?? 0);
      case 'biome':
        return targetMixState.running ? 'running' : String(biomeRowCount(targetMixState));
      case 'terrain':
        return targetMixState.running ? 'running' : String(terrainRowCount(targetMixState));
    }
  }

  function summary(id: AutoTuneTabId): Array<{ label: string; value: string }> {
    const known = states.discovery.knownSet;
    switch (id) {
      case 'seeds':
        return [
          { label: 'Profile', value: getBuiltInSeedScanProfile(states.seeds.themeId).label },
          { label: 'Seeds scanned', value: String(states.seeds.report?.seedsScanned ?? 0) },
          { label: 'Best seed', value: states.seeds.report?.results[0]?.seed ?? '--' },
        ];
      case 'discovery':
        return [
          { label: 'Known controls', value: String(known?.controls.length ?? 0) },
          { label: 'Measurable impact', value: String(measurableCount(known)) },
          { label: 'Status', value: states.discovery.running ? 'Running' : 'Idle' },
        ];
      case 'biome':
      case 'terrain':
        return [
          {
            label: id === 'biome' ? 'Biome goals' : 'Intents + buckets',
            value: String(id === 'biome' ? biomeRowCount(targetMixState) : terrainRowCount(targetMixState)),
          },
          { label: 'Best score', value: bestScoreText() },
          { label: 'Status', value: targetMixState.running ? 'Running' : known ? 'Ready' : 'Needs discovery' },
        ];
      case 'meta':
        return [
          { label: 'Observations', value: String(states.learning.knowledge?.observations.length ?? 0) },
          { label: 'Known controls', value: String(known?.controls.length ?? 0) },
          { label: 'Run history', value: String(targetMixState.history.length) },
        ];
    }
  }

  function bestScoreText(): string {
    const best = targetMixState.report?.candidates[0];
    return best ? `${Math.round(best.score * 100)}%` : '--';
  }

  function lookups() {
    return createDiscoveryLookups(states.discovery.knownSet);
  }

  function dispose(): void {
    learning.dispose();
    clock.stop();
  }

  return { states, seeds, discovery, learning, targetMix, selectTab, activity, badge, summary, lookups, applyCompleteResetState: targetMix.applyCompleteResetState, dispose };
}

export type AutoTuneWorkspace = ReturnType<typeof createAutoTuneWorkspace>;
