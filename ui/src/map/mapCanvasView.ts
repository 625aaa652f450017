/**
 * Where the 2D map looks and how large its canvases are: the viewport, the CSS box and the
 * backing store with its pixel ratio. Every part of the map reads the view from here.
 */
import type { CanvasMapSurface } from './mapCanvasPorts';
import {
  canvasBackingStoreSize,
  type CanvasViewportSize,
  createInitialViewportState,
  DEFAULT_CANVAS_SIZE,
  type MapViewportState,
  resolveVisibleCanvasSize,
  viewportStateToQuartBounds,
} from './viewport';

/** A canvas whose transform the view sets. */
export interface TransformTarget {
  setTransform(a: number, b: number, c: number, d: number, e: number, f: number): void;
}

export class MapCanvasView {
  viewport: MapViewportState = createInitialViewportState();
  canvasSize: CanvasViewportSize = { ...DEFAULT_CANVAS_SIZE };
  ratio = 1;
  backingStore: CanvasViewportSize = { ...DEFAULT_CANVAS_SIZE };

  get bounds() {
    return viewportStateToQuartBounds(this.viewport, this.canvasSize);
  }

  /** Measures the canvas and gives it a backing store; reports whether the main one changed. */
  resize(surface: Pick<CanvasMapSurface, 'measure' | 'devicePixelRatio' | 'setBackingStore'>, maxDevicePixelRatio: number): boolean {
    const measured = surface.measure();
    const css = measured ? resolveVisibleCanvasSize(measured) : undefined;
    if (css) this.canvasSize = css;
    const store = canvasBackingStoreSize(this.canvasSize, surface.devicePixelRatio(), maxDevicePixelRatio);
    this.ratio = store.ratio;
    this.backingStore = { width: store.width, height: store.height };
    return surface.setBackingStore(store.width, store.height);
  }

  /** Draws in CSS pixels from here on. */
  scaleToCss(ctx: TransformTarget, shiftX = 0): void {
    ctx.setTransform(this.ratio, 0, 0, this.ratio, shiftX * this.ratio, 0);
  }

  /** Empties the whole backing store and leaves the transform in CSS pixels. */
  clear(ctx: TransformTarget & Pick<CanvasRenderingContext2D, 'clearRect'>): void {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, this.backingStore.width, this.backingStore.height);
    this.scaleToCss(ctx);
  }
}
