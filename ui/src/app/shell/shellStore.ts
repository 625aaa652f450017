// The shell's live state and the actions the quick strip, dock and workspaces call.
import { inject, reactive, shallowRef, type InjectionKey } from 'vue';
import { createInitialApplicationState, markSourceProfileRestored, type VeyraApplicationState } from '../startup/veyraApplicationApi';
import { idleMapRenderProgress } from '../../map/mapRenderProgress';
import { expectedStackLevel } from '../../render/stackLevel';
import { applySourceProfileToSession, type SourceProfileState } from '../../sources/sourceProfileState';
import type { SourceProfileService } from '../../sources/sourceProfileService';
import { defaultVrlSettings } from '../../settings/vrlSettings';
import { liveStateFromSettings, type VrlSettingsLiveState } from './vrlSettingsCompose';
import type { SourcePickerClient } from '../workspaces/sourceProfileActions';
import { createPendingTerrainStatus, type TerrainStatus } from '../../map/terrainStatus';
import type { RegionMetricsRequest, RegionMetricsResponse } from '../../bridge/nativeRenderClient';
import type { CompareControllerInputs } from './compareController';
import type { AutoTuneRuntimePorts } from './autoTuneController';
import { createDockActions } from './dockActions';
import { createMapStyleActions } from './mapStyleActions';
import { createMapEvents } from './mapEvents';
import { createShellRegionMetrics } from './shellRegionMetrics';
import { createShellViews } from './shellViews';
import { createShellSourceActions } from './shellSourceActions';
import { createWorkbenchControllers } from './workbenchControllers';
import { createMapTargetActions } from './mapTargetActions';
import { createStartupActions } from './startupActions';
import { createShellUiState, terrainReadout, type ShellUiState } from './shellUiState';

