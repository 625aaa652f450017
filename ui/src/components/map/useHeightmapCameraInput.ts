/**
 * Camera input on the 3D view: a drag orbits (right button or Shift pans), the wheel zooms, a
 * double click focuses the point under the pointer and R resets the camera.
 */
import type { Ref } from 'vue';
import type { OrbitCameraController } from '../../render/heightmap/orbitCamera';
import type { ViewportHeightField } from '../../render/heightmap/viewportHeightField';

export interface HeightmapCameraInputPorts {
  canvas: Ref<HTMLCanvasElement | null>;
  field(): ViewportHeightField | undefined;
  verticalExaggeration(): number;
  camera(): OrbitCameraController | undefined;
  requestFrame(): void;
  resetCamera(): void;
}

export function useHeightmapCameraInput(ports: HeightmapCameraInputPorts) {
  const { canvas, requestFrame } = ports;
  let drag: { x: number; y: number; pan: boolean } | undefined;

  function onPointerDown(event: PointerEvent) {
    drag = { x: event.clientX, y: event.clientY, pan: event.button === 2 || event.shiftKey };
    canvas.value?.setPointerCapture(event.pointerId);
  }
  function onPointerMove(event: PointerEvent) {
    const camera = ports.camera();
    if (!drag || !camera) return;
    const dx = event.clientX - drag.x;
    const dy = event.clientY - drag.y;
    drag = { ...drag, x: event.clientX, y: event.clientY };
    if (drag.pan) camera.pan(dx, dy);
    else camera.orbit(dx, dy);
    requestFrame();
  }
  function onPointerUp(event: PointerEvent) {
    drag = undefined;
    if (canvas.value?.hasPointerCapture(event.pointerId)) canvas.value.releasePointerCapture(event.pointerId);
  }
  function onWheel(event: WheelEvent) {
    ports.camera()?.zoom(event.deltaY);
    requestFrame();
  }
  function onDoubleClick(event: MouseEvent) {
    const field = ports.field();
    const el = canvas.value;
    const camera = ports.camera();
    if (!field || !el || !camera) return;
    const box = el.getBoundingClientRect();
    const col = Math.min(field.width - 1, Math.max(0, Math.round(((event.clientX - box.left) / box.width) * (field.width - 1))));
    const row = Math.min(field.height - 1, Math.max(0, Math.round(((event.clientY - box.top) / box.height) * (field.height - 1))));
    const h = field.data[row * field.width + col];
    camera.focus({ x: col * field.sampleStepBlocks, y: (h - field.minHeight) * ports.verticalExaggeration(), z: row * field.sampleStepBlocks });
    requestFrame();
  }
  function onKey(event: KeyboardEvent) {
    if (event.key === 'r' || event.key === 'R') ports.resetCamera();
  }

  return { onPointerDown, onPointerMove, onPointerUp, onWheel, onDoubleClick, onKey };
}
