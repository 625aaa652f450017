// Small decisions of the 3D view: when to draw a frame and when to reframe the camera.

export function shouldDrawHeightmapFrame(active: boolean, documentVisible: boolean, width: number, height: number): boolean {
  return active && documentVisible && width > 0 && height > 0;
}

/** A new footprint resets the framing; the same extents keep the camera where the user put it. */
export function shouldReframeHeightmapCamera(
  hasCamera: boolean,
  previous: { width: number; depth: number } | undefined,
  next: { width: number; depth: number },
): boolean {
  return !hasCamera || !previous || previous.width !== next.width || previous.depth !== next.depth;
}
