// What the map shows: its seed, dimension, view and Y, the version, the render detail and the
// height limit, with the Y levels the installed stack offers.
import { computed, type ShallowRef } from 'vue';
import { markSourceProfileRestored, type VeyraApplicationState } from '../startup/veyraApplicationApi';
import { clampPreviewY, resolvePreviewYBounds, yForChosenDimension } from '../../render/previewStackPayload';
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
   * The Y levels the map offers on its slider: those of the dimension the map shows; a dimension
   * only chosen changes them once applied.
   */
  const yBounds = computed(() => yBoundsFor(live.render.previewHeightLimit));

  /** The Y levels of the Map panel's field and of every clamp of the Y input: those of the dimension chosen there. */
  const yInputBounds = computed(() => yBoundsFor(live.render.previewHeightLimit, live.mapTarget.dimension));

  /** The Y input as the field can hold it: a stored 320 under a 319 top shows as 319. */
  const yField = computed(() => clampPreviewY(live.mapTarget.yLevel, yInputBounds.value));

  /**
   * Typing a Y only repaints the surface clip. An entry that is no number yet (a lone "-" on the
   * way to "-20") changes nothing: clamped, it would jump to the top and the typing would go on
   * after "319".
   */
  function setYInput(value: number) {
    if (!Number.isFinite(value)) return;
    live.mapTarget.yLevel = clampPreviewY(value, yInputBounds.value);
  }

  /** Another dimension brings its own heights: the Y input moves into them at once, so the field shows what Apply sends. */
  function chooseDimension(dimension: string) {
    const from = yInputBounds.value;
    live.mapTarget.dimension = dimension;
    live.mapTarget.yLevel = yForChosenDimension({ y: live.mapTarget.yLevel, mapViewMode: live.mapTarget.viewMode, from, to: yInputBounds.value });
  }

  /** Committing a Y applies it when a cave view samples at that Y. */
  function commitYInput(value: number) {
    setYInput(value);
    if (live.mapTarget.viewMode !== 'surface') applyMapTarget();
  }

  function applyMapTarget() {
    live.mapTarget.yLevel = yField.value;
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
    chooseDimension(dimensionForVersion(version, live.mapTarget.dimension));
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
    const clamped = clampPreviewY(live.mapTarget.yLevel, yInputBounds.value);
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
    yInputBounds,
    yField,
    setYInput,
    chooseDimension,
    commitYInput,
    applyMapTarget,
    setMinecraftVersion,
    randomizeSeed,
    setViewMode,
    setManualQuality,
    setPreviewHeightLimit,
  };
}
