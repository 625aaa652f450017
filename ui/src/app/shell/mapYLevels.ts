// The Y levels of the map and of the Map panel: the map's follow the dimension applied, the
// panel's the dimension chosen there. While another dimension is only chosen, the map keeps its Y.
import { computed, shallowRef, type ShallowRef } from 'vue';
import type { VeyraApplicationState } from '../startup/veyraApplicationApi';
import { clampPreviewY, mapYLevel, resolvePreviewYBounds, yForChosenDimension } from '../../render/previewStackPayload';
import type { PreviewStackLevel } from '../../render/stackLevel';
import type { ShellUiState } from './shellUiState';
import type { VrlSettingsLiveState } from './vrlSettingsCompose';

export interface MapYLevelsHost {
  app: ShallowRef<VeyraApplicationState>;
  live: VrlSettingsLiveState;
  ui: ShellUiState;
}

export function createMapYLevels({ app, live, ui }: MapYLevelsHost) {
  /** The dimension the map shows: the applied one, not the one chosen in the Map panel. */
  function appliedDimension(): string {
    return app.value.sourceProfile.snapshot.dimension;
  }

  /** The Map panel holds another dimension than the map shows, not applied yet. */
  function choosingAnother(): boolean {
    return live.mapTarget.dimension !== appliedDimension();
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

  /** The map's Y from the moment another dimension is chosen in the Map panel. */
  const keptMapY = shallowRef<number | undefined>();

  /** The Y of the map's slider and surface clip: the Y input's only while the chosen dimension is the map's. */
  const mapY = computed(() =>
    mapYLevel({
      chosenDimension: live.mapTarget.dimension,
      appliedDimension: appliedDimension(),
      yInput: live.mapTarget.yLevel,
      keptY: keptMapY.value,
      appliedY: app.value.sourceProfile.snapshot.yLevel,
      bounds: yBounds.value,
    }),
  );

  /**
   * Typing a Y only repaints the surface clip. An entry that is no number yet (a lone "-" on the
   * way to "-20") changes nothing: clamped, it would jump to the top and the typing would go on
   * after "319".
   */
  function setYInput(value: number) {
    if (!Number.isFinite(value)) return;
    live.mapTarget.yLevel = clampPreviewY(value, yInputBounds.value);
  }

  /**
   * Another dimension brings its own heights: the Y input moves into them at once, so the field
   * shows what Apply sends, while the map keeps its Y. Chosen again, the map's dimension gives the
   * field the map's Y back.
   */
  function chooseDimension(dimension: string) {
    const from = yInputBounds.value;
    if (!choosingAnother()) keptMapY.value = mapY.value;
    live.mapTarget.dimension = dimension;
    const kept = keptMapY.value;
    live.mapTarget.yLevel =
      !choosingAnother() && kept !== undefined
        ? kept
        : yForChosenDimension({ y: live.mapTarget.yLevel, mapViewMode: live.mapTarget.viewMode, from, to: yInputBounds.value });
  }

  /** The map's slider while another dimension is only chosen: the map's Y, within the map's heights. */
  function keepMapY(value: number) {
    if (Number.isFinite(value)) keptMapY.value = clampPreviewY(value, yBounds.value);
  }

  return { appliedDimension, choosingAnother, currentStackLevel, yBounds, yInputBounds, yField, mapY, setYInput, chooseDimension, keepMapY };
}
