/**
 * Where the 2D map's tile rasters come from: painted from the samples under the current inputs,
 * read back from the raster store beside stored samples (reads start with the sample reads, and
 * paints wait for them rather than painting anew), or painted ahead in spare frame time. A raster
 * is keyed by the inputs that change its pixels and by the shadow neighbours it was made with.
 */
import type { MapRenderDiagnostics } from './mapRenderProgress';
import type { TileJob, TileResult } from '../render/renderSession';
import { type PreviewStackLevel, stackLevelPaintKey } from '../render/stackLevel';
import type { FrameScheduler } from './frameBatcher';
import { createFrameBatcher, type FrameBatcher } from './frameBatcher';
import type { CanvasMapInputs, MapRasterStore, Raster } from './mapCanvasPorts';
import { persistentTileRasterKey } from './persistentSampleTileCache';
import { RasterBacklog } from './rasterBacklog';
import { collectShadowNeighbours, expectedShadowSignature, type ShadowNeighbours } from './shadowNeighbours';
import type { TileCache } from './tileCache';
import { type RasterCanvasFactory, rasterFromPixels, rasterizeTileToCanvas, rasterVariantKey, tileRasterIdentity } from './tileMapPainter';
import { surfaceStyleKey, type TileRasterCache } from './tileRasterCache';
import { effectiveSurfaceStyle } from './tileSurfacePicture';

export interface MapRasterSupplyPorts {
  inputs(): Pick<CanvasMapInputs, 'colorLookup' | 'colorRevision' | 'features' | 'surfaceStyle' | 'yLevel'>;
  /** The side of a main-map raster in pixels. */
  pixelSize(): number;
  /** The sea and floor of the main map's stack. */
  stackLevel(): PreviewStackLevel;
  memoryCache: TileCache;
  rasterCache: TileRasterCache<Raster>;
  rasterStore?: MapRasterStore;
  createRasterCanvas?: RasterCanvasFactory;
  diagnostics(): MapRenderDiagnostics;
  interacting(): boolean;
  /** A stored raster arrived for a tile a paint may have deferred. */
  scheduleRepaint(): void;
  frameScheduler?: FrameScheduler;
  now(): number;
  disposed(): boolean;
}

/** The raster keys and the raster maker of the current inputs. */
export interface RasterSetup {
  keyParts: Parameters<typeof tileRasterIdentity>[1];
  yLevel: number;
  shadowNeighbours(tile: TileResult): ShadowNeighbours;
  rasterize(
    tile: TileResult,
    caveView: TileResult['caveView'],
    clipHeight: number | undefined,
    neighbours: ShadowNeighbours,
  ): ReturnType<typeof rasterizeTileToCanvas>;
}

export class MapRasterSupply {
  private readonly backlog: RasterBacklog;
  private readonly ahead: FrameBatcher;
  /** The persistent key of each tile whose samples are stored. */
  private readonly storedKeys = new WeakMap<TileResult, string>();
  /** The stored tiles last handed over for rasters ahead, by tile key: neighbours before they reach the memory cache. */
  private restoring = new Map<string, TileResult>();
  /** Stored rasters being read, by raster key and variant: paints wait for them rather than painting anew. */
  private rasterReads = new Map<string, Promise<boolean>>();

  constructor(private readonly ports: MapRasterSupplyPorts) {
    let aheadFrame: () => void = () => undefined;
    this.ahead = createFrameBatcher(() => aheadFrame(), ports.frameScheduler);
    this.backlog = new RasterBacklog({
      rasterize: (tile) => this.rasterizeAhead(tile),
      isRasterized: (tile) => {
        const setup = this.setup();
        const { key } = tileRasterIdentity(tile, setup.keyParts, setup.yLevel);
        return this.hasRaster(key, setup.shadowNeighbours(tile).signature);
      },
      interacting: ports.interacting,
      scheduleFrame: (callback) => {
        aheadFrame = callback;
        this.ahead.schedule();
      },
      now: ports.now,
    });
  }

