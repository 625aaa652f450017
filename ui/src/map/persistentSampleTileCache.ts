/**
 * Persistent sample-tile cache: the raw samples of finished tiles kept in the web view's
 * IndexedDB (database "veyra-relief-lab-next", store "sampleTiles") and consulted before the
 * native sampler is asked; beside them, the pixels of their painted rasters, so a restart draws
 * a stored view without painting it again. It is an optimisation only: every failure is a miss or a skipped
 * write. Writes are queued into idle time one per turn and reads are paced, because large tiles
 * are megabyte-sized structured clones.
 *
 * The cache logic works against a small `SampleTileStore`; `openIndexedDbSampleTileStore` is
 * the IndexedDB adapter.
 */
import type { TileResult } from '../render/renderSession';
import { PERSISTENT_SAMPLE_TILE_SCHEMA } from './persistentTileKey';

export interface PackedPersistentSampleTile {
  schema: string;
  stepQuart: number;
  tileSize?: number;
  palette: string[];
  biomes: Uint16Array;
  surface: Float64Array;
  terrain: Float64Array;
  writtenAt: number;
}

export type PersistentSampleTileIdentity = Pick<
  TileResult,
  'sessionId' | 'revision' | 'tileKey' | 'sampleKey' | 'surfaceAccuracy' | 'computeTerrain' | 'caveView' | 'yLevel' | 'previewHeightLimit'
>;

export function packPersistentSampleTile(tile: TileResult, clock: () => number = Date.now): PackedPersistentSampleTile {
  const packed: PackedPersistentSampleTile = {
    schema: PERSISTENT_SAMPLE_TILE_SCHEMA,
    stepQuart: tile.stepQuart,
    palette: [...tile.palette],
    biomes: new Uint16Array(tile.biomes),
    surface: new Float64Array(tile.surface),
    terrain: new Float64Array(tile.terrain),
    writtenAt: clock(),
  };
  if (tile.tileSize !== undefined) packed.tileSize = tile.tileSize;
  return packed;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

export function unpackPersistentSampleTile(entry: unknown, identity: PersistentSampleTileIdentity): TileResult | undefined {
  if (!isRecord(entry) || entry.schema !== PERSISTENT_SAMPLE_TILE_SCHEMA) return undefined;
  const { stepQuart, tileSize, palette, biomes, surface, terrain } = entry;
  if (
    typeof stepQuart !== 'number' ||
    !Array.isArray(palette) ||
    !(biomes instanceof Uint16Array) ||
    !(surface instanceof Float64Array) ||
    !(terrain instanceof Float64Array)
  ) {
    return undefined;
  }
  const tile: TileResult = {
    sessionId: identity.sessionId,
    revision: identity.revision,
    tileKey: identity.tileKey,
    stepQuart,
    palette: palette.map(String),
    biomes,
    surface,
    terrain,
  };
  if (typeof tileSize === 'number') tile.tileSize = tileSize;
  const optional = ['sampleKey', 'surfaceAccuracy', 'computeTerrain', 'caveView', 'yLevel', 'previewHeightLimit'] as const;
  for (const field of optional) {
    if (identity[field] !== undefined) (tile as unknown as Record<string, unknown>)[field] = identity[field];
  }
  return tile;
}

/** The storage the cache needs: read and write one record under a caller-supplied key. */
export interface SampleTileStore {
  get(key: string): Promise<unknown>;
  put(key: string, value: unknown): Promise<void>;
}

function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

/** Opens version 1 of the database (creating the store on upgrade); null when unavailable or blocked. */
export function openIndexedDbSampleTileStore(
  factory: IDBFactory | null | undefined,
  databaseName: string,
  storeName: string,
): Promise<SampleTileStore | null> {
  if (!factory) return Promise.resolve(null);
  return new Promise((resolve) => {
    let request: IDBOpenDBRequest;
    try {
      request = factory.open(databaseName, 1);
    } catch {
      resolve(null);
      return;
    }
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(storeName)) db.createObjectStore(storeName);
    };
    request.onblocked = () => resolve(null);
    request.onerror = () => resolve(null);
    request.onsuccess = () => {
      const db = request.result;
      resolve({
        get: (key) => requestResult(db.transaction(storeName, 'readonly').objectStore(storeName).get(key)),
        put: async (key, value) => {
          await requestResult(db.transaction(storeName, 'readwrite').objectStore(storeName).put(value, key));
        },
      });
    };
  });
}

