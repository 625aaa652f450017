// The Surface Lab's pictures: the fixture panels and the live one, drawn on their canvases once a frame.
import { computed, onBeforeUnmount, onMounted, ref, toRaw, watch, type Ref, type ShallowRef } from 'vue';
import { createFrameBatcher } from '../../map/frameBatcher';
import { tileResultToSurfaceTileRenderInput } from '../../render/minecraftSurfaceAdapter';
import type { TileResult } from '../../render/renderSession';
import { createSurfaceCalibrationFixtures } from '../../render/surfaceCalibrationFixtures';
import { LIVE_PANEL } from '../../render/surfaceLabModel';
import { SurfaceLabPictures } from '../../render/surfaceLabPictures';
import type { SurfaceDebugMode, SurfaceTileRenderInput } from '../../render/surfaceRenderer';
import type { SurfaceRenderStyle } from '../../render/surfaceStyles';

interface Panel {
  id: string;
  label: string;
  input: SurfaceTileRenderInput;
}

export function useSurfaceLabPictures(
  liveTile: ShallowRef<TileResult | undefined>,
  working: Ref<SurfaceRenderStyle>,
  debugMode: Ref<SurfaceDebugMode>,
) {
  const fixtures = createSurfaceCalibrationFixtures();
  const canvases = new Map<string, HTMLCanvasElement>();

  // The panels' inputs change only with the live tile: every picture takes the working style and
  // debug mode at drawing time, so a slider move converts nothing again.
  const panels = computed<Panel[]>(() => {
    const list: Panel[] = fixtures.map((f) => ({ id: f.id, label: f.label, input: f.input }));
    if (!liveTile.value) return list;
    try {
      const input = tileResultToSurfaceTileRenderInput(liveTile.value);
      return [{ ...LIVE_PANEL, input }, ...list];
    } catch {
      return list;
    }
  });

  const section = ref<HTMLElement | null>(null);
  const pictures = new SurfaceLabPictures();

  function draw() {
    const start = performance.now();
    const list = panels.value;
    // The plain style: the renderer reads some of its fields per pixel.
    const style = toRaw(working.value);
    pictures.keepOnly(list.map((panel) => panel.id));
    for (const panel of list) {
      const canvas = canvases.get(panel.id);
      if (!canvas) continue;
      const picture = pictures.render(panel.id, panel.input, style, debugMode.value);
      // Assigning a dimension clears the canvas, so only a differing one is assigned.
      if (canvas.width !== picture.width) canvas.width = picture.width;
      if (canvas.height !== picture.height) canvas.height = picture.height;
      canvas.getContext('2d')?.putImageData(new ImageData(picture.data, picture.width, picture.height), 0, 0);
    }
    section.value?.setAttribute('data-draw-ms', (performance.now() - start).toFixed(2));
  }

  // A slider sends many moves a frame; the pictures are drawn once per animation frame, after the
  // page has updated (the canvases of a new panel list exist by then).
  const redraw = createFrameBatcher(draw);
  onBeforeUnmount(() => redraw.cancel());
  onMounted(() => redraw.schedule());

  function setCanvas(id: string, element: unknown) {
    if (element instanceof HTMLCanvasElement) canvases.set(id, element);
    else canvases.delete(id);
  }

  // The panel list by reference: its inputs hold large arrays that a deep watch would walk.
  watch(panels, () => redraw.schedule());
  watch([working, debugMode], () => redraw.schedule(), { deep: true });

  return { panels, section, setCanvas };
}
