/**
 * The map's 2D/3D switch and the 3D view's height field: built from the cached tiles over the view
 * a moment after a paint (never while the user drags), rebuilt only when those tiles or the
 * palette changed, with the 3D view's own height and light sliders. An area is drawn in 2D only.
 */
import { computed, onBeforeUnmount, ref, shallowRef, watch, type ComputedRef, type Ref } from 'vue';
import type { BiomePaletteMode } from '../../render/biomeSurfacePalette';
import { heightFieldKey } from '../../render/heightmap/heightFieldKey';
import { buildViewportHeightField, heightFieldLongEdge, rgbaFromColorText, type ViewportHeightField } from '../../render/heightmap/viewportHeightField';
import { selectRenderQuality } from '../../render/renderQuality';
import { threeDSwitchState } from '../../map/pregenSelectionInput';
import { tilesOverlappingViewport } from '../../map/tileGeometry';
import type { CanvasMapController } from './canvasMapController';
import type { useCanvasMapRenderInputs } from './useCanvasMapRenderInputs';

export interface TerrainView3dProps {
  revision: string;
  nativeReady: boolean;
  biomePaletteMode: BiomePaletteMode;
}

export function useTerrainView3d(
  props: TerrainView3dProps,
  inputs: Pick<ReturnType<typeof useCanvasMapRenderInputs>, 'settings' | 'colors'>,
  controller: CanvasMapController,
  canvas: Ref<HTMLCanvasElement | null>,
  selecting: ComputedRef<boolean>,
) {
  const terrainViewMode = ref<'2d' | '3d'>('2d');
  const heightField = shallowRef<ViewportHeightField | undefined>();
  const fieldRevision = ref(0);
  const fallbackReason = ref('');
  const verticalExaggeration3d = ref(2.5);
  const heightmap3dLightingStrength = ref(1);
  let lastFieldKey = '';
  let fieldTimer: ReturnType<typeof setTimeout> | undefined;

  function scheduleFieldBuild() {
    if (fieldTimer !== undefined || terrainViewMode.value !== '3d' || controller.interacting) return;
    fieldTimer = setTimeout(() => {
      fieldTimer = undefined;
      if (terrainViewMode.value === '3d' && !controller.interacting) buildField();
    }, 48);
  }

  function buildField() {
    const viewport = controller.bounds;
    const tiles = tilesOverlappingViewport(controller.memoryCache.values(), viewport);
    if (tiles.length === 0) return;
    const key = heightFieldKey(props.revision, viewport, tiles, props.biomePaletteMode);
    if (key === lastFieldKey && heightField.value) return;
    const level = selectRenderQuality(false, inputs.settings.value.manualQuality, controller.viewport.quartPerPixel);
    const box = canvas.value?.getBoundingClientRect();
    const longEdge = heightFieldLongEdge(level, box?.width ?? 0, box?.height ?? 0, window.devicePixelRatio || 1);
    const lookup = inputs.colors.value.lookup;
    const field = buildViewportHeightField({
      tiles,
      viewport,
      maxLongEdge: Math.min(384, longEdge),
      timeBudgetMs: 80,
      colorForBiome: (id) => rgbaFromColorText(lookup(id)),
    });
    if (!field?.colors) return;
    heightField.value = field;
    lastFieldKey = key;
    fieldRevision.value += 1;
  }

  function chooseTerrainView(mode: '2d' | '3d') {
    terrainViewMode.value = mode;
    if (mode === '3d') {
      fallbackReason.value = '';
      scheduleFieldBuild();
    } else {
      controller.colorsChanged();
    }
  }

  // An area is drawn in 2D only: a draft arriving over the 3D view switches back.
  const threeDSwitch = computed(() => threeDSwitchState(selecting.value));
  watch(selecting, (open) => {
    if (open && terrainViewMode.value === '3d') chooseTerrainView('2d');
  });

  function onHeightmapFallback(reason: string) {
    fallbackReason.value = reason;
    terrainViewMode.value = '2d';
    controller.colorsChanged();
  }

  watch([verticalExaggeration3d, heightmap3dLightingStrength], () => {
    fieldRevision.value += 1;
  });
  watch(
    () => [props.nativeReady, props.revision] as const,
    () => {
      lastFieldKey = '';
      scheduleFieldBuild();
    },
  );
  onBeforeUnmount(() => {
    if (fieldTimer !== undefined) clearTimeout(fieldTimer);
  });

  return {
    terrainViewMode,
    heightField,
    fieldRevision,
    fallbackReason,
    verticalExaggeration3d,
    heightmap3dLightingStrength,
    threeDSwitch,
    scheduleFieldBuild,
    chooseTerrainView,
    onHeightmapFallback,
  };
}