  /**
   * The raster keys and the raster maker of the current inputs; made rasters of stored tiles are
   * kept too. `findTile` looks up the tiles whose heights a tile's cast shadows may read; `level`
   * is the sea and floor of the layer's stack.
   */
  setup(
    findTile: (tileKey: string) => TileResult | undefined = (tileKey) =>
      this.ports.memoryCache.findByTileKey(tileKey) ?? this.restoring.get(tileKey),
    level: PreviewStackLevel = this.ports.stackLevel(),
  ): RasterSetup {
    const inputs = this.ports.inputs();
    const pixelSize = this.ports.pixelSize();
    const paint = (tile: TileResult, caveView: TileResult['caveView'], clipHeight: number | undefined, neighbours: ShadowNeighbours) =>
      rasterizeTileToCanvas(tile, {
        pixelSize,
        colorLookup: inputs.colorLookup,
        stackLevel: level,
        terrainShading: inputs.features.terrainShading,
        terrainShadows: inputs.features.terrainShadows,
        surfaceContours: inputs.features.surfaceContours,
        caveView,
        clipHeight,
        style: inputs.surfaceStyle,
        shadowNeighbours: neighbours,
        createCanvas: this.ports.createRasterCanvas,
      });
    const keyParts = {
      pixelSize,
      styleKey: surfaceStyleKey(inputs.surfaceStyle),
      terrainShading: inputs.features.terrainShading,
      terrainShadows: inputs.features.terrainShadows,
      surfaceContours: inputs.features.surfaceContours,
      colorRevision: inputs.colorRevision,
      levelKey: stackLevelPaintKey(level),
    };
    const yLevel = inputs.yLevel;
    const shadowStyle = effectiveSurfaceStyle(inputs.surfaceStyle, inputs.features);
    const shadowNeighbours = (tile: TileResult) => collectShadowNeighbours(tile, shadowStyle, findTile);
    const store = this.ports.rasterStore;
    const rasterize = (tile: TileResult, caveView: TileResult['caveView'], clipHeight: number | undefined, neighbours: ShadowNeighbours) => {
      const made = paint(tile, caveView, clipHeight, neighbours);
      const stored = this.storedKeys.get(tile);
      // A raster still waiting for a neighbour will be made again: only the final one is kept.
      if (made && stored && store && neighbours.complete) {
        const key = rasterVariantKey(tileRasterIdentity(tile, keyParts, yLevel).key, neighbours);
        store.keep(persistentTileRasterKey(stored, key), made.raster);
      }
      return made;
    };
    return { keyParts, rasterize, yLevel, shadowNeighbours };
  }

  /** The tile's samples are stored under `key`: its rasters are kept and read there too. */
  tileStored(tile: TileResult, key: string): void {
    this.storedKeys.set(tile, key);
  }

  /** A stored raster of this key and variant is being read. */
  rasterComing(key: string, variant: string): boolean {
    return this.rasterReads.has(rasterVariantKey(key, { signature: variant }));
  }

  /** The main rasters are gone: nothing ahead, and reads still out land nowhere. */
  clear(): void {
    this.ports.rasterCache.clear();
    this.backlog.clear();
    this.restoring = new Map();
    // Reads still out belong to the old revision's tiles.
    this.rasterReads = new Map();
  }

  dispose(): void {
    this.ahead.cancel();
    this.backlog.clear();
  }

  /**
   * Starts reading the stored rasters of jobs whose samples are about to be read (`key`: where
   * they are stored), so both reads run at once: each under the neighbours it will be painted
   * with once the jobs' tiles are in. A job whose shadows reach beyond the known tiles has no
   * stored raster to read.
   */
  prefetchStoredRasters(entries: readonly { job: TileJob; key: string }[]): void {
    if (this.ports.disposed() || !this.ports.rasterStore || entries.length === 0) return;
    const inputs = this.ports.inputs();
    const { keyParts, yLevel } = this.setup();
    const shadowStyle = effectiveSurfaceStyle(inputs.surfaceStyle, inputs.features);
    const jobs = new Map(entries.map(({ job }) => [job.tileKey, job]));
    const known = (tileKey: string) => this.ports.memoryCache.findByTileKey(tileKey) ?? jobs.get(tileKey);
    for (const { job, key: storedKey } of entries) {
      const variant = expectedShadowSignature(job, shadowStyle, known);
      if (variant === undefined) continue;
      const { key } = tileRasterIdentity(job, keyParts, yLevel);
      if (this.hasRaster(key, variant)) continue;
      void this.readStoredRaster(storedKey, key, variant, job.sampleKey ?? job.tileKey);
    }
  }

