import { describe, expect, it } from 'vitest';
import type { TileResult } from '../render/renderSession';
import { RasterBacklog } from './rasterBacklog';

function tiles(count: number): TileResult[] {
  return Array.from({ length: count }, (_, i) => ({ tileKey: `${i * 96}:0:96:1` }) as TileResult);
}

function harness(rasterMs: number, options: { rasterized?: string[]; interacting?: boolean } = {}) {
  const clock = { t: 0 };
  const made: string[] = [];
  const frames: Array<() => void> = [];
  const state = { interacting: options.interacting ?? false };
  const backlog = new RasterBacklog({
    rasterize: (tile) => {
      clock.t += rasterMs;
      made.push(tile.tileKey);
    },
    isRasterized: (tile) => (options.rasterized ?? []).includes(tile.tileKey) || made.includes(tile.tileKey),
    interacting: () => state.interacting,
    scheduleFrame: (callback) => frames.push(callback),
    now: () => clock.t,
  });
  /** Runs the scheduled frames one by one; the rasters made in each. */
  const runFrames = () => {
    const perFrame: number[] = [];
    while (frames.length > 0) {
      const before = made.length;
      frames.shift()!();
      perFrame.push(made.length - before);
    }
    return perFrame;
  };
  return { backlog, made, frames, state, runFrames };
}

describe('raster backlog', () => {
  it.each([
    [1, 10, [10]],
    [5, 10, [3, 3, 3, 1]],
    [11, 4, [2, 2]],
    [40, 3, [1, 1, 1]],
  ])('at %d ms a raster, %d tiles take frames of %j rasters', (rasterMs, count, perFrame) => {
    const h = harness(rasterMs);
    h.backlog.add(tiles(count));
    expect(h.frames).toHaveLength(1);
    expect(h.runFrames()).toEqual(perFrame);
    expect(h.made).toEqual(tiles(count).map((t) => t.tileKey));
  });

  it('skips tiles whose raster is already cached, within the same frame', () => {
    const h = harness(5, { rasterized: ['0:0:96:1', '96:0:96:1'] });
    h.backlog.add(tiles(4));
    expect(h.runFrames()).toEqual([2]);
    expect(h.made).toEqual(['192:0:96:1', '288:0:96:1']);
  });

  it('asks for one frame at a time however often tiles are added', () => {
    const h = harness(5);
    h.backlog.add(tiles(2));
    h.backlog.add(tiles(4).slice(2));
    expect(h.frames).toHaveLength(1);
    expect(h.runFrames()).toEqual([3, 1]);
  });

  it('drops the backlog while the user drags or zooms', () => {
    const h = harness(5);
    h.backlog.add(tiles(6));
    h.state.interacting = true;
    expect(h.runFrames()).toEqual([0]);
    expect(h.backlog.size).toBe(0);
    expect(h.made).toEqual([]);
  });
});
