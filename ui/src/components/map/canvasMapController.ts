/**
 * Everything the map component does that is not markup: it owns the viewport, the caches, the
 * render scheduler and the render run, paints from the caches once per frame, and turns pointer
 * input into pans, zooms, hover picks and teleport copies. The component hands it a drawing
 * surface, the native client and its current inputs; tests hand it fakes of the same.
 */
import type { PreviewStackUploader } from '../../render/previewStackUploadGate';
import { createPreviewStackUploadGate } from '../../render/previewStackUploadGate';
import type { TimedTileResult } from '../../render/nativeRenderClient';
import { getRenderQualityPolicy, internalTilePixels } from '../../render/renderQuality';
import type { TileJob, TileResult } from '../../render/renderSession';
import type { SurfaceRenderStyle } from '../../render/surfaceStyles';
import { createFrameBatcher, type FrameBatcher, type FrameScheduler } from '../../map/frameBatcher';
import { type MapRenderDiagnostics, renderPerformanceReadoutItems, type ReadoutItem } from '../../map/mapRenderProgress';
import { MapRenderRun, type MapRenderEvent, type MapRenderInputs } from '../../map/mapRenderRun';
import { MapRenderScheduler, type SchedulerTimers } from '../../map/mapRenderScheduler';
import {
  type PersistentSampleTileCache,
  type PersistentSampleTileWriteQueue,
  persistentTileRasterKey,
  type StoredTileRaster,
} from '../../map/persistentSampleTileCache';
import { TileCache } from '../../map/tileCache';
import { pickMapCellAtCanvasPoint, summarizeTerrainVariation, tilesOverlappingViewport } from '../../map/tileGeometry';
import {
  type PaintContext,
  paintFallbackGrid,
  paintTiles,
  type RasterCanvasFactory,
  type RasterTarget,
  rasterFromPixels,
  rasterizeTileToCanvas,
  tileRasterIdentity,
} from '../../map/tileMapPainter';
import { RasterBacklog } from '../../map/rasterBacklog';
import { mainMapTilePixelSize, surfaceStyleKey, TileRasterCache } from '../../map/tileRasterCache';
import type { RenderFeatureFlags } from '../../map/tileSurfacePicture';
import {
  canvasBackingStoreSize,
  type CanvasPoint,
  type CanvasViewportSize,
  centerViewportOnWorldOrigin,
  createInitialViewportState,
  createViewportDiagnosticSnapshot,
  DEFAULT_CANVAS_SIZE,
  type MapViewportState,
  panViewportByPixels,
  type PickedMapCell,
  resolveVisibleCanvasSize,
  sameHoverCell,
  teleportCommandForCell,
  type ViewportDiagnosticSnapshot,
  viewportStateToQuartBounds,
  wheelZoomFactor,
  zoomViewportAtPoint,
} from '../../map/viewport';

export const DIAGNOSTICS_INTERVAL_MS = 250;

/** What the component currently shows: its properties, read at the moment they are needed. */
export interface CanvasMapInputs
  extends Pick<
    MapRenderInputs,
    'session' | 'sourceProfile' | 'revision' | 'nativeReady' | 'renderSettings' | 'previewStackOverride'
  > {
  features: RenderFeatureFlags;
  surfaceStyle: SurfaceRenderStyle;
  /** Biome id to colour text, the biome filter applied. */
  colorLookup: (biomeId: string) => string;
  /** Everything that changes the colours, for the raster key. */
  colorRevision: string;
  /** The live y input: the clip ceiling of surface tiles. */
  yLevel: number;
}

export type MapPaintTarget = PaintContext & Pick<CanvasRenderingContext2D, 'setTransform'>;

