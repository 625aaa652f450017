import { DOCK_HEIGHT_MAX, DOCK_HEIGHT_MIN } from '../../settings/vrlSettings';

export const DOCK_RESET_HEIGHT = 380;

export function clampDockHeight(height: number): number {
  return Math.min(DOCK_HEIGHT_MAX, Math.max(DOCK_HEIGHT_MIN, height));
}

/** Dragging the handle up grows the dock: start height + (start pointer Y - current pointer Y). */
export function dockHeightFromDrag(startHeight: number, startPointerY: number, pointerY: number): number {
  return clampDockHeight(Math.round(startHeight + (startPointerY - pointerY)));
}
