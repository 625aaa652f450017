// The shell's live state and the actions the quick strip, dock and workspaces call.
import { computed, inject, reactive, shallowRef, type InjectionKey } from 'vue';
import {
  canStartMapRender,
  clearLastError,
  createInitialApplicationState,
  markDegraded,
  markSourceProfileRestored,
  type VeyraApplicationState,
} from '../startup/veyraApplicationApi';
import { createUnifiedProgressView } from '../startup/veyraStartupPhase';
import { formatMapRenderProgressLabel, idleMapRenderProgress, mapRenderProgressPercent } from '../../map/mapRenderProgress';
import { revisionText } from '../../render/revision';
import { expectedStackLevel } from '../../render/stackLevel';
import { applySourceProfileToSession, type SourceProfileState } from '../../sources/sourceProfileState';
import type { SourceProfileService } from '../../sources/sourceProfileService';
import { defaultVrlSettings } from '../../settings/vrlSettings';
import { composeVrlSettings, liveStateFromSettings, type VrlSettingsLiveState } from './vrlSettingsCompose';
import { renderFeatureSummary } from '../../render/surfaceStyleOptions';
import { createSourceProfileActions, type SourcePickerClient } from '../workspaces/sourceProfileActions';
import { mapErrorLine, regionMetricsView, warningCount } from '../workspaces/workspaceViews';
import { createRegionMetricsService, type RegionMetricsState } from '../../metrics/regionMetricsService';
import { createRegionMetricsScheduler } from '../../metrics/regionMetricsScheduler';
import { createPendingTerrainStatus, type TerrainStatus } from '../../map/terrainStatus';
import type { RegionMetricsRequest, RegionMetricsResponse } from '../../bridge/nativeRenderClient';
import { type CompareControllerInputs } from './compareController';
import { type AutoTuneRuntimePorts } from './autoTuneController';
import { createDockActions } from './dockActions';
import { createMapStyleActions } from './mapStyleActions';
import { createMapEvents } from './mapEvents';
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

  const { setSettingsMessage, openWorkspace, toggleDockCollapsed, setDockHeight, resetWorkspaceMenu, openHelp } = createDockActions(live, ui);
  const { surfaceStyle, setSurfaceStyle, setShadowLength, setShadowStrength, setLabStyle, setRenderFeature } = createMapStyleActions(live, ui);
  const revision = computed(() => revisionText(app.value.session.id, ui.generation));
  const nativeReady = computed(() => canStartMapRender(app.value, ui.profileBootstrapped));
  const progressView = computed(() => {
    const current = ui.mapProgress.revision === revision.value ? ui.mapProgress : idleMapRenderProgress(revision.value, ui.generation);
    return createUnifiedProgressView(app.value.phase, formatMapRenderProgressLabel(current), mapRenderProgressPercent(current));
  });
  const warnings = computed(() => warningCount(app.value, ui.stackFallbackReason, ui.stackWarnings));
  const errorLine = computed(() => mapErrorLine(app.value, ui.stackFallbackReason));
  const renderSummary = computed(() => renderFeatureSummary(ui.renderFeatures));
  const composedSettings = computed(() => composeVrlSettings(live, app.value.sourceProfile));
  const { tuning, compare, autotune } = createWorkbenchControllers({
    app,
    live,
    revision,
    now,
    loadProfileStack: options.loadProfileStack,
    autoTune: options.autoTune,
    raiseGeneration: () => raiseGeneration(),
    applyMapTarget: () => applyMapTarget(),
    openWorkspace,
  });

  function setRegionMetrics(state: RegionMetricsState) {
    ui.regionMetricsState = state;
    ui.regionMetrics = regionMetricsView(state);
  }

  function setTerrain(status: TerrainStatus) {
    ui.terrain = status;
    ui.terrainStatus = terrainReadout(status);
  }

  const regionMetrics = createRegionMetricsScheduler({
    service: createRegionMetricsService({
      scanRegionMetrics: options.scanRegionMetrics ?? (() => Promise.reject(new Error('region metrics scanner is not connected'))),
      now,
    }),
    revision: () => revision.value,
    session: () => app.value.session,
    viewport: () => ui.viewport,
    previewHeightLimit: () => live.render.previewHeightLimit,
    stackLevel: () => currentStackLevel() ?? expectedStackLevel(live.mapTarget.dimension),
    state: () => ui.regionMetricsState,
    setState: setRegionMetrics,
    setTimer: options.setTimer ?? ((run, ms) => setTimeout(run, ms)),
    clearTimer: options.clearTimer ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>)),
    now,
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

  // The error line a Sources action's failure set, taken down by a later action's success
  // unless another error has replaced it meanwhile.
  let sourcesFailure: string | undefined;
  const sourceActions = createSourceProfileActions({
    service: options.service,
    client: options.sourceClient,
    profile: () => app.value.sourceProfile,
    install: (state) => applySourceProfileState(state),
    pathField: () => ui.profilePathField,
    setPathField: (path) => {
      ui.profilePathField = path;
    },
    busy: () => ui.sourcesBusy,
    setBusy: (busy) => {
      ui.sourcesBusy = busy;
    },
    markDegraded: (error) => {
      app.value = markDegraded(app.value, error);
      sourcesFailure = app.value.lastError;
    },
    clearFailure: () => {
      if (sourcesFailure !== undefined && app.value.lastError === sourcesFailure) app.value = clearLastError(app.value);
      sourcesFailure = undefined;
    },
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

  const {
    appliedDimension,
    currentStackLevel,
    yBounds,
    setYInput,
    commitYInput,
    applyMapTarget,
    setMinecraftVersion,
    randomizeSeed,
    setViewMode,
    setManualQuality,
    setPreviewHeightLimit,
  } = createMapTargetActions({ app, live, ui, service: options.service, now, applySourceProfileState, raiseGeneration });

  const mapEvents = createMapEvents({ app, live, ui, revision, yBounds, regionMetrics, setTerrain, appliedDimension, applyMapTarget });
  const startup = createStartupActions(app, live, ui);

  function dispose() {
    regionMetrics.dispose();
    autotune.dispose();
  }

  return {
    app,
    live,
    ui,
    revision,
    nativeReady,
    progressView,
    warnings,
    errorLine,
    renderSummary,
    composedSettings,
    compare,
    tuning,
    autotune,
    setAutoApply,
    surfaceStyle,
    setLabStyle,
    service: options.service,
    sourceActions,
    setMdfMode,
    raiseGeneration,
    setSettingsMessage,
    openWorkspace,
    toggleDockCollapsed,
    setDockHeight,
    resetWorkspaceMenu,
    openHelp,
    applySourceProfileState,
    applyMapTarget,
    setYInput,
    commitYInput,
    randomizeSeed,
    setMinecraftVersion,
    setViewMode,
    setManualQuality,
    setPreviewHeightLimit,
    setSurfaceStyle,
    setShadowLength,
    setShadowStrength,
    setRenderFeature,
    softRefresh,
    hardRefresh,
    onMapVisible: mapEvents.onMapVisible,
    onVisibleRenderComplete: mapEvents.onVisibleRenderComplete,
    onViewportChange: mapEvents.onViewportChange,
    onTerrainSummary: mapEvents.onTerrainSummary,
    onHoverCell: mapEvents.onHoverCell,
    onStackLevel: mapEvents.onStackLevel,
    yBounds,
    dispose,
    onMapError: mapEvents.onMapError,
    onRenderProgress: mapEvents.onRenderProgress,
    onRenderDiagnostics: mapEvents.onRenderDiagnostics,
    markCoreLoading: startup.markCoreLoading,
    markCoreReady: startup.markCoreReady,
    markAppDegraded: startup.markAppDegraded,
    applySettingsToLive: startup.applySettingsToLive,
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
