import { describe, expect, it, vi } from 'vitest';
import { NativeCommandError } from '../bridge/nativeBridge';
import { isStaleSamplerRefusal } from '../bridge/nativeRenderClient';
import type { TileJob, TileResult } from '../render/renderSession';
import { createFrameBatcher } from './frameBatcher';
import { computeAdaptiveTileCacheEntries, TileCache } from './tileCache';
import { createVisibleTileJobs, filterCachedTileJobs, tileKeyForBounds, tileSampleCacheKey } from './tileGrid';
import { createRequestSlots, runTileRenderQueue, shouldDegradeTileRender, shouldPreserveCanvasForMissingTiles } from './tileRenderQueue';

const session = { id: 'vrl-s' };

function result(tileKey: string, sampleKey?: string): TileResult {
  return {
    sessionId: 'vrl-s',
    revision: 'vrl-s:1',
    tileKey,
    sampleKey,
    stepQuart: 1,
    palette: [],
    biomes: new Uint16Array(0),
    surface: new Float64Array(0),
    terrain: new Float64Array(0),
  };
}

describe('tile keys', () => {
  it('writes the four numbers in shortest round-trip form', () => {
    expect(tileKeyForBounds({ minX: -576, minZ: 0 }, 256, 0.5625)).toBe('-576:0:256:0.5625');
    expect(tileKeyForBounds({ minX: 0.1 + 0.2, minZ: -0 }, 96, 1.5)).toBe('0.30000000000000004:0:96:1.5');
  });

  it('appends the sampled variant', () => {
    const job = { tileKey: '-576:0:256:0.5625', surfaceAccuracy: 'local' as const, computeTerrain: false, yLevel: 320, previewHeightLimit: 320 as const };
    expect(tileSampleCacheKey(job)).toBe('-576:0:256:0.5625::surfq:local::terr:0::cave:off::y:320::height:320');
    expect(tileSampleCacheKey({ tileKey: 'k' })).toBe('k::surfq:exact::terr:1::cave:off::y:surface::height:512');
  });
});

describe('createVisibleTileJobs', () => {
  it.each([
    ['a viewport around the origin', { minX: -10, minZ: -10, maxX: 10, maxZ: 10 }, ['-144:-144', '-144:0', '0:-144', '0:0']],
    ['a right edge on a tile border', { minX: 0, minZ: 0, maxX: 144, maxZ: 100 }, ['0:0']],
    ['a viewport across three columns', { minX: -150, minZ: 1, maxX: 150, maxZ: 2 }, ['-288:0', '-144:0', '0:0', '144:0']],
  ])('%s', (_name, viewport, expected) => {
    const jobs = createVisibleTileJobs(session, 'vrl-s:1', viewport, 96, 1.5);
    expect(jobs.map((j) => `${j.boundsQuart.minX}:${j.boundsQuart.minZ}`).sort()).toEqual([...expected].sort());
  });

  it('orders nearest first and equal distances by tile key text', () => {
    const jobs = createVisibleTileJobs(session, 'r', { minX: -150, minZ: -150, maxX: 150, maxZ: 150 }, 96, 1.5);
    expect(jobs.slice(0, 4).map((j) => j.tileKey)).toEqual(['-144:-144:96:1.5', '-144:0:96:1.5', '0:-144:96:1.5', '0:0:96:1.5']);
    const distance = (j: TileJob) => (j.boundsQuart.minX + 72) ** 2 + (j.boundsQuart.minZ + 72) ** 2;
    for (let i = 1; i < jobs.length; i++) expect(distance(jobs[i])).toBeGreaterThanOrEqual(distance(jobs[i - 1]));
  });

  it('copies the request fields and the sample key into every job', () => {
    const [job] = createVisibleTileJobs(session, 'vrl-s:7', { minX: 1, minZ: 1, maxX: 2, maxZ: 2 }, 256, 0.5625, {
      surfaceAccuracy: 'local',
      computeTerrain: false,
      caveView: 'off',
      yLevel: 320,
      previewHeightLimit: 320,
      renderLayer: 'main',
      renderRunId: 7,
    });
    expect(job).toEqual({
      sessionId: 'vrl-s',
      revision: 'vrl-s:7',
      tileKey: '0:0:256:0.5625',
      boundsQuart: { minX: 0, minZ: 0, maxX: 144, maxZ: 144 },
      tileSize: 256,
      priority: 'visible',
      surfaceAccuracy: 'local',
      computeTerrain: false,
      caveView: 'off',
      yLevel: 320,
      previewHeightLimit: 320,
      renderLayer: 'main',
      renderRunId: 7,
      sampleKey: '0:0:256:0.5625::surfq:local::terr:0::cave:off::y:320::height:320',
    });
    expect(filterCachedTileJobs([job], () => true)).toEqual([]);
  });
});

