// The shell's live state and the actions the quick strip, dock and workspaces call.
import { computed, inject, reactive, shallowRef, watch, type InjectionKey } from 'vue';
import {
  canStartMapRender,
  clearLastError,
  createInitialApplicationState,
  markDegraded,
  markMapVisible,
  markNativeCoreLoading,
  markNativeCoreReady,
  markSourceProfileRestored,
  type VeyraApplicationState,
} from '../../core/veyraApplicationApi';
import { createUnifiedProgressView } from '../../core/veyraStartupPhase';
import {
  formatMapRenderProgressLabel,
  idleMapRenderProgress,
  mapRenderProgressPercent,
  type MapRenderProgress,
} from '../../map/mapRenderProgress';
import { revisionText } from '../../render/revision';
import { clampPreviewY, resolvePreviewYBounds } from '../../render/previewStackPayload';
import { expectedStackLevel, type InstalledStackLevel, type PreviewStackLevel } from '../../render/stackLevel';
import { applySourceProfileToSession, type SourceProfileState } from '../../core/sourceProfileState';
import { dimensionForVersion, type MinecraftVersionId } from '../../render/minecraftVersion';
import type { SourceProfileService } from '../../core/sourceProfileService';
import { defaultVrlSettings, type ManualQuality, type MapViewMode, type PreviewHeightLimit, type SurfaceStyleId, type VrlWorkspaceId } from '../../core/vrlSettings';
import { composeVrlSettings, liveStateFromSettings, type VrlSettingsLiveState } from '../../core/vrlSettingsCompose';
import {
  clampShadowLength,
  clampShadowStrength,
  defaultRenderFeatures,
  renderFeatureSummary,
  surfaceShadowPreset,
  type RenderFeatureId,
} from '../../core/surfaceStyleOptions';
import { surfaceStylePreset, type SurfaceRenderStyle } from '../../render/surfaceStyles';
import { SURFACE_LAB_DEFAULT_HEIGHT } from '../../render/surfaceLabLayout';
import { DOCK_RESET_HEIGHT, clampDockHeight } from './dock';
import { createSourceProfileActions, type SourcePickerClient } from '../workspaces/sourceProfileActions';
import { mapErrorLine, regionMetricsView, warningCount, type RegionMetricsView } from '../workspaces/workspaceViews';
import { createRegionMetricsService, type RegionMetricsState } from '../../core/regionMetricsService';
import { createRegionMetricsScheduler } from '../../core/regionMetricsScheduler';
import {
  createInitialTerrainStatus,
  createPendingTerrainStatus,
  createReadyTerrainStatus,
  formatSurfaceVariation,
  formatTerrainStatus,
  type TerrainStatus,
} from '../../core/terrainStatus';
import type { PickedMapCell, ViewportDiagnosticSnapshot } from '../../map/viewport';
import type { TerrainVariationSummary } from '../../map/tileGeometry';
import type { RegionMetricsRequest, RegionMetricsResponse } from '../../bridge/nativeRenderClient';
import { createInitialMapRenderDiagnostics, type MapRenderDiagnostics } from '../../map/mapRenderProgress';
import { createCompareController, type CompareControllerInputs } from './compareController';
import { createTuningController } from './tuningController';
import { downloadJson } from '../../core/pageDownload';
import { createAutoTuneController, type AutoTuneRuntimePorts } from './autoTuneController';

export type SettingsTab = 'general' | 'render' | 'version' | 'changelog' | 'about';