/** The stacked canvases of the component. */
export interface CanvasMapSurface {
  /** The CSS box of the map canvas; none while it is hidden or not laid out. */
  measure(): CanvasViewportSize | undefined;
  devicePixelRatio(): number;
  /** Gives every canvas this backing store; reports whether the main canvas changed. */
  setBackingStore(width: number, height: number): boolean;
  context(): MapPaintTarget | null;
  setProgressive(on: boolean): void;
  /** Tiles the last paint left for later frames (shown to tests and benchmarks as an attribute). */
  setPendingRasters?(count: number): void;
}

export interface MapHoverPayload {
  cell: PickedMapCell | undefined;
  point: CanvasPoint;
  canvasWidth: number;
}

export type CanvasMapEvent =
  | MapRenderEvent
  | { name: 'viewport-change'; payload: ViewportDiagnosticSnapshot }
  | { name: 'map-hover'; payload: MapHoverPayload | undefined }
  | { name: 'teleport-copied'; payload: string }
  | { name: 'render-diagnostics'; payload: MapRenderDiagnostics };

export interface CanvasMapNativePorts {
  upload: PreviewStackUploader;
  sampleTile(job: TileJob): Promise<TimedTileResult>;
  /** The run of the layer in the lane of `revision`: runs belong to the page that numbers them. */
  setCurrentRenderRun(layer: string, runId: number, revision: string): Promise<void>;
}

export interface CanvasMapControllerOptions {
  inputs(): CanvasMapInputs;
  surface: CanvasMapSurface;
  native: CanvasMapNativePorts;
  persistentCache: Pick<PersistentSampleTileCache, 'get'>;
  writeQueue: Pick<PersistentSampleTileWriteQueue, 'enqueue' | 'clear'>;
  emit(event: CanvasMapEvent): void;
  writeClipboard(text: string): Promise<void>;
  frameScheduler?: FrameScheduler;
  timers?: SchedulerTimers;
  createRasterCanvas?: RasterCanvasFactory;
  /** Painted rasters kept beside the stored samples; absent: every raster is painted anew. */
  rasterStore?: {
    get(key: string): Promise<StoredTileRaster | undefined>;
    keep(key: string, raster: RasterTarget['canvas']): void;
  };
  now?: () => number;
  warn?(message: string, error?: unknown): void;
  /** Called after every paint of the main canvas (the 3D view rebuilds its field then). */
  onMainPaint?(): void;
}

type Raster = RasterTarget['canvas'];

export class CanvasMapController {
  viewport: MapViewportState = createInitialViewportState();
  canvasSize: CanvasViewportSize = { ...DEFAULT_CANVAS_SIZE };
  readonly memoryCache = new TileCache();
  readonly rasterCache = new TileRasterCache<Raster>();
  readonly scheduler: MapRenderScheduler;
  readonly run: MapRenderRun;
  private ratio = 1;
  private progressive = false;
  private dragPoint: CanvasPoint | undefined;
  private hoverPoint: CanvasPoint | undefined;
  private hoverCell: PickedMapCell | undefined;
  private lastPaint = { hits: 0, misses: 0, deferred: 0 };
  private diagnosticsTimer: unknown;
  private readonly repaint: FrameBatcher;
  private readonly backlog: RasterBacklog;
  /** The persistent key of each tile whose samples are stored. */
  private readonly storedKeys = new WeakMap<TileResult, string>();
  private readonly ahead: FrameBatcher;
  private readonly hover: FrameBatcher;
  private readonly timers: SchedulerTimers;
  private readonly now: () => number;
  private disposed = false;

