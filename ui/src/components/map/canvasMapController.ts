/**
 * Everything the map component does that is not markup: it owns the viewport, the caches, the
 * render scheduler and the render run, paints from the caches once per frame, and turns pointer
 * input into pans, zooms, hover picks and teleport copies. The component hands it a drawing
 * surface, the native client and its current inputs; tests hand it fakes of the same.
 */
import type { PreviewStackUploader } from '../../render/previewStackUploadGate';
import { createPreviewStackUploadGate } from '../../render/previewStackUploadGate';
import type { TimedTileResult } from '../../render/nativeRenderClient';
import { getRenderQualityPolicy, internalTilePixels, type LiveRenderQuality, stepQuartForViewport } from '../../render/renderQuality';
import { caveViewForMapViewMode } from '../../render/previewStackPayload';
import {
  type CompareExportPorts,
  createPageExportCanvas,
  type ExportCanvas,
  exportVisibleMapPng,
  type MapPngExportResult,
  type PngExportScale,
} from '../../map/mapPngExport';
import { createVisibleTileJobs } from '../../map/tileGrid';
import type { TileJob, TileResult } from '../../render/renderSession';
import type { SurfaceRenderStyle } from '../../render/surfaceStyles';
import { type PreviewStackLevel, stackLevelPaintKey } from '../../render/stackLevel';
import { afterNextFrame, createFrameBatcher, type FrameBatcher, type FrameScheduler } from '../../map/frameBatcher';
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
import {
  pickMapCellAtCanvasPoint,
  sortTilesForPaint,
  summarizeTerrainVariation,
  type TerrainVariationSummary,
  tilesHiddenUnderFiner,
  tilesOverlappingViewport,
} from '../../map/tileGeometry';
import {
  framePaintLayerOrder,
  type MapPaintLayer,
  type PaintContext,
  paintFallbackGrid,
  paintTiles,
  type RasterCanvasFactory,
  type RasterTarget,
  rasterFromPixels,
  rasterizeTileToCanvas,
  rasterVariantKey,
  tileRasterIdentity,
} from '../../map/tileMapPainter';
import { collectShadowNeighbours, expectedShadowSignature, type ShadowNeighbours } from '../../map/shadowNeighbours';
import { RasterBacklog } from '../../map/rasterBacklog';
import type { CompareDifferenceStats, CompareVisualOverlay } from '../../core/compareWorkflow';
import { effectiveCompareSplit } from '../../core/compareWorkflow';
import type { NativeSourceProfilePreviewStackPayload } from '../../render/previewStackPayload';
import { baselineRevisionFor, CompareBaselineRender } from '../../map/compareBaselineRender';
import { hitTestStructureOverlay, type StructureOverlayDraw } from '../../map/structureOverlay';
import {
  type OverlayPaintContext,
  paintStructureOverlay,
  type StructurePinInputs,
  type StructurePopup,
  structureOverlayPass,
  structureOverlayWarnings,
  structurePopupFor,
} from '../../map/structureOverlayPainter';
import {
  type ContourPaintContext,
  type ContourSegment,
  createTerrainContourOverlayDraws,
  paintContourSegments,
} from '../../map/terrainContourOverlay';
import { createViewportShadowOverlayDraws, paintShadowRects, type ShadowPaintContext, type ShadowRect } from '../../map/viewportShadowOverlay';
import { mainMapTilePixelSize, surfaceStyleKey, TileRasterCache } from '../../map/tileRasterCache';
import { effectiveSurfaceStyle, type RenderFeatureFlags } from '../../map/tileSurfacePicture';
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
  /** The comparison as the shell describes it; absent while it is off. */
  compare?: CompareVisualOverlay;
  /** The isolated baseline stack; none when the baseline was captured without one. */
  baselineStack?: NativeSourceProfilePreviewStackPayload | null;
  /** The wipe split in percent (the mirror mode pins it at 50). */
  wipeSplit?: number;
  structures?: StructurePinInputs;
}

export type MapPaintTarget = PaintContext &
  Pick<CanvasRenderingContext2D, 'setTransform'> &
  Partial<ContourPaintContext> &
  Partial<Pick<CanvasRenderingContext2D, 'fill'>>;
