// What the map shows: its seed, dimension, view and Y, the version, the render detail and the
// height limit, and how the Map panel's inputs and the map's own slider reach it.
import type { ShallowRef } from 'vue';
import { markSourceProfileRestored, type VeyraApplicationState } from '../startup/veyraApplicationApi';
import { clampPreviewY } from '../../render/previewStackPayload';
import { dimensionForVersion, type MinecraftVersionId } from '../../render/minecraftVersion';
import type { ManualQuality, MapViewMode, PreviewHeightLimit } from '../../settings/vrlSettings';
import type { MapTargetInput, SourceProfileService } from '../../sources/sourceProfileService';
import type { SourceProfileState } from '../../sources/sourceProfileState';
import { createMapYLevels } from './mapYLevels';
import type { ShellUiState } from './shellUiState';
import type { VrlSettingsLiveState } from './vrlSettingsCompose';

export interface MapTargetHost {
  app: ShallowRef<VeyraApplicationState>;
  live: VrlSettingsLiveState;
  ui: ShellUiState;
  service: SourceProfileService;
  now: () => number;
  /** Installs a profile state: the one way a new profile reaches the map. */
  applySourceProfileState(state: SourceProfileState, options?: { copyInputs?: boolean }): void;
  raiseGeneration(): void;
}

export function createMapTargetActions({ app, live, ui, service, now, applySourceProfileState, raiseGeneration }: MapTargetHost) {
  const levels = createMapYLevels({ app, live, ui });
  const { appliedDimension, choosingAnother, yBounds, yInputBounds, yField, mapY, setYInput, chooseDimension } = levels;

  /** Committing a Y applies it when a cave view samples at that Y. */
  function commitYInput(value: number) {
    setYInput(value);
    if (live.mapTarget.viewMode !== 'surface') applyMapTarget();
  }

  /**
   * The map's own slider. While the Map panel's dimension is the map's, it is the Y input's. While
   * another is only chosen, it moves the map's Y within the map's heights and leaves the pending
   * target alone; released in a cave view, it applies that Y to the target the map shows.
   */
  function setMapY(value: number) {
    if (choosingAnother()) levels.keepMapY(value);
    else setYInput(value);
  }

  function commitMapY(value: number) {
    if (!choosingAnother()) {
      commitYInput(value);
      return;
    }
    setMapY(value);
    if (app.value.sourceProfile.snapshot.mapViewMode !== 'surface') applySourceProfileState(sendMapTarget(shownTarget(mapY.value)), { copyInputs: false });
  }

  function applyMapTarget() {
    live.mapTarget.yLevel = yField.value;
    applySourceProfileState(sendMapTarget(pendingTarget()));
  }

  /** The Map panel's inputs as they stand. */
  function pendingTarget(): MapTargetInput {
    const { seed, dimension, viewMode, yLevel } = live.mapTarget;
    return { seed, dimension, mapViewMode: viewMode, yLevel };
  }

  /** The target the map shows, at another Y. */
  function shownTarget(yLevel: number): MapTargetInput {
    const { seed, dimension, mapViewMode } = app.value.sourceProfile.snapshot;
    return { seed, dimension, mapViewMode, yLevel };
  }

  function sendMapTarget(target: MapTargetInput) {
    return service.setMapTarget(app.value.sourceProfile, target);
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

  /** A Y above the new limit comes down into the new heights. */
  function setPreviewHeightLimit(limit: PreviewHeightLimit) {
    live.render.previewHeightLimit = limit;
    const clamped = clampPreviewY(live.mapTarget.yLevel, yInputBounds.value);
    const moved = clamped !== live.mapTarget.yLevel;
    live.mapTarget.yLevel = clamped;
    if (choosingAnother()) {
      // The chosen dimension's Y stays pending: only the map's own target comes down.
      const shownY = app.value.sourceProfile.snapshot.yLevel;
      const y = clampPreviewY(shownY, yBounds.value);
      if (y !== shownY) app.value = markSourceProfileRestored(app.value, sendMapTarget(shownTarget(y)), now());
    } else if (moved) {
      app.value = markSourceProfileRestored(app.value, sendMapTarget(pendingTarget()), now());
    }
    raiseGeneration();
  }

  return {
    appliedDimension,
    currentStackLevel: levels.currentStackLevel,
    yBounds,
    yInputBounds,
    yField,
    mapY,
    setYInput,
    setMapY,
    commitMapY,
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