  constructor(private readonly options: CanvasMapControllerOptions) {
    this.now = options.now ?? (() => performance.now());
    this.timers = options.timers ?? {
      setTimeout: (callback, ms) => setTimeout(callback, ms),
      clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    };
    this.repaint = createFrameBatcher(() => this.framePaint(), options.frameScheduler);
    this.hover = createFrameBatcher(() => this.pickHover(), options.frameScheduler);
    let aheadFrame: () => void = () => undefined;
    this.ahead = createFrameBatcher(() => aheadFrame(), options.frameScheduler);
    this.backlog = new RasterBacklog({
      rasterize: (tile) => this.rasterizeAhead(tile),
      isRasterized: (tile) => {
        const setup = this.rasterSetup();
        return this.rasterCache.get(tileRasterIdentity(tile, setup.keyParts, setup.yLevel).key) !== undefined;
      },
      interacting: () => this.interacting,
      scheduleFrame: (callback) => {
        aheadFrame = callback;
        this.ahead.schedule();
      },
      now: this.now,
    });
    const uploadGate = createPreviewStackUploadGate(options.native.upload);
    this.scheduler = new MapRenderScheduler({
      runRender: (generation) => this.run.run(generation),
      sendMarker: (generation) => options.native.setCurrentRenderRun('main', generation, options.inputs().revision),
      isNativeReady: () => options.inputs().nativeReady,
      timers: this.timers,
    });
    this.run = new MapRenderRun({
      inputs: () => {
        const inputs = options.inputs();
        return {
          session: inputs.session,
          sourceProfile: inputs.sourceProfile,
          revision: inputs.revision,
          nativeReady: inputs.nativeReady,
          renderSettings: inputs.renderSettings,
          previewStackOverride: inputs.previewStackOverride,
          viewport: { ...this.viewport },
          canvasSize: { ...this.canvasSize },
          devicePixelRatio: options.surface.devicePixelRatio(),
          compareActive: false,
        };
      },
      interacting: () => this.scheduler.interacting,
      isCurrent: (generation) => !this.disposed && this.scheduler.isCurrent(generation),
      markerFor: (generation) => this.scheduler.markerFor(generation),
      sampleTile: (job) => options.native.sampleTile(job),
      uploadGate,
      memoryCache: this.memoryCache,
      persistentCache: options.persistentCache,
      writeQueue: options.writeQueue,
      canvas: {
        resizeCanvas: (maxDevicePixelRatio) => {
          this.sizeCanvas(maxDevicePixelRatio);
        },
        paintTiles: (tiles) => this.paintMain(tiles),
        paintFallbackGrid: () => this.paintFallback(),
        scheduleRepaint: () => this.repaint.schedule(),
        cancelRepaint: () => this.repaint.cancel(),
        flushRepaint: () => this.repaint.flush(),
        setProgressive: (on) => this.setProgressive(on),
        clearMainRasterCache: () => {
          this.rasterCache.clear();
          this.backlog.clear();
        },
        prepareRasters: (tiles) => this.prepareRasters(tiles),
        tileStored: (tile, key) => this.storedKeys.set(tile, key),
        dropBaselinePicture: () => undefined,
      },
      emit: (event) => {
        if (!this.disposed) options.emit(event);
      },
      diagnosticsChanged: () => this.diagnosticsChanged(),
      warn: options.warn,
      clock: this.now,
    });
  }

  get interacting(): boolean {
    return this.scheduler.interacting;
  }

  get isProgressive(): boolean {
    return this.progressive;
  }

  get bounds() {
    return viewportStateToQuartBounds(this.viewport, this.canvasSize);
  }

  /** Sizes the canvases, shows the fallback grid and starts the first render. */
  mount(): void {
    this.sizeCanvas(this.currentMaxDevicePixelRatio());
    this.paintFallback();
    this.emitViewport();
    this.requestRender();
  }

  dispose(): void {
    this.disposed = true;
    this.scheduler.dispose();
    this.repaint.cancel();
    this.hover.cancel();
    this.ahead.cancel();
    this.backlog.clear();
    if (this.diagnosticsTimer !== undefined) this.timers.clearTimeout(this.diagnosticsTimer);
    this.diagnosticsTimer = undefined;
    this.options.writeQueue.clear();
  }

  requestRender(): void {
    if (!this.disposed) this.scheduler.scheduleRender();
  }

  // ---- painting ------------------------------------------------------------------------------

