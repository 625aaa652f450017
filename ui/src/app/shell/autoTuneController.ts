// The shell's side of the AutoTune workspace: its state in shallow reactive records (reports are
// replaced whole and never observed inside), built with the shell so that a job goes on while
// another workspace is shown and the stored labels and known controls are there from the start.
import { shallowReactive } from 'vue';
import { createAutoTuneLearningState, type LearningCommands } from '../../autotune/autoTuneLearning';
import type { AutoTuneRuntime, AutoTuneShellContext } from '../../autotune/autoTuneShellContext';
import { createAutoTuneWorkspace, type AutoTuneWorkspace } from '../../autotune/autoTuneWorkspace';
import { createParameterDiscoveryState } from '../../autotune/parameterDiscoveryTab';
import { createSeedDiscoveryState } from '../../autotune/seedDiscoveryTab';
import { cryptoRandom32 } from '../../autotune/seedList';
import { createTargetMixTabState, type TargetMixLearningCommands } from '../../autotune/targetMixTab';

export type AutoTuneRuntimePorts = Partial<AutoTuneRuntime> & {
  learningCommands?: LearningCommands;
  learningRunCommands?: Omit<TargetMixLearningCommands, 'loadLearningKnowledge'>;
};

const notConnected = () => Promise.reject(new Error('the desktop program is not connected'));

function memoryStorage(): AutoTuneRuntime['storage'] {
  const items = new Map<string, string>();
  return {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
    removeItem: (key) => void items.delete(key),
  };
}

export function createAutoTuneController(ports: AutoTuneRuntimePorts = {}, context: AutoTuneShellContext): AutoTuneWorkspace {
  const runtime: AutoTuneRuntime = {
    uploadPreviewStackPayload: notConnected,
    scanRegionMetrics: notConnected,
    storage: memoryStorage(),
    writeClipboard: () => Promise.reject(new Error('no clipboard')),
    now: () => Date.now(),
    setInterval: (run, ms) => globalThis.setInterval(run, ms),
    clearInterval: (handle) => globalThis.clearInterval(handle as ReturnType<typeof setInterval>),
    setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
    clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
    random32: cryptoRandom32,
    ...ports,
  };
  return createAutoTuneWorkspace({
    context,
    runtime,
    learningCommands: ports.learningCommands ?? {
      loadLearningKnowledge: notConnected,
      upsertLearningHint: notConnected,
      deleteLearningHint: notConnected,
      forgetLearningProfile: notConnected,
    },
    learningRunCommands: ports.learningRunCommands,
    states: {
      frame: shallowReactive({ tab: 'meta', clock: shallowReactive({ startedAt: undefined, elapsed: '' }), labelsRevision: 0 }),
      seeds: shallowReactive(createSeedDiscoveryState()),
      discovery: shallowReactive(createParameterDiscoveryState()),
      learning: shallowReactive(createAutoTuneLearningState()),
      targetMix: shallowReactive(createTargetMixTabState()),
    },
  });
}
