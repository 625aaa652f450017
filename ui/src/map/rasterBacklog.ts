/**
 * Rasters made ahead of their paint: tiles handed in (the stored tiles of a view while its stack
 * upload is still out) are rasterised into the raster cache, as many per frame as fit in the
 * frame budget and at least one, so the paint that follows only draws them. Nothing is made
 * while the user drags or zooms; the backlog is then dropped, since the view is moving away.
 */
import type { TileResult } from '../render/renderSession';

export const RASTER_BACKLOG_BUDGET_MS = 12;

export interface RasterBacklogOptions {
  /** Makes the tile's raster and keeps it in the raster cache. */
  rasterize(tile: TileResult): void;
  /** Whether the raster cache already holds the tile's raster under the current paint keys. */
  isRasterized(tile: TileResult): boolean;
  interacting(): boolean;
  /** Calls back once, at the next frame. */
  scheduleFrame(callback: () => void): void;
  now(): number;
  budgetMs?: number;
}

export class RasterBacklog {
  private queue: TileResult[] = [];
  private frameScheduled = false;

  constructor(private readonly options: RasterBacklogOptions) {}

  get size(): number {
    return this.queue.length;
  }

  add(tiles: readonly TileResult[]): void {
    this.queue.push(...tiles);
    this.schedule();
  }

  clear(): void {
    this.queue = [];
  }

  /** One frame's share of the backlog; the rasters made. */
  runFrame(): number {
    const { options } = this;
    if (options.interacting()) {
      this.clear();
      return 0;
    }
    const start = options.now();
    const budget = options.budgetMs ?? RASTER_BACKLOG_BUDGET_MS;
    let made = 0;
    while (this.queue.length > 0 && (made === 0 || options.now() - start < budget)) {
      const tile = this.queue.shift()!;
      if (options.isRasterized(tile)) continue;
      options.rasterize(tile);
      made += 1;
    }
    this.schedule();
    return made;
  }

  private schedule(): void {
    if (this.frameScheduled || this.queue.length === 0) return;
    this.frameScheduled = true;
    this.options.scheduleFrame(() => {
      this.frameScheduled = false;
      this.runFrame();
    });
  }
}
