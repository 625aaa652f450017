// What the map shows: its seed, dimension, view and Y, the version, the render detail and the
// height limit, with the Y levels the installed stack offers.
import { computed, type ShallowRef } from 'vue';
import { markSourceProfileRestored, type VeyraApplicationState } from '../startup/veyraApplicationApi';
import { clampPreviewY, resolvePreviewYBounds } from '../../render/previewStackPayload';
import { dimensionForVersion, type MinecraftVersionId } from '../../render/minecraftVersion';
import type { PreviewStackLevel } from '../../render/stackLevel';
import type { ManualQuality, MapViewMode, PreviewHeightLimit } from '../../settings/vrlSettings';
import type { SourceProfileService } from '../../sources/sourceProfileService';
import type { SourceProfileState } from '../../sources/sourceProfileState';
import type { ShellUiState } from './shellUiState';
import type { VrlSettingsLiveState } from './vrlSettingsCompose';

export interface MapTargetHost {
  app: ShallowRef<VeyraApplicationState>;
  live: VrlSettingsLiveState;
  ui: ShellUiState;
  service: SourceProfileService;
  now: () => number;
  /** Installs a profile state: the one way a new profile reaches the map. */
  applySourceProfileState(state: SourceProfileState): void;
  raiseGeneration(): void;
}

export function createMapTargetActions({ app, live, ui, service, now, applySourceProfileState, raiseGeneration }: MapTargetHost) {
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
    applySourceProfileState(sendMapTarget());
  }

  /** The map target as it stands, handed to the source profile service. */
  function sendMapTarget() {
    return service.setMapTarget(app.value.sourceProfile, {
      seed: live.mapTarget.seed,
      dimension: live.mapTarget.dimension,
      mapViewMode: live.mapTarget.viewMode,
      yLevel: live.mapTarget.yLevel,
    });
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
      app.value = markSourceProfileRestored(app.value, sendMapTarget(), now());
    }
    raiseGeneration();
  }

  return {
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
  };
}
