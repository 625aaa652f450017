/**
 * Pointer input on the map canvas: while an area is drawn the selection mode takes the presses,
 * otherwise the controller pans, zooms, opens pins and copies teleport commands. A press that
 * starts a drag captures the pointer until it is released.
 */
import { ref, type Ref } from 'vue';
import type { CanvasMapController } from './canvasMapController';
import type { usePregenSelectionMode } from './usePregenSelectionMode';

type SelectionMode = Pick<ReturnType<typeof usePregenSelectionMode>, 'active' | 'pointerDown' | 'pointerMove' | 'pointerUp' | 'dragging'>;

export function useCanvasMapPointer(canvas: Ref<HTMLCanvasElement | null>, controller: CanvasMapController, selectionMode: SelectionMode) {
  const dragging = ref(false);

  function canvasPoint(event: MouseEvent) {
    const box = canvas.value!.getBoundingClientRect();
    return { x: event.clientX - box.left, y: event.clientY - box.top };
  }

  function onPointerDown(event: PointerEvent) {
    if (selectionMode.active.value) {
      if (!selectionMode.pointerDown(canvasPoint(event), event.button)) return;
      event.preventDefault();
      dragging.value = true;
      canvas.value?.setPointerCapture(event.pointerId);
      return;
    }
    if (event.button > 2) return;
    if (!controller.pointerDown(canvasPoint(event))) return;
    dragging.value = true;
    canvas.value?.setPointerCapture(event.pointerId);
  }

  function onPointerMove(event: PointerEvent) {
    if (selectionMode.active.value) selectionMode.pointerMove(canvasPoint(event), event.shiftKey);
    else controller.pointerMove(canvasPoint(event));
  }

  function onPointerUp(event: PointerEvent) {
    if (selectionMode.active.value && selectionMode.dragging()) {
      selectionMode.pointerUp();
      dragging.value = false;
      if (canvas.value?.hasPointerCapture(event.pointerId)) canvas.value.releasePointerCapture(event.pointerId);
      return;
    }
    if (!controller.dragging) return;
    controller.pointerUp();
    dragging.value = false;
    if (canvas.value?.hasPointerCapture(event.pointerId)) canvas.value.releasePointerCapture(event.pointerId);
  }

  function onWheel(event: WheelEvent) {
    controller.wheel(canvasPoint(event), event.deltaY);
  }

  function onContextMenu(event: MouseEvent) {
    if (selectionMode.active.value) return;
    void controller.copyTeleportCommand(canvasPoint(event));
  }

  return { dragging, onPointerDown, onPointerMove, onPointerUp, onWheel, onContextMenu };
}