  private currentMaxDevicePixelRatio(): number {
    return getRenderQualityPolicy(this.run.currentLevel, this.options.inputs().renderSettings).maxDevicePixelRatio;
  }

  /** Measures the canvas and gives it a backing store; reports whether the main one changed. */
  private sizeCanvas(maxDevicePixelRatio: number): boolean {
    const measured = this.options.surface.measure();
    const css = measured ? resolveVisibleCanvasSize(measured) : undefined;
    if (css) this.canvasSize = css;
    const store = canvasBackingStoreSize(this.canvasSize, this.options.surface.devicePixelRatio(), maxDevicePixelRatio);
    this.ratio = store.ratio;
    return this.options.surface.setBackingStore(store.width, store.height);
  }

  private setProgressive(on: boolean): void {
    this.progressive = on;
    this.options.surface.setProgressive(on);
  }

  private context(): MapPaintTarget | null {
    const ctx = this.options.surface.context();
    ctx?.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
    return ctx;
  }

  private rasterPixelSize(): number {
    if (this.run.rasterWidth > 0) return this.run.rasterWidth;
    const inputs = this.options.inputs();
    return mainMapTilePixelSize(
      internalTilePixels(256, this.options.surface.devicePixelRatio(), this.run.currentLevel, inputs.renderSettings),
    );
  }

  paintFallback(): void {
    const ctx = this.context();
    if (ctx) paintFallbackGrid(ctx, this.canvasSize);
  }

  /** The raster keys and the raster maker of the current inputs; made rasters of stored tiles are kept too. */
  private rasterSetup() {
    const inputs = this.options.inputs();
    const pixelSize = this.rasterPixelSize();
    const paint = (tile: TileResult, caveView: TileResult['caveView'], clipHeight: number | undefined) =>
      rasterizeTileToCanvas(tile, {
        pixelSize,
        colorLookup: inputs.colorLookup,
        terrainShading: inputs.features.terrainShading,
        terrainShadows: inputs.features.terrainShadows,
        surfaceContours: inputs.features.surfaceContours,
        caveView,
        clipHeight,
        style: inputs.surfaceStyle,
        createCanvas: this.options.createRasterCanvas,
      });
    const keyParts = {
      pixelSize,
      styleKey: surfaceStyleKey(inputs.surfaceStyle),
      terrainShading: inputs.features.terrainShading,
      terrainShadows: inputs.features.terrainShadows,
      surfaceContours: inputs.features.surfaceContours,
      colorRevision: inputs.colorRevision,
    };
    const yLevel = inputs.yLevel;
    const store = this.options.rasterStore;
    const rasterize = (tile: TileResult, caveView: TileResult['caveView'], clipHeight: number | undefined) => {
      const made = paint(tile, caveView, clipHeight);
      const stored = this.storedKeys.get(tile);
      if (made && stored && store) {
        store.keep(persistentTileRasterKey(stored, tileRasterIdentity(tile, keyParts, yLevel).key), made.raster);
      }
      return made;
    };
    return { keyParts, rasterize, yLevel };
  }

  /** Rasterises a tile into the raster cache without painting it. */
  private rasterizeAhead(tile: TileResult): void {
    const { keyParts, rasterize, yLevel } = this.rasterSetup();
    const { caveView, clipHeight, key } = tileRasterIdentity(tile, keyParts, yLevel);
    const start = this.now();
    const made = rasterize(tile, caveView, clipHeight);
    const d = this.run.diagnostics;
    d.rasterizeMsTotal += this.now() - start;
    if (!made) return;
    d.rasterMisses += 1;
    d.rasterizedCells += made.cellsRasterized;
    this.rasterCache.set(key, made.raster);
  }

