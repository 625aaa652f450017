import { describe, expect, it, vi } from 'vitest';
import type { UploadSourceProfileState } from '../render/previewStackUpload';
import type { TileResult } from '../render/renderSession';
import {
  mapPersistentTileReadsPaced,
  PERSISTENT_TILE_RASTER_SCHEMA,
  packPersistentSampleTile,
  PersistentSampleTileCache,
  PersistentSampleTileWriteQueue,
  type SampleTileStore,
} from './persistentSampleTileCache';
import {
  createPersistentSampleTileKey,
  formatPersistentStep,
  type PersistentTileKeyContext,
  sourceContentStamp,
  stepFromTileKey,
} from './persistentTileKey';

const VANILLA_SESSION = { sourceStackFingerprint: 'vanilla:1.21.1:minecraft:overworld', seed: '0', dimension: 'minecraft:overworld' };
const CONTEXT: PersistentTileKeyContext = {
  session: VANILLA_SESSION,
  fallbackPreviewHeightLimit: 512,
  fallbackYLevel: 320,
  mdfMode: false,
  sourceContentStamp: 'vanilla',
};
const SURFACE_TILE = { tileKey: '-576:0:256:0.5625', stepQuart: 0.5625, tileSize: 256, surfaceAccuracy: 'local' as const, computeTerrain: false, caveView: 'off' as const, previewHeightLimit: 320 as const };

function tile(overrides: Partial<TileResult> = {}): TileResult {
  return {
    sessionId: 'vrl-old',
    revision: 'vrl-old:3',
    tileKey: '0:0:1:1',
    tileSize: 1,
    stepQuart: 1,
    palette: ['minecraft:plains'],
    biomes: new Uint16Array(16),
    surface: new Float64Array(16).fill(70),
    terrain: new Float64Array(16).fill(Number.POSITIVE_INFINITY),
    ...overrides,
  };
}

describe('persistent tile key', () => {
  it('names every input of the sample, the MDF mode and the source content', () => {
    expect(createPersistentSampleTileKey(SURFACE_TILE, CONTEXT)).toBe(
      'veyra-relief-lab-next.sample-tile-cache.v1|vanilla%3A1.21.1%3Aminecraft%3Aoverworld|0|minecraft%3Aoverworld|' +
        'surface-biome-preview|320|off|local|0|surface-biomes%3Av1|-576%3A0%3A256%3A0.5625|256|0.5625|mdf%3A0|sources%3Avanilla',
    );
  });

  it.each([
    ['a step reported with noise', { stepQuart: 0.5625000000001 }, {}, false],
    ['the revision-independent identity', {}, {}, false],
    ['another seed', {}, { session: { ...VANILLA_SESSION, seed: '1' } }, true],
    ['another height limit', { previewHeightLimit: 512 as const }, {}, true],
    ['another accuracy', { surfaceAccuracy: 'estimate' as const }, {}, true],
    ['MDF mode on', {}, { mdfMode: true }, true],
    ['other source content', {}, { sourceContentStamp: 'sha256:abc' }, true],
  ])('%s changes the key: %s', (_name, tileChange, contextChange, changes) => {
    const base = createPersistentSampleTileKey(SURFACE_TILE, CONTEXT);
    const other = createPersistentSampleTileKey({ ...SURFACE_TILE, ...tileChange }, { ...CONTEXT, ...contextChange });
    expect(other !== base).toBe(changes);
  });

  it('keys cave tiles by their y level, falling back to the profile target', () => {
    const cave = { tileKey: '0:0:64:4', stepQuart: 4, caveView: 'layered' as const };
    expect(createPersistentSampleTileKey({ ...cave, yLevel: -12 }, CONTEXT)).toContain('|cave-layered|-12|layered|exact|1|');
    expect(createPersistentSampleTileKey(cave, CONTEXT)).toContain('|cave-layered|320|layered|');
    expect(createPersistentSampleTileKey({ tileKey: '0:0:64:4', stepQuart: 4 }, CONTEXT)).toContain('|surface-biome-preview|512|off|');
  });

  it('takes the size from the tile key and refuses a tile whose size is unknown', () => {
    expect(createPersistentSampleTileKey({ tileKey: '0:0:64:4', stepQuart: 4 }, CONTEXT)).toContain('|64|4|');
    expect(createPersistentSampleTileKey({ tileKey: '0:0::4', stepQuart: 4 }, CONTEXT)).toBeUndefined();
  });

  it.each([
    [1.5, '1.5'],
    [4, '4'],
    [0.5625000000001, '0.5625'],
    [-0.0000001, '0'],
    [Number.POSITIVE_INFINITY, 'Infinity'],
  ])('writes step %d as %s', (step, text) => {
    expect(formatPersistentStep(step)).toBe(text);
  });

  it.each([
    ['0:0:96:1.5', 1.5],
    ['0:0:96:x', 1],
    ['0:0:96', 1],
  ])('reads the step of %s as %d', (key, step) => {
    expect(stepFromTileKey(key)).toBe(step);
  });
});

