// Height rules of the Surface Lab strip below the map.

export const SURFACE_LAB_MIN_HEIGHT = 180;
export const SURFACE_LAB_DEFAULT_HEIGHT = 300;
export const SURFACE_LAB_MAX_HEIGHT = 560;

/** Never under 180 px; never over 560 px nor 68% of the window, whichever is less. */
export function clampSurfaceLabHeight(height: number, viewportHeight: number): number {
  const cap = Math.max(SURFACE_LAB_MIN_HEIGHT, Math.min(SURFACE_LAB_MAX_HEIGHT, Math.floor(viewportHeight * 0.68)));
  return Math.min(cap, Math.max(SURFACE_LAB_MIN_HEIGHT, Math.round(height)));
}

/** Dragging the separator upwards makes the Lab taller. */
export function nextSurfaceLabHeightFromDrag(input: {
  startHeight: number;
  startClientY: number;
  currentClientY: number;
  viewportHeight: number;
}): number {
  return clampSurfaceLabHeight(input.startHeight + input.startClientY - input.currentClientY, input.viewportHeight);
}