function jobs(n: number): TileJob[] {
  return Array.from({ length: n }, (_, i) => ({
    sessionId: 's',
    revision: 's:1',
    tileKey: `${i}:0:1:1`,
    boundsQuart: { minX: i, minZ: 0, maxX: i + 1, maxZ: 1 },
    tileSize: 1,
    priority: 'visible' as const,
  }));
}

describe('runTileRenderQueue', () => {
  it.each([
    [8, 8],
    [0, 1],
    [0.5, 1],
    [20, 10],
  ])('with maxConcurrentJobs %d starts %d requests at once', async (max, expected) => {
    let inFlight = 0;
    let peak = 0;
    const summary = await runTileRenderQueue({
      generation: 1,
      jobs: jobs(10),
      maxConcurrentJobs: max,
      isCurrentGeneration: () => true,
      sample: async (job) => {
        peak = Math.max(peak, ++inFlight);
        await new Promise((r) => setTimeout(r, 1));
        inFlight--;
        return result(job.tileKey);
      },
      onTile: () => undefined,
    });
    expect(peak).toBe(expected);
    expect(summary).toEqual({ generation: 1, scheduled: 10, completed: 10, failed: 0, droppedStale: 0 });
  });

  it('drops replies and untaken jobs once the generation is superseded', async () => {
    let current = 1;
    const sample = vi.fn(async (job: TileJob) => {
      await Promise.resolve();
      current = 2;
      return result(job.tileKey);
    });
    const onTile = vi.fn();
    const summary = await runTileRenderQueue({
      generation: 1,
      jobs: jobs(6),
      maxConcurrentJobs: 2,
      isCurrentGeneration: (g) => g === current,
      sample,
      onTile,
    });
    expect(sample).toHaveBeenCalledTimes(2);
    expect(onTile).not.toHaveBeenCalled();
    expect(summary).toMatchObject({ completed: 0, failed: 0, droppedStale: 6 });
  });

  it('counts stale refusals as dropped, other errors and throwing callbacks as failed', async () => {
    const failures: unknown[] = [];
    const summary = await runTileRenderQueue({
      generation: 3,
      jobs: jobs(4),
      maxConcurrentJobs: 1,
      isCurrentGeneration: () => true,
      sample: async (job) => {
        if (job.tileKey.startsWith('0:')) throw new NativeCommandError("stale render run '2' for layer 'main' (latest is 3)", 'stale-render-run');
        if (job.tileKey.startsWith('1:')) throw new Error('native sampler panicked: x');
        return result(job.tileKey);
      },
      onTile: (tile) => {
        if (tile.tileKey.startsWith('2:')) throw new Error('callback');
      },
      onFailure: (error) => failures.push(error),
      isDroppedError: isStaleSamplerRefusal,
    });
    expect(summary).toEqual({ generation: 3, scheduled: 4, completed: 1, failed: 2, droppedStale: 1 });
    expect(failures.map((e) => (e as Error).message)).toEqual(['native sampler panicked: x', 'callback']);
  });

  it('resolves at once for an empty list', async () => {
    const summary = await runTileRenderQueue({ generation: 1, jobs: [], maxConcurrentJobs: 4, isCurrentGeneration: () => true, sample: vi.fn(), onTile: vi.fn() });
    expect(summary).toEqual({ generation: 1, scheduled: 0, completed: 0, failed: 0, droppedStale: 0 });
  });
});

describe('createRequestSlots', () => {
  it('keeps at most the limit out across callers and hands freed slots on in asking order, also after failures', async () => {
    const slots = createRequestSlots(2);
    const replies = new Map<string, { resolve: () => void; reject: (e: Error) => void }>();
    const started: string[] = [];
    let out = 0;
    let most = 0;
    const request = (name: string) =>
      slots.run(
        () =>
          new Promise<void>((resolve, reject) => {
            started.push(name);
            out += 1;
            most = Math.max(most, out);
            const settle = () => (out -= 1);
            replies.set(name, { resolve: () => (settle(), resolve()), reject: (e) => (settle(), reject(e)) });
          }),
      );
    const settled = ['c1', 'c2', 'f1', 'f2', 'f3'].map((name) => request(name).catch(() => undefined));
    const turn = async () => {
      for (let i = 0; i < 5; i++) await Promise.resolve();
    };
    await turn();
    expect(started).toEqual(['c1', 'c2']);
    replies.get('c2')!.reject(new Error('stale'));
    await turn();
    expect(started).toEqual(['c1', 'c2', 'f1']);
    replies.get('c1')!.resolve();
    replies.get('f1')!.resolve();
    await turn();
    expect(started).toEqual(['c1', 'c2', 'f1', 'f2', 'f3']);
    replies.get('f2')!.resolve();
    replies.get('f3')!.resolve();
    await Promise.all(settled);
    expect(most).toBe(2);
  });
});