describe('sourceContentStamp', () => {
  const profile = (contentFingerprint: string, selected: string[] = []): UploadSourceProfileState => ({
    status: 'restored',
    snapshot: { sourcePath: '/p', seed: '0', dimension: 'minecraft:overworld', mapViewMode: 'surface', yLevel: 320, selectedPreviewSourceKeys: selected },
    nativeSummary: {
      fingerprint: 'summary',
      previewSources: [
        { key: 'mod_jar:a.jar', contentFingerprint },
        { key: 'mod_jar:b.jar', contentFingerprint: 'md5:bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb' },
      ],
    },
  });

  it('changes when a selected archive is replaced under the same name', async () => {
    const before = await sourceContentStamp('profile', profile('md5:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'));
    const after = await sourceContentStamp('profile', profile('md5:cccccccccccccccccccccccccccccccc'));
    expect(before).toMatch(/^sha256:[0-9a-f]{64}$/);
    expect(after).not.toBe(before);
  });

  it('ignores sources outside the selection', async () => {
    const selected = ['mod_jar:b.jar'];
    expect(await sourceContentStamp('profile', profile('md5:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', selected))).toBe(
      await sourceContentStamp('profile', profile('md5:cccccccccccccccccccccccccccccccc', selected)),
    );
  });

  it('gives none when the content cannot be known, and names vanilla stacks by kind', async () => {
    expect(await sourceContentStamp('profile', profile('md5:unavailable'))).toBeUndefined();
    expect(await sourceContentStamp('profile', { ...profile('x'), nativeSummary: null })).toBeUndefined();
    expect(await sourceContentStamp('vanilla-fallback', profile('x'))).toBe('vanilla-fallback');
    expect(await sourceContentStamp('vanilla', profile('x'))).toBe('vanilla');
  });
});

function memoryStore(): SampleTileStore & { records: Map<string, unknown> } {
  const records = new Map<string, unknown>();
  return {
    records,
    get: async (key) => records.get(key),
    put: async (key, value) => void records.set(key, structuredClone(value)),
  };
}

describe('PersistentSampleTileCache', () => {
  const identity = { sessionId: 'vrl-new', revision: 'vrl-new:9', tileKey: '0:0:1:1', sampleKey: 's', surfaceAccuracy: 'local' as const };

  it('restores the samples under the current session and revision', async () => {
    const store = memoryStore();
    const cache = new PersistentSampleTileCache({ openStore: async () => store, clock: () => 42 });
    const written = tile({ surface: new Float64Array(16).fill(71.5) });
    await cache.put('k', written);
    written.surface[0] = 0;
    expect(store.records.get('k')).toMatchObject({ schema: 'veyra-relief-lab-next.sample-tile-cache.v1', writtenAt: 42, tileSize: 1 });
    const restored = await cache.get('k', identity);
    expect(restored).toMatchObject({ sessionId: 'vrl-new', revision: 'vrl-new:9', sampleKey: 's', surfaceAccuracy: 'local', stepQuart: 1 });
    expect(restored!.surface[0]).toBe(71.5);
    expect(restored!.biomes).toBeInstanceOf(Uint16Array);
  });

  it('misses on entries of another schema, unknown keys and store failures', async () => {
    const store = memoryStore();
    store.records.set('old', { ...packPersistentSampleTile(tile()), schema: 'other' });
    const cache = new PersistentSampleTileCache({ openStore: async () => store });
    expect(await cache.get('old', identity)).toBeUndefined();
    expect(await cache.get('none', identity)).toBeUndefined();
    const failing = new PersistentSampleTileCache({
      openStore: async () => ({ get: () => Promise.reject(new Error('tx')), put: () => Promise.reject(new Error('quota')) }),
    });
    expect(await failing.get('k', identity)).toBeUndefined();
    await expect(failing.put('k', tile())).resolves.toBeUndefined();
  });

  it('opens once and stays without a database when opening fails', async () => {
    const open = vi.fn(async () => {
      throw new Error('blocked');
    });
    const cache = new PersistentSampleTileCache({ openStore: open });
    expect(await cache.get('k', identity)).toBeUndefined();
    await cache.put('k', tile());
    expect(open).toHaveBeenCalledTimes(1);
    expect(await new PersistentSampleTileCache({ indexedDB: null }).get('k', identity)).toBeUndefined();
  });

  it('keeps raster pixels beside the samples and refuses entries that are not whole rasters', async () => {
    const store = memoryStore();
    const cache = new PersistentSampleTileCache({ openStore: async () => store });
    const data = new Uint8ClampedArray(2 * 3 * 4).fill(7);
    await cache.putRaster('r', { width: 2, height: 3, data });
    expect(await cache.getRaster('r')).toEqual({ schema: PERSISTENT_TILE_RASTER_SCHEMA, width: 2, height: 3, data });
    for (const bad of [
      { schema: PERSISTENT_TILE_RASTER_SCHEMA, width: 2, height: 2, data },
      { schema: 'other', width: 2, height: 3, data },
      { schema: PERSISTENT_TILE_RASTER_SCHEMA, width: 2, height: 3, data: [...data] },
      packPersistentSampleTile(tile()),
    ]) {
      store.records.set('bad', bad);
      expect(await cache.getRaster('bad')).toBeUndefined();
    }
    expect(await cache.get('r', identity)).toBeUndefined();
  });

  it('opens ahead of the first read when asked, and the reads use that opening', async () => {
    const store = memoryStore();
    const open = vi.fn(async () => store);
    const cache = new PersistentSampleTileCache({ openStore: open });
    cache.open();
    expect(open).toHaveBeenCalledTimes(1);
    await cache.put('k', tile());
    expect(await cache.get('k', identity)).toBeDefined();
    expect(open).toHaveBeenCalledTimes(1);
  });
});