  /**
   * Tiles whose rasters are made before their paint: taken from the stored rasters where kept
   * (read at once), else painted in the frames ahead.
   */
  prepareRasters(tiles: readonly TileResult[]): void {
    if (this.disposed) return;
    const store = this.options.rasterStore;
    const { keyParts, yLevel } = this.rasterSetup();
    const side = Math.max(1, Math.round(keyParts.pixelSize));
    for (const tile of tiles) {
      const stored = this.storedKeys.get(tile);
      if (!store || !stored) {
        this.backlog.add([tile]);
        continue;
      }
      const { key } = tileRasterIdentity(tile, keyParts, yLevel);
      void store.get(persistentTileRasterKey(stored, key)).then((pixels) => {
        if (this.disposed) return;
        const raster = pixels && pixels.width === side && pixels.height === side
          ? rasterFromPixels(pixels, this.options.createRasterCanvas)
          : undefined;
        if (!raster) {
          this.backlog.add([tile]);
          return;
        }
        if (this.rasterCache.get(key) !== undefined) return;
        this.rasterCache.set(key, raster);
        // A paint may already have deferred this tile.
        if (this.memoryCache.has(tile.sampleKey ?? tile.tileKey)) this.repaint.schedule();
      });
    }
  }

  /** Paints the given tiles onto the cleared map; rasters that did not fit follow next frame. */
  paintMain(tiles: readonly TileResult[]): void {
    const ctx = this.context();
    if (!ctx) return;
    const { keyParts, rasterize, yLevel } = this.rasterSetup();
    const stats = paintTiles({
      ctx,
      canvasSize: this.canvasSize,
      viewport: this.bounds,
      tiles,
      rasterCache: this.rasterCache,
      keyParts,
      yLevel,
      rasterize,
      interacting: this.interacting,
      now: this.now,
    });
    const d = this.run.diagnostics;
    d.paintCount += 1;
    d.paintMsTotal += stats.paintMs;
    d.fullCanvasPaints += 1;
    d.rasterHits += stats.rasterHits;
    d.rasterMisses += stats.rasterMisses;
    d.rasterizeMsTotal += stats.rasterizeMs;
    d.rasterizedCells += stats.cellsRasterized;
    d.drawImages += stats.drawImages;
    d.rasterCacheEntries = this.rasterCache.size;
    d.tileCacheEntries = this.memoryCache.size;
    this.lastPaint = { hits: stats.rasterHits, misses: stats.rasterMisses, deferred: stats.deferred };
    this.options.surface.setPendingRasters?.(stats.deferred);
    this.diagnosticsChanged();
    if (stats.deferred > 0 && !this.interacting) {
      this.setProgressive(true);
      this.repaint.schedule();
    }
    this.options.onMainPaint?.();
  }

  /** The frame paint: every cached tile over the view, coarse under fine. */
  framePaint(): void {
    this.paintMain(tilesOverlappingViewport(this.memoryCache.values(), this.bounds));
  }

  private repaintNow(): void {
    this.repaint.cancel();
    this.framePaint();
  }

  readoutItems(): ReadoutItem[] {
    return renderPerformanceReadoutItems({
      diagnostics: this.run.diagnostics,
      rasterWidth: this.run.rasterWidth,
      lastPaintRasterHits: this.lastPaint.hits,
      lastPaintRasterMisses: this.lastPaint.misses,
    });
  }

  private diagnosticsChanged(): void {
    if (this.disposed || this.diagnosticsTimer !== undefined) return;
    this.diagnosticsTimer = this.timers.setTimeout(() => {
      this.diagnosticsTimer = undefined;
      if (!this.disposed) this.options.emit({ name: 'render-diagnostics', payload: { ...this.run.diagnostics } });
    }, DIAGNOSTICS_INTERVAL_MS);
  }

  // ---- input changes -----------------------------------------------------------------------