  /**
   * Tiles whose rasters are made before their paint: taken from the stored rasters where kept
   * (read at once, or joined where already being read), else painted in the frames ahead.
   */
  prepareRasters(tiles: readonly TileResult[]): void {
    if (this.ports.disposed()) return;
    const store = this.ports.rasterStore;
    // Their shadows reach into each other before they reach the memory cache.
    this.restoring = new Map(tiles.map((tile) => [tile.tileKey, tile]));
    const { keyParts, yLevel, shadowNeighbours } = this.setup();
    for (const tile of tiles) {
      const stored = this.storedKeys.get(tile);
      if (!store || !stored) {
        this.backlog.add([tile]);
        continue;
      }
      const { key } = tileRasterIdentity(tile, keyParts, yLevel);
      const { signature } = shadowNeighbours(tile);
      if (this.hasRaster(key, signature)) continue;
      void this.readStoredRaster(stored, key, signature, tile.sampleKey ?? tile.tileKey).then((there) => {
        if (!there && !this.ports.disposed()) this.backlog.add([tile]);
      });
    }
  }

  private hasRaster(key: string, variant: string): boolean {
    const cache = this.ports.rasterCache;
    return cache.get(key) !== undefined && cache.variantOf(key) === variant;
  }

  /** Rasterises a tile into the raster cache without painting it. */
  private rasterizeAhead(tile: TileResult): void {
    const { keyParts, rasterize, yLevel, shadowNeighbours } = this.setup();
    const { caveView, clipHeight, key } = tileRasterIdentity(tile, keyParts, yLevel);
    const neighbours = shadowNeighbours(tile);
    const start = this.ports.now();
    const made = rasterize(tile, caveView, clipHeight, neighbours);
    const d = this.ports.diagnostics();
    d.rasterizeMsTotal += this.ports.now() - start;
    if (!made) return;
    d.rasterMisses += 1;
    d.rasterizedCells += made.cellsRasterized;
    this.ports.rasterCache.set(key, made.raster, neighbours.signature);
  }

  /**
   * Reads the stored raster of the tile whose samples are stored under `storedKey` into the
   * raster cache, once per raster key and variant; resolves whether the raster is there.
   */
  private readStoredRaster(storedKey: string, key: string, variant: string, cacheKey: string): Promise<boolean> {
    const store = this.ports.rasterStore;
    if (!store || this.ports.disposed()) return Promise.resolve(false);
    const variantKey = rasterVariantKey(key, { signature: variant });
    const reads = this.rasterReads;
    const pending = reads.get(variantKey);
    if (pending) return pending;
    const side = Math.max(1, Math.round(this.setup().keyParts.pixelSize));
    const read = store.get(persistentTileRasterKey(storedKey, variantKey)).then(
      (pixels) => {
        if (reads.get(variantKey) === read) reads.delete(variantKey);
        // Disposed, or the raster cache was cleared for another revision meanwhile.
        if (this.ports.disposed() || reads !== this.rasterReads) return false;
        if (this.hasRaster(key, variant)) return true;
        const raster = pixels && pixels.width === side && pixels.height === side
          ? rasterFromPixels(pixels, this.ports.createRasterCanvas)
          : undefined;
        if (!raster) return false;
        this.ports.rasterCache.set(key, raster, variant);
        // A paint may already have deferred this tile.
        if (this.ports.memoryCache.has(cacheKey)) this.ports.scheduleRepaint();
        return true;
      },
      () => {
        if (reads.get(variantKey) === read) reads.delete(variantKey);
        return false;
      },
    );
    reads.set(variantKey, read);
    return read;
  }
}