let pageStore: Promise<SampleTileStore | null> | undefined;

/**
 * The page's own database, opened once for the page's life: the page opens it before it builds
 * its first view, so the first render's reads do not wait for it.
 */
export function openPageSampleTileStore(): Promise<SampleTileStore | null> {
  pageStore ??= openIndexedDbSampleTileStore(globalThis.indexedDB ?? null, 'veyra-relief-lab-next', 'sampleTiles').catch(
    () => null,
  );
  return pageStore;
}

export interface PersistentSampleTileCacheOptions {
  /** The database factory; the page's IndexedDB by default, null for none. */
  indexedDB?: IDBFactory | null;
  databaseName?: string;
  storeName?: string;
  clock?: () => number;
  /** Replaces the IndexedDB adapter (tests use an in-memory store). */
  openStore?: () => Promise<SampleTileStore | null>;
}

/** The pixels of a painted tile raster, kept beside the samples it was painted from. */
export interface StoredTileRaster {
  schema: typeof PERSISTENT_TILE_RASTER_SCHEMA;
  width: number;
  height: number;
  data: Uint8ClampedArray;
}

export const PERSISTENT_TILE_RASTER_SCHEMA = 'veyra-relief-lab-next.tile-raster-cache.v1';

/** The stored raster's key: the samples' key and everything of the raster key. */
export function persistentTileRasterKey(sampleTileKey: string, rasterKey: string): string {
  return `${sampleTileKey}|raster|${rasterKey}`;
}

function isStoredTileRaster(value: unknown): value is StoredTileRaster {
  if (!isRecord(value) || value.schema !== PERSISTENT_TILE_RASTER_SCHEMA) return false;
  const { width, height, data } = value;
  return (
    typeof width === 'number' &&
    typeof height === 'number' &&
    data instanceof Uint8ClampedArray &&
    data.length === width * height * 4
  );
}

export class PersistentSampleTileCache {
  private storePromise: Promise<SampleTileStore | null> | undefined;
  private readonly openStore: () => Promise<SampleTileStore | null>;
  private readonly clock: () => number;

  constructor(options: PersistentSampleTileCacheOptions = {}) {
    const factory = options.indexedDB === undefined ? (globalThis.indexedDB ?? null) : options.indexedDB;
    const databaseName = options.databaseName ?? 'veyra-relief-lab-next';
    const storeName = options.storeName ?? 'sampleTiles';
    this.openStore = options.openStore ?? (() => openIndexedDbSampleTileStore(factory, databaseName, storeName));
    this.clock = options.clock ?? Date.now;
  }

  /** Opened once; the outcome, a store or none, is kept for the cache's life. */
  private store(): Promise<SampleTileStore | null> {
    this.storePromise ??= this.openStore().catch(() => null);
    return this.storePromise;
  }

  /** Starts opening the database ahead of the first read (the page does so while it starts). */
  open(): void {
    void this.store();
  }

  async get(key: string, identity: PersistentSampleTileIdentity): Promise<TileResult | undefined> {
    try {
      const store = await this.store();
      if (!store) return undefined;
      return unpackPersistentSampleTile(await store.get(key), identity);
    } catch {
      return undefined;
    }
  }

  async getRaster(key: string): Promise<StoredTileRaster | undefined> {
    try {
      const store = await this.store();
      const value = store ? await store.get(key) : undefined;
      return isStoredTileRaster(value) ? value : undefined;
    } catch {
      return undefined;
    }
  }