export interface ShellUiState {
  settingsTab: SettingsTab;
  settingsMessage: string;
  profilePathField: string;
  profileBootstrapped: boolean;
  generation: number;
  mapProgress: MapRenderProgress;
  mapDiagnostics: MapRenderDiagnostics;
  regionMetrics: RegionMetricsView;
  regionMetricsState: RegionMetricsState;
  terrainStatus: { surfaceVar: string; terrain: string };
  terrain: TerrainStatus;
  viewport: ViewportDiagnosticSnapshot | undefined;
  hoveredCell: PickedMapCell | undefined;
  renderFeatures: ReturnType<typeof defaultRenderFeatures>;
  shadow: { castShadowLength: number; castShadowStrength: number };
  pngScale: 1 | 2 | 3;
  exportingPng: boolean;
  /** A Sources action or the MDF search is running. */
  sourcesBusy: boolean;
  /** Why the map shows the vanilla stack in place of the profile's; empty when it does not. */
  stackFallbackReason: string;
  /** What the build of the map's installed profile stack met. */
  stackWarnings: readonly string[];
  mdfDialogOpen: boolean;
  /** The style the Surface Lab gave the map; none until a Lab slider moves. */
  labStyle: SurfaceRenderStyle | null;
  surfaceLabHeight: number;
  /** The sea and heights of the map's installed stack, with the dimension it belongs to. */
  stackLevel: InstalledStackLevel | undefined;
}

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

function terrainReadout(status: TerrainStatus) {
  return { surfaceVar: formatSurfaceVariation(status), terrain: formatTerrainStatus(status) };
}

