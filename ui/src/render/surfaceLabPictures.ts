/**
 * The Surface Lab's pictures: every panel rendered with the working style and debug mode.
 *
 * A slider drag renders the same panels again and again under styles that differ in one shading
 * field. What no slider moves is kept per panel between renders: the cast-shadow factors (they
 * depend on the heights and the style's light and shadow fields only) and the pixel buffer.
 */
import {
  castShadowField,
  castShadowRayKey,
  castShadowRayOfStyle,
  type RenderedSurface,
  renderSurfaceTileV1,
  type SurfaceDebugMode,
  type SurfaceTileRenderInput,
} from './surfaceRenderer';
import type { SurfaceRenderStyle } from './surfaceStyles';

interface PanelMemo {
  input: SurfaceTileRenderInput;
  rayKey: string;
  castShadows: Float64Array | undefined;
  pixels: Uint8ClampedArray<ArrayBuffer> | undefined;
}

export class SurfaceLabPictures {
  private readonly memos = new Map<string, PanelMemo>();

  /**
   * The picture of panel `id`. Its pixels are the panel's own buffer, written again by the
   * panel's next render: copy them out (onto its canvas) before then.
   */
  render(id: string, input: SurfaceTileRenderInput, style: SurfaceRenderStyle, debug: SurfaceDebugMode): RenderedSurface {
    let memo = this.memos.get(id);
    if (memo?.input !== input) {
      memo = { input, rayKey: '', castShadows: undefined, pixels: undefined };
      this.memos.set(id, memo);
    }
    let castShadows: Float64Array | undefined;
    // Only the final picture shows shadows.
    if (debug === 'final') {
      const ray = castShadowRayOfStyle(style);
      const rayKey = castShadowRayKey(ray);
      if (memo.rayKey !== rayKey) {
        memo.rayKey = rayKey;
        memo.castShadows = castShadowField(input, ray);
      }
      castShadows = memo.castShadows;
    }
    const picture = renderSurfaceTileV1({ ...input, style, debug, castShadows }, memo.pixels);
    memo.pixels = picture.data;
    return picture;
  }

  /** Forgets the panels not listed (a live sample replaced or gone). */
  keepOnly(ids: Iterable<string>): void {
    const kept = new Set(ids);
    for (const id of this.memos.keys()) if (!kept.has(id)) this.memos.delete(id);
  }
}