  async putRaster(key: string, raster: Omit<StoredTileRaster, 'schema'>): Promise<void> {
    try {
      const store = await this.store();
      if (store) await store.put(key, { ...raster, schema: PERSISTENT_TILE_RASTER_SCHEMA });
    } catch {
      // As for samples: a failed write only skips this raster.
    }
  }

  async put(key: string, tile: TileResult): Promise<void> {
    try {
      const store = await this.store();
      if (!store) return;
      await store.put(key, packPersistentSampleTile(tile, this.clock));
    } catch {
      // A full quota or a failed transaction only skips this write.
    }
  }
}

/** Schedules one queue turn: an idle callback (2 s timeout) or a 48 ms timer. */
export type WriteTurnScheduler = (turn: () => void) => void;

function defaultWriteTurnScheduler(turn: () => void): void {
  const idle = (globalThis as { requestIdleCallback?: (cb: () => void, opts: { timeout: number }) => unknown })
    .requestIdleCallback;
  if (typeof idle === 'function') idle(turn, { timeout: 2000 });
  else setTimeout(turn, 48);
}

export class PersistentSampleTileWriteQueue<T = TileResult> {
  private readonly pending = new Map<string, T>();
  private turnScheduled = false;
  private writing = 0;
  private reportedUnwritten = 0;
  /** Told the tiles waiting or being written whenever their number changes (shown to tests). */
  onUnwrittenChange?: (count: number) => void;

  constructor(
    private readonly write: (key: string, tile: T) => Promise<void>,
    private readonly scheduler: WriteTurnScheduler = defaultWriteTurnScheduler,
    private readonly maxPending = 32,
  ) {}

  get pendingCount(): number {
    return this.pending.size;
  }

  enqueue(key: string, tile: T): void {
    this.pending.set(key, tile);
    while (this.pending.size > this.maxPending) {
      this.pending.delete(this.pending.keys().next().value as string);
    }
    this.scheduleTurn();
    this.reportUnwritten();
  }

  clear(): void {
    this.pending.clear();
    this.reportUnwritten();
  }

  private reportUnwritten(): void {
    const count = this.pending.size + this.writing;
    if (count === this.reportedUnwritten) return;
    this.reportedUnwritten = count;
    this.onUnwrittenChange?.(count);
  }

  private scheduleTurn(): void {
    if (this.turnScheduled || this.pending.size === 0) return;
    this.turnScheduled = true;
    this.scheduler(() => this.runTurn());
  }

  private runTurn(): void {
    this.turnScheduled = false;
    const next = this.pending.entries().next();
    if (next.done) return;
    const [key, tile] = next.value;
    this.pending.delete(key);
    this.writing += 1;
    const settled = () => {
      this.writing -= 1;
      this.scheduleTurn();
      this.reportUnwritten();
    };
    let started: Promise<void>;
    try {
      started = this.write(key, tile);
    } catch {
      settled();
      return;
    }
    started.then(settled, settled);
  }
}

const zeroDelay = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Reads with at most `maxConcurrent` in flight, yielding to the event loop between reads. */
export async function mapPersistentTileReadsPaced<T, R>(
  items: readonly T[],
  read: (item: T, index: number) => Promise<R>,
  maxConcurrent = 2,
  yieldToEventLoop: () => Promise<void> = zeroDelay,
): Promise<R[]> {
  if (items.length === 0) return [];
  const results: R[] = new Array(items.length);
  const workers = Math.min(items.length, Math.max(1, Math.floor(maxConcurrent) || 1));
  let cursor = 0;
  async function worker(): Promise<void> {
    while (cursor < items.length) {
      const index = cursor++;
      results[index] = await read(items[index], index);
      if (cursor < items.length) await yieldToEventLoop();
    }
  }
  await Promise.all(Array.from({ length: workers }, () => worker()));
  return results;
}