describe('PersistentSampleTileWriteQueue', () => {
  function manualTurns() {
    const turns: Array<() => void> = [];
    return { schedule: (turn: () => void) => void turns.push(turn), turns };
  }

  it('keeps only the newest 32 pending writes and writes one per turn', async () => {
    const written: string[] = [];
    const scheduler = manualTurns();
    const queue = new PersistentSampleTileWriteQueue(async (key) => void written.push(key), scheduler.schedule);
    for (let i = 0; i < 40; i++) queue.enqueue(`k${i}`, tile());
    expect(queue.pendingCount).toBe(32);
    expect(scheduler.turns).toHaveLength(1);
    while (scheduler.turns.length > 0) {
      scheduler.turns.shift()!();
      await Promise.resolve();
      await Promise.resolve();
    }
    expect(written).toEqual(Array.from({ length: 32 }, (_, i) => `k${i + 8}`));
  });

  it('writes a key enqueued twice once, with the newer tile, in its first place', async () => {
    const written: Array<[string, number]> = [];
    const scheduler = manualTurns();
    const queue = new PersistentSampleTileWriteQueue(async (key, t) => void written.push([key, t.surface[0]]), scheduler.schedule);
    queue.enqueue('a', tile({ surface: new Float64Array(16).fill(1) }));
    queue.enqueue('b', tile({ surface: new Float64Array(16).fill(2) }));
    queue.enqueue('a', tile({ surface: new Float64Array(16).fill(3) }));
    while (scheduler.turns.length > 0) {
      scheduler.turns.shift()!();
      await Promise.resolve();
      await Promise.resolve();
    }
    expect(written).toEqual([
      ['a', 3],
      ['b', 2],
    ]);
  });

  it('tells how many tiles wait or are being written whenever that changes', async () => {
    const scheduler = manualTurns();
    let finish = () => {};
    const queue = new PersistentSampleTileWriteQueue(() => new Promise<void>((resolve) => (finish = resolve)), scheduler.schedule);
    const told: number[] = [];
    queue.onUnwrittenChange = (count) => told.push(count);
    queue.enqueue('a', tile());
    queue.enqueue('b', tile());
    queue.enqueue('a', tile());
    scheduler.turns.shift()!();
    expect(told).toEqual([1, 2]); // 'a' is being written, 'b' waits
    finish();
    await Promise.resolve();
    expect(told).toEqual([1, 2, 1]);
    scheduler.turns.shift()!();
    finish();
    await Promise.resolve();
    expect(told).toEqual([1, 2, 1, 0]);
    queue.enqueue('c', tile());
    queue.clear();
    expect(told).toEqual([1, 2, 1, 0, 1, 0]);
  });

  it('keeps going after a failed write and drops everything on clear', async () => {
    const scheduler = manualTurns();
    const write = vi.fn(async () => {
      throw new Error('quota');
    });
    const queue = new PersistentSampleTileWriteQueue(write, scheduler.schedule);
    queue.enqueue('a', tile());
    queue.enqueue('b', tile());
    scheduler.turns.shift()!();
    await Promise.resolve();
    await Promise.resolve();
    expect(scheduler.turns).toHaveLength(1);
    queue.clear();
    scheduler.turns.shift()!();
    expect(write).toHaveBeenCalledTimes(1);
  });
});

describe('mapPersistentTileReadsPaced', () => {
  it('keeps item order with at most two reads in flight', async () => {
    let inFlight = 0;
    let peak = 0;
    const results = await mapPersistentTileReadsPaced([5, 1, 4, 2, 3], async (item) => {
      peak = Math.max(peak, ++inFlight);
      await new Promise((r) => setTimeout(r, item));
      inFlight--;
      return item * 10;
    });
    expect(results).toEqual([50, 10, 40, 20, 30]);
    expect(peak).toBe(2);
  });

  it('yields between reads and not after the last', async () => {
    const yieldOp = vi.fn(async () => undefined);
    await mapPersistentTileReadsPaced([1, 2, 3], async (x) => x, 1, yieldOp);
    expect(yieldOp).toHaveBeenCalledTimes(2);
    expect(await mapPersistentTileReadsPaced([], vi.fn())).toEqual([]);
  });
});
