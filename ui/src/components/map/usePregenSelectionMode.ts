/**
 * The map's Pregen area selection mode: while the shell passes a draft, primary drags go to the
 * drawing, Space or the middle button pan, the window keys apply, cancel or undo, and the overlay
 * follows the view. Without a draft the map behaves as always.
 */
import { computed, onBeforeUnmount, onMounted, ref, shallowRef, watch } from 'vue';
import { PregenSelectionMapInput } from '../../pregen/selectionMapInput';
import type { ChunkSelection, SelectionCanvasSize, SelectionMapView } from '../../pregen/chunkSelection';
import type { PregenMapSelectionDraft, PregenSelectionShape } from '../../pregen/selectionDraft';
import type { CanvasPoint } from '../../map/viewport';
import type { CanvasMapController } from './canvasMapController';

export interface PregenSelectionModeEmits {
  change(selection: ChunkSelection | null): void;
  shape(shape: PregenSelectionShape): void;
  apply(): void;
  cancel(): void;
  /** The hover readout stops while drawing. */
  clearHover(): void;
}

export function usePregenSelectionMode(
  draft: () => PregenMapSelectionDraft | null | undefined,
  controller: CanvasMapController,
  emits: PregenSelectionModeEmits,
) {
  const active = computed(() => Boolean(draft()));
  const cursor = ref('');
  /** The view the overlay is drawn from; refreshed with every viewport change. */
  const view = shallowRef<{ view: SelectionMapView; size: SelectionCanvasSize }>({ view: { ...controller.viewport }, size: { ...controller.canvasSize } });
  const windowWidth = ref(typeof window === 'undefined' ? 1920 : window.innerWidth);
  let panning = false;

  const input = new PregenSelectionMapInput({
    draft: () => draft() ?? null,
    viewport: () => controller.viewport,
    canvasSize: () => controller.canvasSize,
    change: emits.change,
    shape: emits.shape,
    apply: emits.apply,
    cancel: emits.cancel,
    setCursor: (next) => {
      cursor.value = next;
    },
  });

  function viewChanged() {
    view.value = { view: { ...controller.viewport }, size: { ...controller.canvasSize } };
  }

  /** True when the press was the selection mode's (pan or drawing); the caller then captures the pointer. */
  function pointerDown(point: CanvasPoint, button: number): boolean {
    controller.closeStructurePopup();
    const press = input.pointerDown(point, button);
    if (press === 'pan') {
      panning = controller.pointerDown(point);
      if (!panning) controller.closeStructurePopup();
      return panning;
    }
    return press === 'selection';
  }

  function pointerMove(point: CanvasPoint, shiftKey: boolean) {
    if (panning) controller.pointerMove(point);
    else input.pointerMove(point, shiftKey);
  }

  function pointerUp() {
    if (panning) {
      panning = false;
      controller.pointerUp();
    } else {
      input.pointerUp();
    }
  }

  function onKeyDown(event: KeyboardEvent) {
    if (input.keyDown(event.key, document.activeElement as HTMLElement | null)) event.preventDefault();
  }
  function onClick(event: MouseEvent) {
    // A click made by a key has no click count.
    if (event.detail > 0) input.pointerClicked(event.target as HTMLElement | null, document.activeElement as HTMLElement | null);
  }
  function onFocusIn(event: FocusEvent) {
    input.focusMoved(event.target as HTMLElement | null);
  }
  function onFocusOut(event: FocusEvent) {
    input.focusLeft(event.target as HTMLElement | null);
  }
  function onKeyUp(event: KeyboardEvent) {
    input.keyUp(event.key);
  }
  function onBlur() {
    input.blur();
  }
  function onResize() {
    windowWidth.value = window.innerWidth;
  }

  watch(
    () => draft() ?? null,
    (next, previous) => {
      if (next && !previous) {
        controller.closeStructurePopup();
        emits.clearHover();
        cursor.value = 'crosshair';
        viewChanged();
      }
      if (!next && previous) {
        panning = false;
        input.draftEnded();
      }
    },
  );

  onMounted(() => {
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('keyup', onKeyUp);
    window.addEventListener('click', onClick);
    window.addEventListener('focusin', onFocusIn);
    window.addEventListener('focusout', onFocusOut);
    window.addEventListener('blur', onBlur);
    window.addEventListener('resize', onResize);
  });
  onBeforeUnmount(() => {
    window.removeEventListener('keydown', onKeyDown);
    window.removeEventListener('keyup', onKeyUp);
    window.removeEventListener('click', onClick);
    window.removeEventListener('focusin', onFocusIn);
    window.removeEventListener('focusout', onFocusOut);
    window.removeEventListener('blur', onBlur);
    window.removeEventListener('resize', onResize);
    input.dispose();
  });

  return {
    active,
    cursor,
    view,
    windowWidth,
    viewChanged,
    pointerDown,
    pointerMove,
    pointerUp,
    dragging: () => panning || input.dragging,
    chooseShape: (shape: PregenSelectionShape) => input.chooseShape(shape),
    clear: () => input.clear(),
    apply: () => input.apply(),
    cancel: () => input.cancel(),
  };
}