export type BaselinePaintTarget = PaintContext & Pick<CanvasRenderingContext2D, 'setTransform' | 'clearRect'>;

/** What the structure overlay shows besides its canvas. */
export interface StructureOverlayView {
  warnings: string[];
  popup: StructurePopup | undefined;
}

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
  /** The whole last map paint in milliseconds: tiles, shadows, contours and pins (for benchmarks). */
  setPaintMs?(ms: number): void;
  /** The comparison baseline's canvas, above the map. */
  baselineContext?(): BaselinePaintTarget | null;
  /** Shown once something of the baseline is painted. */
  setBaselineVisible?(ready: boolean): void;
  /** The transparent canvas of pins and the world-origin marker, above both. */
  overlayContext?(): OverlayPaintContext | null;
  /** The pointer is over a pin. */
  setPinHover?(over: boolean): void;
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
  | { name: 'render-diagnostics'; payload: MapRenderDiagnostics }
  | { name: 'compare-difference-stats'; payload: CompareDifferenceStats | undefined }
  | { name: 'structure-overlay'; payload: StructureOverlayView };

export interface CanvasMapNativePorts {
  upload: PreviewStackUploader;
  sampleTile(job: TileJob): Promise<TimedTileResult>;
  /** The run of the layer in the lane of `revision`: runs belong to the page that numbers them. */
  setCurrentRenderRun(layer: string, runId: number, revision: string): Promise<void>;
  /** Installs a stack document as it is (the comparison's baseline stack); answers its level. */
  installStack?(revision: string, payload: NativeSourceProfilePreviewStackPayload): Promise<{ level: PreviewStackLevel }>;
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
  readonly baselineCache = new TileCache();
  readonly baselineRasterCache = new TileRasterCache<Raster>();
  readonly baseline: CompareBaselineRender;
  private baselineReady = false;
  private frameIndex = 0;
  private pinDraws: StructureOverlayDraw[] = [];
  private popup: { overlayId: string; mirrorCopy: boolean } | undefined;
  private lastOverlayView = '';
  private ratio = 1;
  private backingStore: CanvasViewportSize = { ...DEFAULT_CANVAS_SIZE };
  /** Shadows and contours of the last paint, kept while tiles, view and style stay the same. */
  private readonly terrainOverlayMemo: Record<MapPaintLayer, { key: string; rects?: ShadowRect[]; segments?: ContourSegment[] } | undefined> = {
    main: undefined,
    baseline: undefined,
  };
  private progressive = false;
  /** The map shows the fallback grid, painted at this backing store (none: wiped since by a resize). */
  private fallback: { paintedAt: string | undefined } | undefined;
  private dragPoint: CanvasPoint | undefined;
  private hoverPoint: CanvasPoint | undefined;
  private hoverCell: PickedMapCell | undefined;
  /** The pointer moved since the last hover pick: the next pick reports even an unchanged cell. */
  private hoverMoved = false;
  private lastPaint = { hits: 0, misses: 0, deferred: 0 };
  private diagnosticsTimer: unknown;
  private readonly repaint: FrameBatcher;
  /** The repaint after a style change, once the frame after the change is on screen. */
  private readonly styleRepaint: FrameBatcher;
  /** The flatness summary last sent for a style change, with the tiles it was made of (revision and sample key). */
  private styleSummary: { tiles: string; summary: TerrainVariationSummary } | undefined;
  private readonly backlog: RasterBacklog;
  /** The persistent key of each tile whose samples are stored. */
  private readonly storedKeys = new WeakMap<TileResult, string>();
  /** The stored tiles last handed over for rasters ahead, by tile key: neighbours before they reach the memory cache. */
  private restoring = new Map<string, TileResult>();
  /** Stored rasters being read, by raster key and variant: paints wait for them rather than painting anew. */
  private rasterReads = new Map<string, Promise<boolean>>();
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
    this.styleRepaint = createFrameBatcher(() => this.repaintStyle(), afterNextFrame(options.frameScheduler));
    this.hover = createFrameBatcher(() => this.pickHover(), options.frameScheduler);
    let aheadFrame: () => void = () => undefined;
    this.ahead = createFrameBatcher(() => aheadFrame(), options.frameScheduler);
    this.backlog = new RasterBacklog({
      rasterize: (tile) => this.rasterizeAhead(tile),
      isRasterized: (tile) => {
        const setup = this.rasterSetup();
        const { key } = tileRasterIdentity(tile, setup.keyParts, setup.yLevel);
        return this.rasterCache.get(key) !== undefined && this.rasterCache.variantOf(key) === setup.shadowNeighbours(tile).signature;
      },
      interacting: () => this.interacting,
      scheduleFrame: (callback) => {
        aheadFrame = callback;
        this.ahead.schedule();
      },
      now: this.now,
    });
    const uploadGate = createPreviewStackUploadGate(options.native.upload);
    this.baseline = new CompareBaselineRender({
      overlay: () => this.compareOverlay(),
      baselineStack: () => options.inputs().baselineStack,
      isCurrent: (generation) => !this.disposed && this.scheduler.isCurrent(generation),
      setCurrentRenderRun: (layer, runId, revision) => options.native.setCurrentRenderRun(layer, runId, revision),
      installStack: async (revision, payload) => {
        if (!options.native.installStack) throw new Error('no baseline stack installer');
        return (await options.native.installStack(revision, payload)).level;
      },
      sampleTile: async (job) => (await options.native.sampleTile(job)).tile,
      cache: this.baselineCache,
      mainCache: this.memoryCache,
      clearPicture: () => this.clearBaselinePicture(),
      scheduleFramePaint: () => this.repaint.schedule(),
      paintBaseline: () => {
        this.paintBaselineLayer();
        this.paintOverlay();
      },
      emitStats: (stats) => {
        if (!this.disposed) options.emit({ name: 'compare-difference-stats', payload: stats });
      },
      warn: options.warn,
    });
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
          compareActive: this.compareOverlay() !== undefined,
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
          this.restoring = new Map();
          // Reads still out belong to the old revision's tiles: they land nowhere.
          this.rasterReads = new Map();
        },
        prepareRasters: (tiles) => this.prepareRasters(tiles),
        prefetchStoredRasters: (entries) => this.prefetchStoredRasters(entries),
        tileStored: (tile, key) => this.storedKeys.set(tile, key),
        dropBaselinePicture: () => {
          this.clearBaselinePicture();
          if (!this.disposed) options.emit({ name: 'compare-difference-stats', payload: undefined });
        },
      },
      renderBaseline: (generation, jobs, plan) => this.baseline.render(generation, jobs, plan),
      baselineSnapshot: () => this.baseline.progress,
      reportBaselineStats: (generation, jobs, plan) => this.baseline.reportStats(generation, jobs, plan.previewHeightLimit),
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
    this.styleRepaint.cancel();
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
    this.backingStore = { width: store.width, height: store.height };
    const changed = this.options.surface.setBackingStore(store.width, store.height);
    if (changed && this.fallback) this.fallback.paintedAt = undefined;
    return changed;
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

  /** The fallback grid; not painted again while the canvas still shows it at its size. */
  paintFallback(): void {
    const at = `${this.canvasSize.width}x${this.canvasSize.height}@${this.ratio}`;
    if (this.fallback?.paintedAt === at) return;
    const ctx = this.context();
    if (!ctx) return;
    paintFallbackGrid(ctx, this.canvasSize);
    this.fallback = { paintedAt: at };
    this.pickHoverAfterPaint();
  }

  /**
   * The raster keys and the raster maker of the current inputs; made rasters of stored tiles are
   * kept too. `findTile` looks up the tiles whose heights a tile's cast shadows may read; `level`
   * is the sea and floor of the layer's stack.
   */
  private rasterSetup(
    findTile: (tileKey: string) => TileResult | undefined = (tileKey) => this.memoryCache.findByTileKey(tileKey) ?? this.restoring.get(tileKey),
    level: PreviewStackLevel = this.run.stackLevel,
  ) {
    const inputs = this.options.inputs();
    const pixelSize = this.rasterPixelSize();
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
        createCanvas: this.options.createRasterCanvas,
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
    const shadowNeighbours = (tile: TileResult) =>
      collectShadowNeighbours(tile, shadowStyle, findTile);
    const store = this.options.rasterStore;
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

  /** Rasterises a tile into the raster cache without painting it. */
  private rasterizeAhead(tile: TileResult): void {
    const { keyParts, rasterize, yLevel, shadowNeighbours } = this.rasterSetup();
    const { caveView, clipHeight, key } = tileRasterIdentity(tile, keyParts, yLevel);
    const neighbours = shadowNeighbours(tile);
    const start = this.now();
    const made = rasterize(tile, caveView, clipHeight, neighbours);
    const d = this.run.diagnostics;
    d.rasterizeMsTotal += this.now() - start;
    if (!made) return;
    d.rasterMisses += 1;
    d.rasterizedCells += made.cellsRasterized;
    this.rasterCache.set(key, made.raster, neighbours.signature);
  }

  /**
   * Reads the stored raster of the tile whose samples are stored under `storedKey` into the
   * raster cache, once per raster key and variant; resolves whether the raster is there.
   */
  private readStoredRaster(storedKey: string, key: string, variant: string, cacheKey: string): Promise<boolean> {
    const store = this.options.rasterStore;
    if (!store || this.disposed) return Promise.resolve(false);
    const variantKey = rasterVariantKey(key, { signature: variant });
    const reads = this.rasterReads;
    const pending = reads.get(variantKey);
    if (pending) return pending;
    const side = Math.max(1, Math.round(this.rasterSetup().keyParts.pixelSize));
    const read = store.get(persistentTileRasterKey(storedKey, variantKey)).then(
      (pixels) => {
        if (reads.get(variantKey) === read) reads.delete(variantKey);
        // Disposed, or the raster cache was cleared for another revision meanwhile.
        if (this.disposed || reads !== this.rasterReads) return false;
        if (this.rasterCache.get(key) !== undefined && this.rasterCache.variantOf(key) === variant) return true;
        const raster = pixels && pixels.width === side && pixels.height === side
          ? rasterFromPixels(pixels, this.options.createRasterCanvas)
          : undefined;
        if (!raster) return false;
        this.rasterCache.set(key, raster, variant);
        // A paint may already have deferred this tile.
        if (this.memoryCache.has(cacheKey)) this.repaint.schedule();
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

  /**
   * Starts reading the stored rasters of jobs whose samples are about to be read (`key`: where
   * they are stored), so both reads run at once: each under the neighbours it will be painted
   * with once the jobs' tiles are in. A job whose shadows reach beyond the known tiles has no
   * stored raster to read.
   */
  prefetchStoredRasters(entries: readonly { job: TileJob; key: string }[]): void {
    if (this.disposed || !this.options.rasterStore || entries.length === 0) return;
    const inputs = this.options.inputs();
    const { keyParts, yLevel } = this.rasterSetup();
    const shadowStyle = effectiveSurfaceStyle(inputs.surfaceStyle, inputs.features);
    const jobs = new Map(entries.map(({ job }) => [job.tileKey, job]));
    const known = (tileKey: string) => this.memoryCache.findByTileKey(tileKey) ?? jobs.get(tileKey);
    for (const { job, key: storedKey } of entries) {
      const variant = expectedShadowSignature(job, shadowStyle, known);
      if (variant === undefined) continue;
      const { key } = tileRasterIdentity(job, keyParts, yLevel);
      if (this.rasterCache.get(key) !== undefined && this.rasterCache.variantOf(key) === variant) continue;
      void this.readStoredRaster(storedKey, key, variant, job.sampleKey ?? job.tileKey);
    }
  }

  /**
   * Tiles whose rasters are made before their paint: taken from the stored rasters where kept
   * (read at once, or joined where already being read), else painted in the frames ahead.
   */
  prepareRasters(tiles: readonly TileResult[]): void {
    if (this.disposed) return;
    const store = this.options.rasterStore;
    // Their shadows reach into each other before they reach the memory cache.
    this.restoring = new Map(tiles.map((tile) => [tile.tileKey, tile]));
    const { keyParts, yLevel, shadowNeighbours } = this.rasterSetup();
    for (const tile of tiles) {
      const stored = this.storedKeys.get(tile);
      if (!store || !stored) {
        this.backlog.add([tile]);
        continue;
      }
      const { key } = tileRasterIdentity(tile, keyParts, yLevel);
      const { signature } = shadowNeighbours(tile);
      if (this.rasterCache.get(key) !== undefined && this.rasterCache.variantOf(key) === signature) continue;
      void this.readStoredRaster(stored, key, signature, tile.sampleKey ?? tile.tileKey).then((there) => {
        if (!there && !this.disposed) this.backlog.add([tile]);
      });
    }
  }

  /** The comparison while it is shown (2D view, enabled, with a baseline). */
  compareOverlay(): CompareVisualOverlay | undefined {
    const compare = this.options.inputs().compare;
    return compare?.active ? compare : undefined;
  }

  private mirrorActive(): boolean {
    return this.compareOverlay()?.mode === 'mirror';
  }

  /** Shadows under contour lines over the painted tiles, clipped like the tiles. */
  private paintTerrainOverlays(ctx: MapPaintTarget, tiles: readonly TileResult[], layer: MapPaintLayer): void {
    // Contour lines are not drawn on the baseline.
    const contours = layer === 'main';
    const inputs = this.options.inputs();
    const shadows = inputs.features.terrainShadows && !this.interacting;
    if (!shadows && !(contours && inputs.features.surfaceContours)) return;
    ctx.save();
    if (this.mirrorActive()) {
      ctx.beginPath();
      ctx.rect(0, 0, this.canvasSize.width / 2, this.canvasSize.height);
      ctx.clip();
    }
    const sorted = sortTilesForPaint(tiles);
    const bounds = this.bounds;
    const key = [
      sorted.map((t) => `${t.revision}/${t.sampleKey ?? t.tileKey}`).join(','),
      bounds.minX,
      bounds.minZ,
      bounds.maxX,
      bounds.maxZ,
      this.canvasSize.width,
      this.canvasSize.height,
      surfaceStyleKey(inputs.surfaceStyle),
    ].join('|');
    let memo = this.terrainOverlayMemo[layer];
    if (memo?.key !== key) {
      memo = { key };
      this.terrainOverlayMemo[layer] = memo;
    }
    if (shadows) {
      memo.rects ??= createViewportShadowOverlayDraws({ tiles: sorted, viewport: bounds, canvasSize: this.canvasSize, style: inputs.surfaceStyle, enabled: true });
      if (ctx.fill) paintShadowRects(ctx as MapPaintTarget & ShadowPaintContext, memo.rects);
    }
    if (contours && inputs.features.surfaceContours && ctx.moveTo) {
      memo.segments ??= createTerrainContourOverlayDraws({ tiles: sorted, viewport: bounds, canvasSize: this.canvasSize });
      paintContourSegments(ctx as MapPaintTarget & ContourPaintContext, memo.segments);
    }
    ctx.restore();
  }

  /** Paints the given tiles onto the cleared map; rasters that did not fit follow next frame. */
  paintMain(tiles: readonly TileResult[]): void {
    const ctx = this.context();
    if (!ctx) return;
    this.fallback = undefined;
    const paintStart = this.now();
    const { keyParts, rasterize, yLevel, shadowNeighbours } = this.rasterSetup();
    const stats = paintTiles({
      ctx,
      canvasSize: this.canvasSize,
      viewport: this.bounds,
      tiles,
      rasterCache: this.rasterCache,
      keyParts,
      yLevel,
      shadowNeighbours,
      rasterize,
      interacting: this.interacting,
      now: this.now,
      clipToLeftHalf: this.mirrorActive(),
      pixelRatio: this.ratio,
      rasterComing: (key, variant) => this.rasterReads.has(rasterVariantKey(key, { signature: variant })),
    });
    this.paintTerrainOverlays(ctx, tiles, 'main');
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
    this.paintOverlay();
    this.options.surface.setPaintMs?.(this.now() - paintStart);
    this.options.onMainPaint?.();
    this.pickHoverAfterPaint();
  }

  /** The frame paint: every cached tile over the view, coarse under fine; the baseline takes turns with it. */
  framePaint(): void {
    this.frameIndex += 1;
    for (const layer of framePaintLayerOrder(this.compareOverlay() !== undefined, this.frameIndex)) {
      if (layer === 'baseline') this.paintBaselineLayer();
      else {
        const tiles = tilesOverlappingViewport(this.memoryCache.values(), this.bounds);
        // With nothing to draw over it, the fallback grid stays the picture.
        if (tiles.length > 0 || !this.fallback) this.paintMain(tiles);
        else {
          this.paintFallback();
          this.paintOverlay();
        }
      }
    }
  }

  // ---- comparison baseline -------------------------------------------------------------------

  private clearBaselinePicture(): void {
    const ctx = this.options.surface.baselineContext?.();
    if (ctx) {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, this.backingStore.width, this.backingStore.height);
    }
    this.setBaselineReady(false);
  }

  private setBaselineReady(ready: boolean): void {
    if (this.baselineReady === ready) return;
    this.baselineReady = ready;
    this.options.surface.setBaselineVisible?.(ready);
  }

  /** Paints the baseline from its cache, as the main map paints, shifted right by half in mirror mode. */
  paintBaselineLayer(): void {
    const overlay = this.compareOverlay();
    if (!overlay) return;
    const ctx = this.options.surface.baselineContext?.();
    if (!ctx) return;
    const tiles = this.baseline.progress.complete && this.baseline.jobs.length > 0
      ? this.baseline.targetTiles()
      : tilesOverlappingViewport(this.baselineCache.values(), this.bounds);
    if (tiles.length === 0) {
      this.clearBaselinePicture();
      return;
    }
    const { keyParts, rasterize, yLevel, shadowNeighbours } = this.rasterSetup(
      (tileKey) => this.baselineCache.findByTileKey(tileKey),
      this.baseline.level,
    );
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, this.backingStore.width, this.backingStore.height);
    const shift = overlay.mode === 'mirror' ? this.canvasSize.width / 2 : 0;
    ctx.setTransform(this.ratio, 0, 0, this.ratio, shift * this.ratio, 0);
    const stats = paintTiles({
      ctx,
      canvasSize: this.canvasSize,
      viewport: this.bounds,
      tiles,
      rasterCache: this.baselineRasterCache,
      keyParts,
      yLevel,
      shadowNeighbours,
      rasterize,
      interacting: this.interacting,
      now: this.now,
      clear: false,
      pixelRatio: this.ratio,
    });
    if (stats.drawImages === 0) {
      this.setBaselineReady(false);
      if (stats.deferred > 0 && !this.interacting) this.repaint.schedule();
      return;
    }
    this.paintTerrainOverlays(ctx as MapPaintTarget, tiles, 'baseline');
    ctx.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
    this.setBaselineReady(true);
    if (stats.deferred > 0 && !this.interacting) this.repaint.schedule();
  }

  /** Mode, filter, difference or clip switches, or the comparison turned on or off. */
  compareChanged(): void {
    this.baseline.forgetProgress();
    if (!this.compareOverlay()) this.clearBaselinePicture();
    this.paintOverlay();
    this.repaintNow();
    this.requestRender();
  }

  /** A new baseline stack: nothing of the old one may be shown or paired. */
  baselineStackChanged(): void {
    this.baseline.reset();
    this.baselineRasterCache.clear();
    this.requestRender();
  }

  // ---- structure pins and the world origin ---------------------------------------------------

  /** Clears and repaints the pins and the world-origin marker. */
  paintOverlay(): void {
    const ctx = this.options.surface.overlayContext?.();
    const inputs = this.options.inputs();
    const overlay = this.compareOverlay();
    const pass = structureOverlayPass({
      pins: inputs.structures,
      seed: inputs.session.seed,
      dimension: inputs.session.dimension,
      view: '2d',
      viewport: this.bounds,
      quartPerPixel: this.viewport.quartPerPixel,
      canvasSize: this.canvasSize,
      mirror: overlay?.mode === 'mirror',
    });
    this.pinDraws = pass.draws;
    if (ctx) {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, this.backingStore.width, this.backingStore.height);
      ctx.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
      paintStructureOverlay(ctx, pass.draws, {
        canvasSize: this.canvasSize,
        viewport: this.bounds,
        view: '2d',
        compareSplitPercent: overlay && this.baselineReady ? effectiveCompareSplit(overlay.mode, inputs.wipeSplit ?? 50) : undefined,
      });
    }
    const popup = this.popup;
    const draw = popup && pass.draws.find((d) => d.overlay.id === popup.overlayId && d.mirrorCopy === popup.mirrorCopy);
    if (!draw) this.popup = undefined;
    this.emitOverlayView({
      warnings: inputs.structures?.enabled ? structureOverlayWarnings(pass) : [],
      popup: draw ? structurePopupFor(draw, this.canvasSize) : undefined,
    });
  }

  private emitOverlayView(view: StructureOverlayView): void {
    const text = JSON.stringify(view);
    if (text === this.lastOverlayView || this.disposed) return;
    this.lastOverlayView = text;
    this.options.emit({ name: 'structure-overlay', payload: view });
  }

  closeStructurePopup(): void {
    if (!this.popup) return;
    this.popup = undefined;
    this.paintOverlay();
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

  /**
   * Render features or relief style: new rasters from the cached tiles, no native call. The
   * rasters are made once the next frame is on screen, so whatever else the change redraws (the
   * Surface Lab's pictures while its slider moves) shows first; changes until then share one
   * repaint, and a frame paint already scheduled is dropped.
   */
  stylesChanged(): void {
    this.rasterCache.clear();
    this.repaint.cancel();
    const tiles = tilesOverlappingViewport(this.memoryCache.values(), this.bounds);
    if (tiles.length === 0) {
      this.styleRepaint.cancel();
      this.requestRender();
      return;
    }
    // Every raster the view shows is waiting now.
    this.options.surface.setPendingRasters?.(tiles.length - tilesHiddenUnderFiner(tiles, this.bounds).size);
    this.styleRepaint.schedule();
  }

  private repaintStyle(): void {
    this.repaint.cancel();
    const tiles = tilesOverlappingViewport(this.memoryCache.values(), this.bounds);
    if (tiles.length === 0) {
      this.requestRender();
      return;
    }
    this.paintMain(tiles);
    // A style does not change the heights: the summary of the same tiles is sent again as it was.
    const key = tiles.map((tile) => `${tile.revision}/${tile.sampleKey ?? tile.tileKey}`).join(',');
    if (this.styleSummary?.tiles !== key) this.styleSummary = { tiles: key, summary: summarizeTerrainVariation(tiles) };
    this.options.emit({ name: 'terrain-summary', payload: this.styleSummary.summary });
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

  /** A press on a pin opens its pop-up and starts no pan; reports whether a pan started. */
  pointerDown(point: CanvasPoint): boolean {
    const hit = hitTestStructureOverlay(this.pinDraws, point);
    if (hit) {
      this.popup = { overlayId: hit.overlay.id, mirrorCopy: hit.mirrorCopy };
      this.paintOverlay();
      return false;
    }
    if (this.popup) this.closeStructurePopup();
    this.scheduler.setInteracting(true);
    this.dragPoint = point;
    return true;
  }

  get dragging(): boolean {
    return this.dragPoint !== undefined;
  }

  pointerMove(point: CanvasPoint): void {
    if (!this.dragPoint) {
      this.hoverPoint = point;
      this.hoverMoved = true;
      this.hover.schedule();
      this.options.surface.setPinHover?.(hitTestStructureOverlay(this.pinDraws, point) !== undefined);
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
    this.hoverMoved = true;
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

  /**
   * The picture changed under a resting pointer (tiles of a new Y or revision arrived, or the
   * cache was emptied): the readout follows it; a pick that finds the same cell reports nothing.
   */
  private pickHoverAfterPaint(): void {
    if (this.hoverPoint && !this.dragPoint) this.hover.schedule();
  }

  private pickHover(): void {
    const point = this.hoverPoint;
    if (!point) return;
    const tiles = tilesOverlappingViewport(this.memoryCache.values(), this.bounds);
    const cell = pickMapCellAtCanvasPoint(tiles, this.bounds, this.canvasSize, point);
    const changed = !sameHoverCell(cell, this.hoverCell);
    if (changed) this.hoverCell = cell;
    if (!changed && !this.hoverMoved) return;
    this.hoverMoved = false;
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

  // ---- PNG export -----------------------------------------------------------------------------

  /**
   * The visible map as a PNG at the live level and the given multiplier, painted from the memory
   * cache with the shadow and contour overlays that are switched on, and the comparison as the map
   * shows it: the baseline right of the split, or in the right half in mirror mode. A baseline
   * captured without a stack has no picture on the map, so it neither blocks nor joins the export.
   */
  exportVisibleMapPng(
    scale: PngExportScale,
    createCanvas: (width: number, height: number) => ExportCanvas = createPageExportCanvas,
  ): Promise<MapPngExportResult> {
    const inputs = this.options.inputs();
    const settings = inputs.renderSettings;
    const d = this.run.diagnostics;
    const snapshot = inputs.sourceProfile.snapshot;
    const overlay = this.compareOverlay();
    const baselineStack = inputs.baselineStack;
    const jobsFor = (level: LiveRenderQuality): TileJob[] => {
      const policy = getRenderQualityPolicy(level, settings);
      return createVisibleTileJobs(
        inputs.session,
        inputs.revision,
        this.bounds,
        policy.tileSampleSize,
        stepQuartForViewport(level, this.viewport.quartPerPixel, settings),
        {
          caveView: caveViewForMapViewMode(snapshot.mapViewMode),
          yLevel: snapshot.yLevel,
          previewHeightLimit: settings.previewHeightLimit,
          renderLayer: 'main',
          renderRunId: d.renderRunId,
          surfaceAccuracy: policy.surfaceAccuracy,
          computeTerrain: policy.computeTerrain,
        },
      );
    };
    const compare: CompareExportPorts | undefined = overlay && {
      mode: overlay.mode === 'mirror' ? 'mirror' : 'wipe',
      wipeSplitPercent: inputs.wipeSplit ?? 50,
      baselineJobs: () => {
        if (!baselineStack) return [];
        const revision = baselineRevisionFor(inputs.revision, baselineStack, overlay);
        return jobsFor(this.run.currentLevel).map((job) => ({ ...job, revision, renderLayer: 'compare' }));
      },
      baselineTile: (job) => this.baselineCache.get(job.sampleKey ?? job.tileKey),
    };
    return exportVisibleMapPng(
      {
        readiness: () => ({
          targetCoverage: d.targetCoverage,
          fallbackTiles: d.fallbackTiles,
          compareActive: compare !== undefined,
          compareReady: !baselineStack || this.baselineReady,
        }),
        level: () => this.run.currentLevel,
        cssSize: () => this.options.surface.measure() ?? { width: 0, height: 0 },
        viewport: () => this.bounds,
        targetJobs: jobsFor,
        tile: (job) => this.memoryCache.get(job.sampleKey ?? job.tileKey),
        compare,
        rasterize: (tile, side) => {
          const caveView = tile.caveView ?? 'off';
          const baselineTile = this.baselineCache.get(tile.sampleKey ?? tile.tileKey) === tile;
          return rasterizeTileToCanvas(tile, {
            pixelSize: side,
            colorLookup: inputs.colorLookup,
            stackLevel: baselineTile ? this.baseline.level : this.run.stackLevel,
            terrainShading: inputs.features.terrainShading,
            terrainShadows: inputs.features.terrainShadows,
            surfaceContours: inputs.features.surfaceContours,
            caveView,
            clipHeight: caveView === 'off' ? inputs.yLevel : undefined,
            style: inputs.surfaceStyle,
            createCanvas: this.options.createRasterCanvas,
          })?.raster;
        },
        overlays: (tiles, size) => {
          const { terrainShadows, surfaceContours } = inputs.features;
          if (!terrainShadows && !surfaceContours) return undefined;
          const sorted = sortTilesForPaint(tiles);
          const viewport = this.bounds;
          return {
            shadows: terrainShadows
              ? createViewportShadowOverlayDraws({ tiles: sorted, viewport, canvasSize: size, style: inputs.surfaceStyle, enabled: true })
              : [],
            contours: surfaceContours ? createTerrainContourOverlayDraws({ tiles: sorted, viewport, canvasSize: size }) : [],
          };
        },
        createCanvas,
        world: () => ({ dimension: inputs.session.dimension, seed: inputs.session.seed }),
      },
      scale,
    );
  }

  centerOnWorldOrigin(): void {
    this.moved(centerViewportOnWorldOrigin(this.viewport));
    this.requestRender();
  }
}
