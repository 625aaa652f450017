/**
 * What starts the map's work: mounting (first render), the canvas's resizes, and every prop that
 * changes what the map shows, each turned into the controller's cheapest answer (a new render, new
 * rasters, a repaint of the pins). Unmounting stops it all.
 */
import { computed, onBeforeUnmount, onMounted, watch, type ComputedRef, type Ref } from 'vue';
import type { CompareVisualOverlay } from '../../map/compareOverlay';
import type { StructurePinInputs } from '../../map/structureOverlayPainter';
import type { NativeSourceProfilePreviewStackPayload } from '../../render/previewStackPayload';
import type { RenderSession } from '../../render/renderSession';
import type { CanvasMapController } from './canvasMapController';
import type { useCanvasMapRenderInputs } from './useCanvasMapRenderInputs';

export interface CanvasMapTriggerProps {
  session: RenderSession;
  revision: string;
  nativeReady: boolean;
  yLevel: number;
  compareOverlay?: CompareVisualOverlay;
  baselineStack?: NativeSourceProfilePreviewStackPayload | null;
  structures?: StructurePinInputs;
}

export function useCanvasMapRenderTriggers(
  props: CanvasMapTriggerProps,
  inputs: ReturnType<typeof useCanvasMapRenderInputs>,
  controller: CanvasMapController,
  canvas: Ref<HTMLCanvasElement | null>,
  wipeSplit: Ref<number>,
) {
  const { settings, features, style, colors, surfaceView } = inputs;
  let observer: ResizeObserver | undefined;

  onMounted(() => {
    controller.mount();
    observer = new ResizeObserver(() => controller.resized());
    if (canvas.value) observer.observe(canvas.value);
  });

  onBeforeUnmount(() => {
    observer?.disconnect();
    controller.dispose();
  });

  watch(
    () => [props.nativeReady, props.revision] as const,
    () => controller.requestRender(),
  );
  watch(settings, (next, previous) => {
    if (JSON.stringify(next) !== JSON.stringify(previous)) controller.requestRender();
  });
  watch([features, style], () => controller.stylesChanged(), { deep: true });
  watch(() => colors.value.revision, () => controller.colorsChanged());
  watch(
    () => props.yLevel,
    () => {
      if (surfaceView.value) controller.colorsChanged();
    },
  );

  const compareKey: ComputedRef<string> = computed(() => {
    const o = props.compareOverlay;
    return o ? [o.active, o.mode, o.differenceFilter, o.showDifference, o.showClipWarning].join('|') : 'off';
  });
  watch(compareKey, () => controller.compareChanged());
  watch(
    () => props.baselineStack?.sourceStackFingerprint,
    () => controller.baselineStackChanged(),
  );
  watch(
    () => JSON.stringify(props.structures ?? null),
    () => controller.paintOverlay(),
  );
  watch(
    () => [props.session.seed, props.session.dimension] as const,
    () => controller.paintOverlay(),
  );
  watch(wipeSplit, () => controller.paintOverlay());
}
