/**
 * The map's three stacked canvases (map, comparison baseline, pins) and the surface port the
 * controller paints through, with the state it reports back for the template and the tests.
 */
import { ref } from 'vue';
import type { CanvasMapSurface, MapPaintTarget } from '../../map/mapCanvasPorts';

export function useCanvasMapSurface() {
  const canvas = ref<HTMLCanvasElement | null>(null);
  const baselineCanvas = ref<HTMLCanvasElement | null>(null);
  const overlayCanvas = ref<HTMLCanvasElement | null>(null);
  const baselineVisible = ref(false);
  const pinHover = ref(false);
  const progressive = ref(false);
  const pendingRasters = ref(0);
  const renderSettled = ref(true);

  const surface: CanvasMapSurface = {
    measure: () => {
      const box = canvas.value?.getBoundingClientRect();
      return box && box.width > 0 && box.height > 0 ? { width: box.width, height: box.height } : undefined;
    },
    devicePixelRatio: () => window.devicePixelRatio || 1,
    setBackingStore: (width, height) => {
      const el = canvas.value;
      if (!el) return false;
      let changed = false;
      // Assigning a dimension wipes the canvas, so only differing ones are assigned.
      if (el.width !== width) {
        el.width = width;
        changed = true;
      }
      if (el.height !== height) {
        el.height = height;
        changed = true;
      }
      for (const layer of [baselineCanvas.value, overlayCanvas.value]) {
        if (!layer) continue;
        if (layer.width !== width) layer.width = width;
        if (layer.height !== height) layer.height = height;
      }
      return changed;
    },
    baselineContext: () => baselineCanvas.value?.getContext('2d') ?? null,
    setBaselineVisible: (ready) => {
      baselineVisible.value = ready;
    },
    overlayContext: () => overlayCanvas.value?.getContext('2d') ?? null,
    setPinHover: (over) => {
      pinHover.value = over;
    },
    context: () => (canvas.value?.getContext('2d', { alpha: false }) as MapPaintTarget | null) ?? null,
    setProgressive: (on) => {
      progressive.value = on;
    },
    setPendingRasters: (count) => {
      pendingRasters.value = count;
    },
    setRenderSettled: (settled) => {
      renderSettled.value = settled;
    },
    setPaintMs: (ms) => {
      canvas.value?.setAttribute('data-paint-ms', ms.toFixed(2));
    },
  };

  return { canvas, baselineCanvas, overlayCanvas, baselineVisible, pinHover, progressive, pendingRasters, renderSettled, surface };
}
