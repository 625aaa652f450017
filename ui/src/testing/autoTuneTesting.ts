// A workspace over fakes for tests: a shell context, a program that measures stacks by a rule,
// storage, clipboard and timers that the test drives.
import type { RegionMetricsRequest, RegionMetricsResponse } from '../bridge/nativeRenderClient';
import { report } from './regionMetricsReport';
import type { TuningStack } from '../tuning/tuningCatalog';
import { createTuningCatalogFromPreviewStack } from '../tuning/tuningCatalog';
import { createAutoTuneLearningState, type LearningCommands } from '../autotune/autoTuneLearning';
import type { AutoTuneRuntime, AutoTuneShellContext } from '../autotune/autoTuneShellContext';
import { createAutoTuneWorkspace } from '../autotune/autoTuneWorkspace';
import { createParameterDiscoveryState } from '../autotune/parameterDiscoveryTab';
import { createSeedDiscoveryState } from '../autotune/seedDiscoveryTab';

export function testStack(fields: Partial<TuningStack> = {}): TuningStack {
  return {
    schema: 'veyra-relief-lab-next.preview-stack.v1',
    seed: '0',
    dimension: 'minecraft:overworld',
    sourceStackFingerprint: 'fingerprint-of-the-test-stack',
    selectedSourceKeys: ['datapack:deeper-oceans.zip'],
    sourceProfilePath: '/instances/test',
    densityFunctions: { 'deeper_oceans:offset': { argument1: 2, argument2: 0.5 } },
    noises: { 'minecraft:erosion': { firstOctave: -9, amplitudes: [1, 1] } },
    noiseGeneratorSettingsJson: null,
    biomeSourceJson: null,
    levelMinY: -64,
    levelMaxY: 320,
    ...fields,
  } as unknown as TuningStack;
}

export interface FakeTimers {
  now: number;
  timeouts: Array<{ at: number; run: () => void; cleared: boolean }>;
  advance(ms: number): void;
}

export function createTestWorkspace(options: {
  stacks?: { working?: TuningStack; baseline?: TuningStack; applied?: TuningStack };
  profileRestored?: boolean;
  storage?: Record<string, string>;
  failingStorage?: boolean;
  clipboard?: (text: string) => Promise<void>;
  learningCommands?: LearningCommands;
  summary?: AutoTuneShellContext['sourceProfileSummary'];
  random?: number[];
  onUpload?: (revision: string) => void;
} = {}) {
  const items = new Map(Object.entries(options.storage ?? {}));
  const uploads: Array<{ revision: string; stack: TuningStack }> = [];
  const scans: RegionMetricsRequest[] = [];
  const downloads: Array<{ name: string; value: unknown }> = [];
  const appliedSeeds: string[] = [];
  const calls = { raiseGeneration: 0, labelsChanged: 0, loadProfileStack: 0 };
  const timers: FakeTimers = {
    now: 1_700_000_000_000,
    timeouts: [],
    advance(ms) {
      this.now += ms;
      for (const timeout of this.timeouts) {
        if (!timeout.cleared && timeout.at <= this.now) {
          timeout.cleared = true;
          timeout.run();
        }
      }
    },
  };
  const storage = {
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => {
      if (options.failingStorage) throw new Error('QuotaExceededError');
      items.set(key, value);
    },
    removeItem: (key: string) => void items.delete(key),
  };
  const random = [...(options.random ?? [])];
  const runtime: AutoTuneRuntime = {
    uploadPreviewStackPayload: async (revision, stack) => {
      uploads.push({ revision, stack: stack as TuningStack });
      options.onUpload?.(revision);
    },
    scanRegionMetrics: async (request): Promise<RegionMetricsResponse> => {
      scans.push(request);
      return report({ revision: request.revision });
    },
    storage,
    writeClipboard: options.clipboard ?? (async () => {}),
    now: () => timers.now,
    setInterval: () => 'interval',
    clearInterval: () => {},
    setTimeout: (run, ms) => {
      const timeout = { at: timers.now + ms, run, cleared: false };
      timers.timeouts.push(timeout);
      return timeout;
    },
    clearTimeout: (handle) => {
      (handle as { cleared: boolean }).cleared = true;
    },
    random32: () => random.shift() ?? 7,
  };
  const stacks = options.stacks ?? {};
  const context: AutoTuneShellContext = {
    session: () => ({ seed: '0', dimension: 'minecraft:overworld', minecraftVersion: '1_21_1' }),
    sourceProfile: () => (options.profileRestored ? { status: 'restored', snapshot: { sourcePath: '/instances/test' } } : { status: 'vanilla', snapshot: {} }),
    previewHeightLimit: () => 512,
    raiseGeneration: () => void (calls.raiseGeneration += 1),
    tuningPayload: () => stacks.working,
    baselineTuningPayload: () => stacks.baseline,
    appliedTuningPayload: () => stacks.applied,
    tuningWorkbench: () => (stacks.baseline ? createTuningCatalogFromPreviewStack(stacks.baseline) : undefined),
    selectedTuningResourceKey: () => '',
    sourceProfileSummary: options.summary ?? (() => undefined),
    applySeedToMap: (seed) => void appliedSeeds.push(seed),
    loadTuningWorkbench: async () => {},
    clearTuningSliderDraft: () => {},
    applyTuningChangesToLive: (stack) => stack,
    downloadJsonFile: (name, value) => void downloads.push({ name, value }),
    loadProfileStack: async () => {
      calls.loadProfileStack += 1;
      return testStack();
    },
    tuningLabelsChanged: () => void (calls.labelsChanged += 1),
  };
  const workspace = createAutoTuneWorkspace({
    context,
    runtime,
    learningCommands: options.learningCommands ?? {
      loadLearningKnowledge: () => Promise.reject(new Error('AutoTune is being reworked and is temporarily disabled.')),
      upsertLearningHint: () => Promise.reject(new Error('AutoTune is being reworked and is temporarily disabled.')),
      deleteLearningHint: () => Promise.reject(new Error('AutoTune is being reworked and is temporarily disabled.')),
      forgetLearningProfile: () => Promise.reject(new Error('AutoTune is being reworked and is temporarily disabled.')),
    },
    randomUuid: () => '00000000-0000-4000-8000-000000000001',
    states: {
      frame: { tab: 'meta', clock: { startedAt: undefined, elapsed: '' }, labelsRevision: 0 },
      seeds: createSeedDiscoveryState(),
      discovery: createParameterDiscoveryState(),
      learning: createAutoTuneLearningState(),
    },
  });
  return { workspace, items, uploads, scans, downloads, appliedSeeds, calls, timers };
}