describe('decisions after a queue', () => {
  const none = { completed: 0, failed: 0, droppedStale: 0 };
  it.each([
    [{ visibleJobs: 4, cachedVisibleJobs: 0, hasPreviousCoverage: false, missingJobs: 4, summary: { ...none, failed: 4 } }, true],
    [{ visibleJobs: 4, cachedVisibleJobs: 1, hasPreviousCoverage: false, missingJobs: 3, summary: { ...none, failed: 3 } }, false],
    [{ visibleJobs: 4, cachedVisibleJobs: 0, hasPreviousCoverage: true, missingJobs: 4, summary: { ...none, failed: 4 } }, false],
    [{ visibleJobs: 4, cachedVisibleJobs: 0, hasPreviousCoverage: false, missingJobs: 4, summary: { ...none, failed: 3, droppedStale: 1 } }, false],
    [{ visibleJobs: 0, cachedVisibleJobs: 0, hasPreviousCoverage: false, missingJobs: 0, summary: none }, false],
  ])('degrade %j: %s', (outcome, expected) => {
    expect(shouldDegradeTileRender(outcome)).toBe(expected);
  });

  it.each([
    [{ visibleJobs: 4, hasPreviousCoverage: true, remainingMissing: 2, summary: { ...none, completed: 2 } }, true],
    [{ visibleJobs: 4, hasPreviousCoverage: true, remainingMissing: 2, summary: none }, false],
    [{ visibleJobs: 4, hasPreviousCoverage: false, remainingMissing: 2, summary: { ...none, failed: 2 } }, false],
    [{ visibleJobs: 4, hasPreviousCoverage: true, remainingMissing: 0, summary: { ...none, completed: 4 } }, false],
  ])('preserve %j: %s', (outcome, expected) => {
    expect(shouldPreserveCanvasForMissingTiles(outcome)).toBe(expected);
  });
});

describe('TileCache', () => {
  it('keeps one variant per tile key and evicts the least recently used', () => {
    const cache = new TileCache(2);
    cache.set(result('a', 'a::surfq:estimate'));
    cache.set(result('a', 'a::surfq:local'));
    expect(cache.size).toBe(1);
    expect(cache.has('a::surfq:estimate')).toBe(false);
    cache.set(result('b'));
    cache.get('a::surfq:local');
    cache.set(result('c'));
    expect(cache.values().map((t) => t.tileKey)).toEqual(['a', 'c']);
    cache.has('a::surfq:local');
    cache.resize(1.9);
    expect(cache.values().map((t) => t.tileKey)).toEqual(['c']);
    cache.resize(0);
    expect(cache.capacity).toBe(1);
    expect(new TileCache().capacity).toBe(384);
  });

  it.each([
    [20, {}, 128],
    [2000, {}, 4096],
    [100, {}, 250],
    [100.2, { entryMultiplier: 9 }, 505],
    [10, { minEntries: 2048, maxEntries: 128 }, 2048],
    [-5, { minEntries: 10 }, 64],
    [10, { entryMultiplier: Number.NaN }, 128],
  ])('capacity for %d visible tiles with %j is %d', (count, settings, expected) => {
    expect(computeAdaptiveTileCacheEntries(count, settings)).toBe(expected);
  });

  it('resizes for the visible tile count', () => {
    const cache = new TileCache(10);
    cache.resizeForVisibleTileCount(100, { entryMultiplier: 3 });
    expect(cache.capacity).toBe(300);
  });
});

describe('createFrameBatcher', () => {
  function manualFrames() {
    const frames = new Map<number, () => void>();
    let next = 0;
    return {
      request: (cb: () => void) => (frames.set(++next, cb), next),
      cancel: (handle: unknown) => void frames.delete(handle as number),
      run: () => {
        const pending = [...frames.values()];
        frames.clear();
        pending.forEach((cb) => cb());
      },
    };
  }

  it('calls once per frame however often it is scheduled', () => {
    const frames = manualFrames();
    const callback = vi.fn();
    const batcher = createFrameBatcher(callback, frames.request, frames.cancel);
    batcher.schedule();
    batcher.schedule();
    frames.run();
    expect(callback).toHaveBeenCalledTimes(1);
  });

  it('flushes at once, does nothing when idle and cancels without calling', () => {
    const frames = manualFrames();
    const callback = vi.fn();
    const batcher = createFrameBatcher(callback, frames.request, frames.cancel);
    batcher.flush();
    expect(callback).not.toHaveBeenCalled();
    batcher.schedule();
    batcher.flush();
    frames.run();
    expect(callback).toHaveBeenCalledTimes(1);
    batcher.schedule();
    batcher.cancel();
    frames.run();
    expect(callback).toHaveBeenCalledTimes(1);
  });

  it('ignores a stale frame whose cancel could not stop it', () => {
    const queued: Array<() => void> = [];
    const callback = vi.fn();
    const batcher = createFrameBatcher(callback, (cb) => queued.push(cb), () => undefined);
    batcher.schedule();
    batcher.cancel();
    batcher.schedule();
    queued[0]();
    expect(callback).not.toHaveBeenCalled();
    queued[1]();
    expect(callback).toHaveBeenCalledTimes(1);
  });
});
