// The workbenches the shell holds: Tuning, Compare and AutoTune, wired to the map's session, the
// settings and each other; AutoTune's learning follows the Tuning workspace's stack, and its
// applied overrides and stacked-run base go with a complete reset of it.
import { watch, type ComputedRef, type ShallowRef } from 'vue';
import type { VeyraApplicationState } from '../startup/veyraApplicationApi';
import type { VrlWorkspaceId } from '../../settings/vrlSettings';
import { downloadJson } from '../../shared/pageDownload';
import { createAutoTuneController, type AutoTuneRuntimePorts } from './autoTuneController';
import { createCompareController, type CompareControllerInputs } from './compareController';
import { createTuningController } from './tuningController';
import type { VrlSettingsLiveState } from './vrlSettingsCompose';

export interface WorkbenchHost {
  app: ShallowRef<VeyraApplicationState>;
  live: VrlSettingsLiveState;
  revision: ComputedRef<string>;
  now: () => number;
  /** Without it, loading a stack fails. */
  loadProfileStack?: CompareControllerInputs['loadProfileStack'];
  /** What AutoTune measures with and stores in; without it AutoTune jobs fail and nothing is stored. */
  autoTune?: AutoTuneRuntimePorts;
  raiseGeneration(): void;
  applyMapTarget(): void;
  openWorkspace(id: VrlWorkspaceId): void;
}

export function createWorkbenchControllers({ app, live, revision, now, autoTune, raiseGeneration, applyMapTarget, openWorkspace, ...host }: WorkbenchHost) {
  const loadProfileStack = host.loadProfileStack ?? (() => Promise.reject(new Error('no preview stack loader')));
  const tuning = createTuningController({
    profileSourcePath: () => {
      const profile = app.value.sourceProfile;
      return profile.status === 'restored' ? profile.snapshot.sourcePath || undefined : undefined;
    },
    loadProfileStack: () =>
      loadProfileStack({
        session: app.value.session,
        sourceProfile: app.value.sourceProfile,
        previewHeightLimit: live.render.previewHeightLimit,
      }),
    autoApply: () => live.autoApply,
    // The map renders the applied stack under a new revision and files its tiles under its fingerprint.
    showOnMap: (applied) => {
      app.value = { ...app.value, session: { ...app.value.session, sourceStackFingerprint: applied.sourceStackFingerprint, createdAt: now() } };
      raiseGeneration();
    },
    downloadJson: (fileName, value) => downloadJson(fileName, value),
    applyCompleteResetState: (reset) => autotune.applyCompleteResetState(reset),
  });
  const compare = createCompareController({
    session: () => app.value.session,
    sourceProfile: () => app.value.sourceProfile,
    revision: () => revision.value,
    renderDetail: () => live.render.manualQuality,
    previewHeightLimit: () => live.render.previewHeightLimit,
    tuningBaseStack: () => tuning.state.baseline,
    appliedTuningChanges: () => tuning.state.lastApplyResult?.changes.length ?? 0,
    loadProfileStack,
  });
  const autotune = createAutoTuneController(autoTune, {
    session: () => app.value.session,
    sourceProfile: () => app.value.sourceProfile,
    previewHeightLimit: () => live.render.previewHeightLimit,
    raiseGeneration: () => raiseGeneration(),
    tuningPayload: () => tuning.state.working,
    baselineTuningPayload: () => tuning.state.baseline,
    appliedTuningPayload: () => tuning.state.applied,
    tuningWorkbench: () => tuning.state.catalog,
    selectedTuningResourceKey: () => tuning.state.selectedKey,
    sourceProfileSummary: () => app.value.sourceProfile.nativeSummary,
    applySeedToMap: (seed) => {
      live.mapTarget.seed = seed;
      applyMapTarget();
      openWorkspace('map');
    },
    loadTuningWorkbench: () => tuning.load(),
    clearTuningSliderDraft: () => tuning.clearTuningSliderDraft(),
    applyTuningChangesToLive: (stack, changes) => tuning.applyTuningChangesToLive(stack, changes),
    downloadJsonFile: (name, value) => downloadJson(name, value),
    loadProfileStack: () =>
      loadProfileStack({ session: app.value.session, sourceProfile: app.value.sourceProfile, previewHeightLimit: live.render.previewHeightLimit }),
    tuningLabelsChanged: () => {},
  });
  // Learning follows the Tuning workspace's stack: set up when it loads one, reset when it lets go.
  watch(
    () => tuning.state.baseline,
    (baseline, previous) => {
      if (baseline && baseline !== previous) void autotune.learning.initializeLearningForPayload(baseline);
      else if (!baseline && previous) autotune.learning.resetLearningState();
    },
  );

  return { tuning, compare, autotune };
}
