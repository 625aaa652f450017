import { describe, expect, it } from 'vitest';
import { openIndexedDbSampleTileStore, PersistentSampleTileCache } from './persistentSampleTileCache';

/**
 * A minimal in-process stand-in for the browser's IndexedDB: databases with versioned object
 * stores, asynchronous requests and structured-clone storage. Enough to drive the adapter's
 * open, upgrade, read and write paths; the real database is exercised end to end in the page.
 */
function fakeIndexedDb(behaviour: { block?: boolean; failOpen?: boolean } = {}) {
  const databases = new Map<string, { version: number; stores: Map<string, Map<unknown, unknown>> }>();
  const later = (fn: () => void) => setTimeout(fn, 0);
  const request = <T>(run: () => T) => {
    const req: { result?: T; error?: unknown; onsuccess?: () => void; onerror?: () => void } = {};
    later(() => {
      try {
        req.result = run();
        req.onsuccess?.();
      } catch (error) {
        req.error = error;
        req.onerror?.();
      }
    });
    return req;
  };
  const opened: string[] = [];
  const factory = {
    open(name: string, version: number) {
      opened.push(`${name}@${version}`);
      const req: Record<string, unknown> & { result?: unknown } = {};
      later(() => {
        if (behaviour.block) return (req.onblocked as () => void)?.();
        if (behaviour.failOpen) return (req.onerror as () => void)?.();
        let db = databases.get(name);
        const upgrading = !db || db.version < version;
        if (!db) databases.set(name, (db = { version, stores: new Map() }));
        const dbState = db;
        req.result = {
          objectStoreNames: { contains: (store: string) => dbState.stores.has(store) },
          createObjectStore: (store: string) => dbState.stores.set(store, new Map()),
          transaction: (store: string, mode: string) => ({
            objectStore: () => {
              const records = dbState.stores.get(store);
              if (!records) throw new Error(`NotFoundError: ${store}`);
              return {
                get: (key: unknown) => request(() => structuredClone(records.get(key))),
                put: (value: unknown, key: unknown) =>
                  request(() => {
                    if (mode !== 'readwrite') throw new Error('ReadOnlyError');
                    records.set(key, structuredClone(value));
                    return key;
                  }),
              };
            },
          }),
        };
        if (upgrading) {
          dbState.version = version;
          (req.onupgradeneeded as () => void)?.();
        }
        (req.onsuccess as () => void)?.();
      });
      return req;
    },
  };
  return { factory: factory as unknown as IDBFactory, opened, databases };
}

describe('IndexedDB sample tile store', () => {
  it('creates the store on first open and round-trips typed arrays', async () => {
    const idb = fakeIndexedDb();
    const store = await openIndexedDbSampleTileStore(idb.factory, 'veyra-relief-lab-next', 'sampleTiles');
    expect(store).not.toBeNull();
    await store!.put('k', { surface: new Float64Array([1.5, 2]) });
    const back = (await store!.get('k')) as { surface: Float64Array };
    expect(back.surface).toBeInstanceOf(Float64Array);
    expect(Array.from(back.surface)).toEqual([1.5, 2]);
    expect(idb.opened).toEqual(['veyra-relief-lab-next@1']);
    expect(idb.databases.get('veyra-relief-lab-next')?.stores.has('sampleTiles')).toBe(true);
  });

  it.each([[{ block: true }], [{ failOpen: true }]])('leaves the cache without a database when the open is %j', async (behaviour) => {
    const idb = fakeIndexedDb(behaviour);
    expect(await openIndexedDbSampleTileStore(idb.factory, 'db', 'sampleTiles')).toBeNull();
    const cache = new PersistentSampleTileCache({ indexedDB: idb.factory });
    expect(await cache.get('k', { sessionId: 's', revision: 's:1', tileKey: 't' })).toBeUndefined();
  });

  it('serves the cache through the default adapter', async () => {
    const idb = fakeIndexedDb();
    const cache = new PersistentSampleTileCache({ indexedDB: idb.factory, clock: () => 7 });
    const tile = {
      sessionId: 'a',
      revision: 'a:1',
      tileKey: '0:0:1:1',
      stepQuart: 1,
      palette: ['minecraft:plains'],
      biomes: new Uint16Array(16),
      surface: new Float64Array(16).fill(64),
      terrain: new Float64Array(16),
    };
    await cache.put('key', tile);
    const restored = await cache.get('key', { sessionId: 'b', revision: 'b:2', tileKey: '0:0:1:1' });
    expect(restored).toMatchObject({ sessionId: 'b', revision: 'b:2', stepQuart: 1 });
    expect(restored?.surface[3]).toBe(64);
    expect(idb.opened).toHaveLength(1);
  });
});