export interface ShellStoreOptions {
  service: SourceProfileService;
  sourceClient: SourcePickerClient;
  now?: () => number;
  loadProfileStack?: CompareControllerInputs['loadProfileStack'];
  scanRegionMetrics?: (request: RegionMetricsRequest) => Promise<RegionMetricsResponse>;
  setTimer?: (run: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  /** What AutoTune measures with and stores in; without it AutoTune jobs fail and nothing is stored. */
  autoTune?: AutoTuneRuntimePorts;
}

export function createShellStore(options: ShellStoreOptions) {
  const now = options.now ?? Date.now;
  const app = shallowRef<VeyraApplicationState>(createInitialApplicationState(now()));
  const live = reactive<VrlSettingsLiveState>(liveStateFromSettings(defaultVrlSettings()));
  const ui = reactive<ShellUiState>(createShellUiState());

  const dock = createDockActions(live, ui);
  const mapStyle = createMapStyleActions(live, ui);
  const views = createShellViews(app, live, ui);
  const { revision } = views;
  const { tuning, compare, autotune } = createWorkbenchControllers({
    app,
    live,
    revision,
    now,
    loadProfileStack: options.loadProfileStack,
    autoTune: options.autoTune,
    raiseGeneration: () => raiseGeneration(),
    applyMapTarget: () => mapTarget.applyMapTarget(),
    openWorkspace: dock.openWorkspace,
  });

  function setTerrain(status: TerrainStatus) {
    ui.terrain = status;
    ui.terrainStatus = terrainReadout(status);
  }

  const regionMetrics = createShellRegionMetrics({
    app,
    live,
    ui,
    revision,
    now,
    // The scan names the revision on the map, so its level is that of the dimension applied there
    // (its vanilla level until the upload answers), never of one only chosen in the Map panel.
    stackLevel: () => currentStackLevel() ?? expectedStackLevel(appliedDimension()),
    scanRegionMetrics: options.scanRegionMetrics,
    setTimer: options.setTimer,
    clearTimer: options.clearTimer,
  });

  function raiseGeneration() {
    ui.generation += 1;
    // A new revision starts with fresh render progress; metrics of another revision go.
    ui.mapProgress = idleMapRenderProgress(revision.value, ui.generation, live.render.manualQuality);
    regionMetrics.onRevisionChange(revision.value);
    setTerrain(createPendingTerrainStatus(revision.value));
  }

  /** Installs a profile state: the one way a new profile reaches the map. */
  function applySourceProfileState(state: SourceProfileState, options: { copyInputs?: boolean } = {}) {
    app.value = markSourceProfileRestored(app.value, state, now());
    if (options.copyInputs !== false) {
      ui.profilePathField = state.snapshot.sourcePath ?? '';
      live.mapTarget.seed = state.snapshot.seed;
      live.mapTarget.dimension = state.snapshot.dimension;
      live.mapTarget.viewMode = state.snapshot.mapViewMode;
      live.mapTarget.yLevel = state.snapshot.yLevel;
    }
    raiseGeneration();
    restartTuning();
  }

  /** A new profile state or MDF Mode: the workbench starts over, and loads again for a profile with sources. */
  function restartTuning() {
    tuning.clear();
    const profile = app.value.sourceProfile;
    if (profile.status === 'restored' && profile.snapshot.sourcePath) void tuning.load();
  }

  /** MDF Mode lives in the snapshot; it is stored with the next stored change. */
  function setMdfMode(enabled: boolean) {
    const profile = app.value.sourceProfile;
    const snapshot = { ...profile.snapshot, mdfMode: enabled };
    // A tuned fingerprint must not file the untuned tiles drawn next.
    const session = applySourceProfileToSession(app.value.session, snapshot, now());
    app.value = { ...app.value, session, sourceProfile: { ...profile, snapshot } };
    raiseGeneration();
    restartTuning();
  }

  /** The quick strip's Auto Apply switch. */
  function setAutoApply(enabled: boolean) {
    live.autoApply = enabled;
    tuning.onAutoApplyChanged(enabled);
  }

  const sourceActions = createShellSourceActions({
    app,
    ui,
    service: options.service,
    client: options.sourceClient,
    install: (state) => applySourceProfileState(state),
    setMdfMode,
    setTuningMessage: (message) => {
      tuning.state.message = message;
    },
  });

  function softRefresh() {
    raiseGeneration();
  }

  /**
   * Drops everything derived and renders the profile's own stack again. The fingerprint is
   * recomputed from the profile snapshot: one left by an applied tuning stack would file the
   * untuned tiles under the tuned key.
   */
  function hardRefresh() {
    regionMetrics.reset();
    const session = applySourceProfileToSession(app.value.session, app.value.sourceProfile.snapshot, now());
    app.value = { ...app.value, session };
    tuning.clear();
    raiseGeneration();
  }

  const { appliedDimension, currentStackLevel, ...mapTarget } = createMapTargetActions({ app, live, ui, service: options.service, now, applySourceProfileState, raiseGeneration });

  const mapEvents = createMapEvents({ app, live, ui, revision, yBounds: mapTarget.yBounds, regionMetrics, setTerrain, appliedDimension, applyMapTarget: mapTarget.applyMapTarget });
  const startup = createStartupActions(app, live, ui);

  function dispose() {
    regionMetrics.dispose();
    autotune.dispose();
  }

  return {
    app,
    live,
    ui,
    compare,
    tuning,
    autotune,
    setAutoApply,
    service: options.service,
    sourceActions,
    setMdfMode,
    raiseGeneration,
    applySourceProfileState,
    softRefresh,
    hardRefresh,
    dispose,
    ...dock,
    ...mapStyle,
    ...mapEvents,
    ...startup,
    ...views,
    ...mapTarget,
  };
}

export type { SettingsTab } from './shellUiState';

export type ShellStore = ReturnType<typeof createShellStore>;
export const SHELL_STORE: InjectionKey<ShellStore> = Symbol('vrl-shell-store');

export function useShellStore(): ShellStore {
  const store = inject(SHELL_STORE);
  if (!store) throw new Error('shell store is not provided');
  return store;
}