  /** Render features or relief style: new rasters from the cached tiles, no native call. */
  stylesChanged(): void {
    this.rasterCache.clear();
    this.repaint.cancel();
    const tiles = tilesOverlappingViewport(this.memoryCache.values(), this.bounds);
    if (tiles.length === 0) {
      this.requestRender();
      return;
    }
    this.paintMain(tiles);
    this.options.emit({ name: 'terrain-summary', payload: summarizeTerrainVariation(tiles) });
  }

  /** Palette, biome filter, or the surface clip: new rasters, painted next frame. */
  colorsChanged(): void {
    this.rasterCache.clear();
    this.repaint.cancel();
    this.repaint.schedule();
  }

  /** The canvas's CSS box changed. */
  resized(): void {
    const changed = this.sizeCanvas(this.currentMaxDevicePixelRatio());
    this.emitViewport();
    this.repaintNow();
    if (changed) this.requestRender();
  }

  // ---- viewport and pointer ----------------------------------------------------------------

  private emitViewport(): void {
    this.options.emit({ name: 'viewport-change', payload: createViewportDiagnosticSnapshot(this.viewport, this.canvasSize) });
  }

  private moved(next: MapViewportState): void {
    this.viewport = next;
    this.emitViewport();
    this.repaintNow();
  }

  pointerDown(point: CanvasPoint): void {
    this.scheduler.setInteracting(true);
    this.dragPoint = point;
  }

  get dragging(): boolean {
    return this.dragPoint !== undefined;
  }

  pointerMove(point: CanvasPoint): void {
    if (!this.dragPoint) {
      this.hoverPoint = point;
      this.hover.schedule();
      return;
    }
    const delta = { x: point.x - this.dragPoint.x, y: point.y - this.dragPoint.y };
    this.dragPoint = point;
    if (delta.x === 0 && delta.y === 0) return;
    this.moved(panViewportByPixels(this.viewport, delta));
    this.scheduler.scheduleInteractiveRenderThrottled();
  }

  pointerUp(): void {
    if (!this.dragPoint) return;
    this.dragPoint = undefined;
    this.scheduler.scheduleIdleRefinement();
  }

  wheel(point: CanvasPoint, deltaY: number): void {
    this.scheduler.setInteracting(true);
    this.moved(zoomViewportAtPoint(this.viewport, this.canvasSize, point, wheelZoomFactor(deltaY)));
    // Other ground lies under the pointer now: the readout follows without a pointer move.
    this.hoverPoint = point;
    this.hover.schedule();
    this.scheduler.scheduleInteractiveRenderThrottled();
    this.scheduler.scheduleIdleRefinement();
  }

  pointerLeave(): void {
    this.hover.cancel();
    this.hoverPoint = undefined;
    this.hoverCell = undefined;
    this.options.emit({ name: 'map-hover', payload: undefined });
  }

  private pickHover(): void {
    const point = this.hoverPoint;
    if (!point) return;
    const tiles = tilesOverlappingViewport(this.memoryCache.values(), this.bounds);
    const cell = pickMapCellAtCanvasPoint(tiles, this.bounds, this.canvasSize, point);
    if (!sameHoverCell(cell, this.hoverCell)) this.hoverCell = cell;
    this.options.emit({ name: 'map-hover', payload: { cell: this.hoverCell, point, canvasWidth: this.canvasSize.width } });
  }

  /** Right-click: the teleport command of the cell under the pointer, among all cached tiles. */
  async copyTeleportCommand(point: CanvasPoint): Promise<string | undefined> {
    const cell = pickMapCellAtCanvasPoint(this.memoryCache.values(), this.bounds, this.canvasSize, point);
    if (!cell) return undefined;
    const command = teleportCommandForCell(this.options.inputs().session.dimension, cell);
    try {
      await this.options.writeClipboard(command);
    } catch {
      return undefined;
    }
    this.options.emit({ name: 'teleport-copied', payload: command });
    return command;
  }

  centerOnWorldOrigin(): void {
    this.moved(centerViewportOnWorldOrigin(this.viewport));
    this.requestRender();
  }
}