export function createShellStore(options: ShellStoreOptions) {
  const now = options.now ?? Date.now;
  const app = shallowRef<VeyraApplicationState>(createInitialApplicationState(now()));
  const live = reactive<VrlSettingsLiveState>(liveStateFromSettings(defaultVrlSettings()));
  const ui = reactive<ShellUiState>({
    settingsTab: 'general',
    settingsMessage: 'Settings workspace ready.',
    profilePathField: '',
    profileBootstrapped: false,
    generation: 1,
    mapProgress: idleMapRenderProgress('', 1),
    mapDiagnostics: createInitialMapRenderDiagnostics(),
    regionMetrics: { status: 'idle' },
    regionMetricsState: { status: 'idle' },
    terrainStatus: terrainReadout(createInitialTerrainStatus()),
    terrain: createInitialTerrainStatus(),
    viewport: undefined,
    hoveredCell: undefined,
    renderFeatures: defaultRenderFeatures(),
    shadow: surfaceShadowPreset('natural-atlas'),
    pngScale: 1,
    exportingPng: false,
    sourcesBusy: false,
    stackFallbackReason: '',
    stackWarnings: [],
    mdfDialogOpen: false,
    labStyle: null,
    surfaceLabHeight: SURFACE_LAB_DEFAULT_HEIGHT,
    stackLevel: undefined,
  });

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
  const loadProfileStack = options.loadProfileStack ?? (() => Promise.reject(new Error('no preview stack loader')));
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
  const autotune = createAutoTuneController(options.autoTune, {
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
  /** What the map paints with: the Map Style with its shadow settings, or the Lab's edit of it. */
  const surfaceStyle = computed<SurfaceRenderStyle>(
    () => ui.labStyle ?? { ...surfaceStylePreset(live.surfaceStyleId), ...ui.shadow },
  );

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
    // The scan names the revision on the map, so its level is that of the dimension applied there
    // (its vanilla level until the upload answers), never of one only chosen in the Map panel.
    stackLevel: () => currentStackLevel() ?? expectedStackLevel(appliedDimension()),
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

  function setSettingsMessage(message: string) {
    ui.settingsMessage = message;
  }

  function openWorkspace(id: VrlWorkspaceId) {
    live.activeWorkspace = id;
    live.dockCollapsed = false;
  }

  function toggleDockCollapsed() {
    live.dockCollapsed = !live.dockCollapsed;
  }

  function setDockHeight(height: number) {
    live.dockHeight = clampDockHeight(height);
  }

  function resetWorkspaceMenu() {
    live.dockCollapsed = false;
    live.dockHeight = DOCK_RESET_HEIGHT;
    setSettingsMessage('Footer dock reset to workbench height.');
  }

  function openHelp() {
    window.dispatchEvent(new CustomEvent('veyra-relief-lab-help'));
    setSettingsMessage('Intro/help event dispatched.');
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

  /** The dimension the map shows: the applied one, not the one chosen in the Map panel. */
  function appliedDimension(): string {
    return app.value.sourceProfile.snapshot.dimension;
  }

  /** The installed stack's level when it is a stack of `dimension`. */
  function stackLevelOf(dimension: string): PreviewStackLevel | undefined {
    return ui.stackLevel?.dimension === dimension ? ui.stackLevel.level : undefined;
  }

  /** The installed stack's level when it is a stack of the map's dimension. */
  function currentStackLevel(): PreviewStackLevel | undefined {
    return stackLevelOf(appliedDimension());
  }

  function yBoundsFor(previewHeightLimit: number, dimension = appliedDimension()) {
    return resolvePreviewYBounds({ dimension, previewHeightLimit, stackLevel: stackLevelOf(dimension) });
  }

  /**
   * The Y levels the map offers: the slider's, the Map panel's field and every clamp. They are
   * those of the dimension the map shows; a dimension only chosen changes them once applied.
   */
  const yBounds = computed(() => yBoundsFor(live.render.previewHeightLimit));

  /**
   * Typing a Y only repaints the surface clip. An entry that is no number yet (a lone "-" on the
   * way to "-20") changes nothing: clamped, it would jump to the top and the typing would go on
   * after "319".
   */
  function setYInput(value: number) {
    if (!Number.isFinite(value)) return;
    live.mapTarget.yLevel = clampPreviewY(value, yBounds.value);
  }

  /** Committing a Y applies it when a cave view samples at that Y. */
  function commitYInput(value: number) {
    setYInput(value);
    if (live.mapTarget.viewMode !== 'surface') applyMapTarget();
  }

  /**
   * Another dimension brings its own heights: the Y is clamped into them, and a surface view
   * shows everything up to the top of them.
   */
  function applyMapTarget() {
    const bounds = yBoundsFor(live.render.previewHeightLimit, live.mapTarget.dimension);
    const otherDimension = live.mapTarget.dimension !== appliedDimension();
    live.mapTarget.yLevel =
      otherDimension && live.mapTarget.viewMode === 'surface' ? bounds.max : clampPreviewY(live.mapTarget.yLevel, bounds);
    const state = options.service.setMapTarget(app.value.sourceProfile, {
      seed: live.mapTarget.seed,
      dimension: live.mapTarget.dimension,
      mapViewMode: live.mapTarget.viewMode,
      yLevel: live.mapTarget.yLevel,
    });
    applySourceProfileState(state);
  }

  /** A dimension the chosen version does not list falls back to the overworld. */
  function setMinecraftVersion(version: MinecraftVersionId) {
    live.mapTarget.minecraftVersion = version;
    live.mapTarget.dimension = dimensionForVersion(version, live.mapTarget.dimension);
    app.value = { ...app.value, session: { ...app.value.session, minecraftVersion: version } };
    applyMapTarget();
    raiseGeneration();
  }

  function randomizeSeed(seed: string) {
    live.mapTarget.seed = seed;
    applyMapTarget();
  }

  function setViewMode(mode: MapViewMode) {
    live.mapTarget.viewMode = mode;
    applyMapTarget();
  }

  function setManualQuality(quality: ManualQuality) {
    live.render.manualQuality = quality;
    raiseGeneration();
  }

  function setPreviewHeightLimit(limit: PreviewHeightLimit) {
    live.render.previewHeightLimit = limit;
    const clamped = clampPreviewY(live.mapTarget.yLevel, yBoundsFor(limit));
    if (clamped !== live.mapTarget.yLevel) {
      live.mapTarget.yLevel = clamped;
      const state = options.service.setMapTarget(app.value.sourceProfile, {
        seed: live.mapTarget.seed,
        dimension: live.mapTarget.dimension,
        mapViewMode: live.mapTarget.viewMode,
        yLevel: clamped,
      });
      app.value = markSourceProfileRestored(app.value, state, now());
    }
    raiseGeneration();
  }

  function setSurfaceStyle(id: SurfaceStyleId) {
    live.surfaceStyleId = id;
    ui.shadow = surfaceShadowPreset(id);
    ui.labStyle = null;
  }

  function setShadowLength(value: unknown) {
    ui.shadow.castShadowLength = clampShadowLength(value);
    if (ui.labStyle) ui.labStyle = { ...ui.labStyle, castShadowLength: ui.shadow.castShadowLength };
  }

  function setShadowStrength(value: unknown) {
    ui.shadow.castShadowStrength = clampShadowStrength(value);
    if (ui.labStyle) ui.labStyle = { ...ui.labStyle, castShadowStrength: ui.shadow.castShadowStrength };
  }

  /** The Lab's style becomes the map's; it is not written to the settings document. */
  function setLabStyle(style: SurfaceRenderStyle) {
    ui.labStyle = { ...style };
  }

  function setRenderFeature(id: RenderFeatureId, enabled: boolean) {
    ui.renderFeatures[id] = enabled;
  }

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

  // ---- map events --------------------------------------------------------------------------
  function onMapVisible() {
    app.value = markMapVisible(app.value);
  }

  function onVisibleRenderComplete() {
    onMapVisible();
    regionMetrics.onVisibleRenderComplete();
  }

  function onViewportChange(snapshot: ViewportDiagnosticSnapshot) {
    ui.viewport = snapshot;
    regionMetrics.onViewportChange();
  }

  function onTerrainSummary(summary: TerrainVariationSummary) {
    setTerrain(createReadyTerrainStatus(summary, revision.value));
  }

  /**
   * The installed stack's sea and heights. A cave view whose Y lies outside them (the overworld's
   * -20 carried into the Nether) moves to the nearest level the stack has and renders there.
   */
  function onStackLevel(installed: InstalledStackLevel) {
    ui.stackLevel = installed;
    if (live.mapTarget.viewMode === 'surface' || installed.dimension !== live.mapTarget.dimension) return;
    if (installed.dimension !== appliedDimension()) return;
    if (clampPreviewY(live.mapTarget.yLevel, yBounds.value) !== live.mapTarget.yLevel) applyMapTarget();
  }

  function onHoverCell(cell: PickedMapCell | undefined) {
    ui.hoveredCell = cell;
  }

  function dispose() {
    regionMetrics.dispose();
    autotune.dispose();
  }

  function onMapError(error: unknown) {
    app.value = markDegraded(app.value, error);
  }

  function onRenderDiagnostics(diagnostics: MapRenderDiagnostics) {
    ui.mapDiagnostics = diagnostics;
    // Decided once the run's upload is through; a run still uploading keeps the last word.
    if (diagnostics.stackUploadStatus !== 'pending') {
      ui.stackFallbackReason = diagnostics.stackFallbackReason;
      ui.stackWarnings = diagnostics.stackWarnings;
    }
  }

  function onRenderProgress(progress: MapRenderProgress) {
    if (progress.revision === revision.value) ui.mapProgress = progress;
  }

  // ---- start-up state ----------------------------------------------------------------------
  function markCoreLoading() {
    app.value = markNativeCoreLoading(app.value);
  }
  function markCoreReady() {
    app.value = markNativeCoreReady(app.value);
  }
  function markAppDegraded(error: string) {
    app.value = markDegraded(app.value, error);
  }

  function applySettingsToLive(next: VrlSettingsLiveState) {
    Object.assign(live, next);
    if (!next.storedLocation) delete live.storedLocation;
    ui.shadow = surfaceShadowPreset(next.surfaceStyleId);
    ui.labStyle = null;
    app.value = { ...app.value, session: { ...app.value.session, minecraftVersion: next.mapTarget.minecraftVersion } };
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
    onMapVisible,
    onVisibleRenderComplete,
    onViewportChange,
    onTerrainSummary,
    onHoverCell,
    onStackLevel,
    yBounds,
    dispose,
    onMapError,
    onRenderProgress,
    onRenderDiagnostics,
    markCoreLoading,
    markCoreReady,
    markAppDegraded,
    applySettingsToLive,
  };
}

export type ShellStore = ReturnType<typeof createShellStore>;
export const SHELL_STORE: InjectionKey<ShellStore> = Symbol('vrl-shell-store');

export function useShellStore(): ShellStore {
  const store = inject(SHELL_STORE);
  if (!store) throw new Error('shell store is not provided');
  return store;
}
