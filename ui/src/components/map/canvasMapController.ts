/**
 * The map component's parts put together: the view, the caches, the render scheduler and run,
 * the comparison baseline, tile painting, the pin canvas and pointer input, each a module of its
 * own under map/. The controller wires their ports to one another and to the component, and turns
 * the component's input changes into repaints and renders.
 */
import { createPreviewStackUploadGate, type PreviewStackUploadGate } from '../../render/previewStackUploadGate';
import { getRenderQualityPolicy, internalTilePixels } from '../../render/renderQuality';
import type { CompareVisualOverlay } from '../../map/compareOverlay';
import { CompareBaselineRender } from '../../map/compareBaselineRender';
import { afterNextFrame, createFrameBatcher, type FrameBatcher, type FrameScheduler } from '../../map/frameBatcher';
import type {
  CanvasMapEvent,
  CanvasMapInputs,
  CanvasMapNativePorts,
  CanvasMapSurface,
  MapRasterStore,
  Raster,
} from '../../map/mapCanvasPorts';
import { MapCanvasPainter } from '../../map/mapCanvasPainter';
import { MapCanvasView } from '../../map/mapCanvasView';
import { createPageExportCanvas, type MapPngExportResult, type PngExportScale } from '../../map/mapPngExport';
import { MapPointerInput } from '../../map/mapPointerInput';
import { MapRasterSupply } from '../../map/mapRasterSupply';
import { renderPerformanceReadoutItems, type ReadoutItem } from '../../map/mapRenderProgress';
import { MapRenderRun } from '../../map/mapRenderRun';
import { MapRenderScheduler, type SchedulerTimers } from '../../map/mapRenderScheduler';
import { MapStructurePins } from '../../map/mapStructurePins';
import { exportMapView, type MapViewExportOptions } from '../../map/mapViewExport';
import { createWorkerPngSink } from '../../map/workerPngSink';
import type { PersistentSampleTileCache, PersistentSampleTileWriteQueue } from '../../map/persistentSampleTileCache';
import { TerrainOverlayPass } from '../../map/terrainOverlayPass';
import { TileCache } from '../../map/tileCache';
import { summarizeTerrainVariation, type TerrainVariationSummary, tilesHiddenUnderFiner, tilesOverlappingViewport } from '../../map/tileGeometry';
import type { RasterCanvasFactory } from '../../map/tileMapPainter';
import { mainMapTilePixelSize, TileRasterCache } from '../../map/tileRasterCache';
import type { TileResult } from '../../render/renderSession';
import {
  type CanvasPoint,
  type CanvasViewportSize,
  centerViewportOnWorldOrigin,
  createViewportDiagnosticSnapshot,
  type MapViewportState,
} from '../../map/viewport';

export const DIAGNOSTICS_INTERVAL_MS = 250;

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
  rasterStore?: MapRasterStore;
  now?: () => number;
  warn?(message: string, error?: unknown): void;
  /** Called after every paint of the main canvas (the 3D view rebuilds its field then). */
  onMainPaint?(): void;
}

export class CanvasMapController {
  readonly memoryCache = new TileCache();
  readonly rasterCache = new TileRasterCache<Raster>();
  readonly baselineCache = new TileCache();
  readonly baselineRasterCache = new TileRasterCache<Raster>();
  readonly scheduler: MapRenderScheduler;
  readonly run: MapRenderRun;
  readonly baseline: CompareBaselineRender;
  private readonly view = new MapCanvasView();
  private readonly rasters: MapRasterSupply;
  private readonly painter: MapCanvasPainter;
  private readonly pins: MapStructurePins;
  private readonly input: MapPointerInput;
  private readonly repaint: FrameBatcher;
  /** The repaint after a style change, once the frame after the change is on screen. */
  private readonly styleRepaint: FrameBatcher;
  /** The flatness summary last sent for a style change, with the tiles it was made of (revision and sample key). */
  private styleSummary: { tiles: string; summary: TerrainVariationSummary } | undefined;
  private diagnosticsTimer: unknown;
  private readonly timers: SchedulerTimers;
  private readonly now: () => number;
  private disposed = false;

  constructor(private readonly options: CanvasMapControllerOptions) {
    this.now = options.now ?? (() => performance.now());
    this.timers = options.timers ?? {
      setTimeout: (callback, ms) => setTimeout(callback, ms),
      clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    };
    const { surface } = options;
    const emit = (event: CanvasMapEvent) => {
      if (!this.disposed) options.emit(event);
    };
    this.repaint = createFrameBatcher(() => this.painter.framePaint(), options.frameScheduler);
    this.styleRepaint = createFrameBatcher(() => this.repaintStyle(), afterNextFrame(options.frameScheduler));
    this.rasters = new MapRasterSupply({
      inputs: options.inputs,
      pixelSize: () => this.rasterPixelSize(),
      stackLevel: () => this.run.stackLevel,
      memoryCache: this.memoryCache,
      rasterCache: this.rasterCache,
      rasterStore: options.rasterStore,
      createRasterCanvas: options.createRasterCanvas,
      diagnostics: () => this.run.diagnostics,
      interacting: () => this.interacting,
      scheduleRepaint: () => this.repaint.schedule(),
      frameScheduler: options.frameScheduler,
      now: this.now,
      disposed: () => this.disposed,
    });
    this.pins = new MapStructurePins({
      view: this.view,
      inputs: options.inputs,
      overlayContext: () => surface.overlayContext?.(),
      compareOverlay: () => this.compareOverlay(),
      baselineShown: () => this.painter.baselineReady,
      emit: (view) => emit({ name: 'structure-overlay', payload: view }),
    });
    this.input = new MapPointerInput({
      view: this.view,
      tiles: () => this.memoryCache.values(),
      dimension: () => options.inputs().session.dimension,
      pins: this.pins,
      setPinHover: surface.setPinHover ? (over) => surface.setPinHover?.(over) : undefined,
      renders: {
        setInteracting: (value) => this.scheduler.setInteracting(value),
        scheduleInteractiveRenderThrottled: () => this.scheduler.scheduleInteractiveRenderThrottled(),
        scheduleIdleRefinement: () => this.scheduler.scheduleIdleRefinement(),
      },
      moved: (next) => this.moved(next),
      hovered: (payload) => options.emit({ name: 'map-hover', payload }),
      teleportCopied: (command) => options.emit({ name: 'teleport-copied', payload: command }),
      writeClipboard: options.writeClipboard,
      frameScheduler: options.frameScheduler,
    });
    const uploadGate = createPreviewStackUploadGate(options.native.upload);
    this.baseline = this.wireBaseline(emit);
    this.painter = new MapCanvasPainter({
      view: this.view,
      surface,
      inputs: options.inputs,
      memoryCache: this.memoryCache,
      rasterCache: this.rasterCache,
      baselineCache: this.baselineCache,
      baselineRasterCache: this.baselineRasterCache,
      baseline: this.baseline,
      rasters: this.rasters,
      terrainOverlays: new TerrainOverlayPass(),
      compareOverlay: () => this.compareOverlay(),
      diagnostics: () => this.run.diagnostics,
      diagnosticsChanged: () => this.diagnosticsChanged(),
      interacting: () => this.interacting,
      scheduleRepaint: () => this.repaint.schedule(),
      paintPins: () => this.pins.paint(),
      pictureChanged: () => this.input.pictureChanged(),
      onMainPaint: options.onMainPaint,
      now: this.now,
    });
    this.scheduler = new MapRenderScheduler({
      runRender: (generation) => this.run.run(generation),
      sendMarker: (generation) => options.native.setCurrentRenderRun('main', generation, options.inputs().revision),
      isNativeReady: () => options.inputs().nativeReady,
      timers: this.timers,
      onSettledChange: (settled) => surface.setRenderSettled?.(settled),
    });
    this.run = this.wireRenderRun(uploadGate, emit);
  }

  get viewport(): MapViewportState {
    return this.view.viewport;
  }

  get canvasSize(): CanvasViewportSize {
    return this.view.canvasSize;
  }

  get bounds() {
    return this.view.bounds;
  }

  get interacting(): boolean {
    return this.scheduler.interacting;
  }

  get isProgressive(): boolean {
    return this.painter.isProgressive;
  }

  get dragging(): boolean {
    return this.input.dragging;
  }

  /** Sizes the canvases, shows the fallback grid and starts the first render. */
  mount(): void {
    this.sizeCanvas(this.currentMaxDevicePixelRatio());
    this.painter.paintFallback();
    this.emitViewport();
    this.requestRender();
  }

  dispose(): void {
    this.disposed = true;
    this.scheduler.dispose();
    this.repaint.cancel();
    this.styleRepaint.cancel();
    this.input.dispose();
    this.rasters.dispose();
    if (this.diagnosticsTimer !== undefined) this.timers.clearTimeout(this.diagnosticsTimer);
    this.diagnosticsTimer = undefined;
    this.options.writeQueue.clear();
  }

  requestRender(): void {
    if (!this.disposed) this.scheduler.scheduleRender();
  }

  /** The comparison while it is shown (2D view, enabled, with a baseline). */
  compareOverlay(): CompareVisualOverlay | undefined {
    const compare = this.options.inputs().compare;
    return compare?.active ? compare : undefined;
  }

  readoutItems(): ReadoutItem[] {
    return renderPerformanceReadoutItems({
      diagnostics: this.run.diagnostics,
      stackLevel: this.run.stackLevel,
      rasterWidth: this.run.rasterWidth,
      lastPaintRasterHits: this.painter.lastPaint.hits,
      lastPaintRasterMisses: this.painter.lastPaint.misses,
    });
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
    const tiles = this.visibleTiles();
    if (tiles.length === 0) {
      this.styleRepaint.cancel();
      this.requestRender();
      return;
    }
    // Every raster the view shows is waiting now.
    this.options.surface.setPendingRasters?.(tiles.length - tilesHiddenUnderFiner(tiles, this.bounds).size);
    this.styleRepaint.schedule();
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

  /** Mode, filter, difference or clip switches, or the comparison turned on or off. */
  compareChanged(): void {
    this.baseline.forgetProgress();
    if (!this.compareOverlay()) this.painter.clearBaselinePicture();
    this.pins.paint();
    this.repaintNow();
    this.requestRender();
  }

  /** A new baseline stack: nothing of the old one may be shown or paired. */
  baselineStackChanged(): void {
    this.baseline.reset();
    this.baselineRasterCache.clear();
    this.requestRender();
  }

  /** Clears and repaints the pins and the world-origin marker. */
  paintOverlay(): void {
    this.pins.paint();
  }

  closeStructurePopup(): void {
    this.pins.closePopup();
  }

  centerOnWorldOrigin(): void {
    this.moved(centerViewportOnWorldOrigin(this.viewport));
    this.requestRender();
  }

  // ---- pointer -------------------------------------------------------------------------------

  /** A press on a pin opens its pop-up and starts no pan; reports whether a pan started. */
  pointerDown(point: CanvasPoint): boolean {
    return this.input.pointerDown(point);
  }

  pointerMove(point: CanvasPoint): void {
    this.input.pointerMove(point);
  }

  pointerUp(): void {
    this.input.pointerUp();
  }

  wheel(point: CanvasPoint, deltaY: number): void {
    this.input.wheel(point, deltaY);
  }

  pointerLeave(): void {
    this.input.pointerLeave();
  }

  /** Right-click: the teleport command of the cell under the pointer, among all cached tiles. */
  copyTeleportCommand(point: CanvasPoint): Promise<string | undefined> {
    return this.input.copyTeleportCommand(point);
  }

  // ---- PNG export -----------------------------------------------------------------------------

  /** The page's canvas and the encoder's worker unless the options name others. */
  exportVisibleMapPng(scale: PngExportScale, options: Partial<MapViewExportOptions> = {}): Promise<MapPngExportResult> {
    return exportMapView(
      {
        view: this.view,
        inputs: this.options.inputs(),
        compareOverlay: this.compareOverlay(),
        diagnostics: this.run.diagnostics,
        level: () => this.run.currentLevel,
        stackLevel: () => this.run.stackLevel,
        baselineLevel: () => this.baseline.level,
        baselineReady: () => this.painter.baselineReady,
        memoryCache: this.memoryCache,
        baselineCache: this.baselineCache,
        cssSize: () => this.options.surface.measure() ?? { width: 0, height: 0 },
        createRasterCanvas: this.options.createRasterCanvas,
      },
      scale,
      { createCanvas: createPageExportCanvas, createPngSink: (width, height) => createWorkerPngSink(width, height), ...options },
    );
  }

  // ---- wiring --------------------------------------------------------------------------------

  /** The comparison baseline's render, on the baseline caches and the native ports. */
  private wireBaseline(emit: (event: CanvasMapEvent) => void): CompareBaselineRender {
    const { options } = this;
    return new CompareBaselineRender({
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
      clearPicture: () => this.painter.clearBaselinePicture(),
      scheduleFramePaint: () => this.repaint.schedule(),
      paintBaseline: () => {
        this.painter.paintBaselineLayer();
        this.pins.paint();
      },
      emitStats: (stats) => emit({ name: 'compare-difference-stats', payload: stats }),
      warn: options.warn,
    });
  }

  /** The main map's render run: its canvas port on the painter, the raster supply and the repaint batcher. */
  private wireRenderRun(uploadGate: PreviewStackUploadGate, emit: (event: CanvasMapEvent) => void): MapRenderRun {
    const { options } = this;
    const { surface } = options;
    return new MapRenderRun({
      inputs: () => {
        const inputs = options.inputs();
        return {
          session: inputs.session,
          sourceProfile: inputs.sourceProfile,
          revision: inputs.revision,
          nativeReady: inputs.nativeReady,
          renderSettings: inputs.renderSettings,
          previewStackOverride: inputs.previewStackOverride,
          viewport: { ...this.view.viewport },
          canvasSize: { ...this.view.canvasSize },
          devicePixelRatio: surface.devicePixelRatio(),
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
          // A new backing store is blank (a drag's run caps the pixel ratio lower): the cached picture goes back at once.
          if (this.sizeCanvas(maxDevicePixelRatio)) this.repaintNow();
        },
        paintTiles: (tiles) => this.painter.paintMain(tiles),
        paintCachedView: () => this.repaintNow(),
        paintFallbackGrid: () => this.painter.paintFallback(),
        scheduleRepaint: () => this.repaint.schedule(),
        cancelRepaint: () => this.repaint.cancel(),
        flushRepaint: () => this.repaint.flush(),
        setProgressive: (on) => this.painter.setProgressive(on),
        clearMainRasterCache: () => this.rasters.clear(),
        prepareRasters: (tiles) => this.rasters.prepareRasters(tiles),
        prefetchStoredRasters: (entries) => this.rasters.prefetchStoredRasters(entries),
        tileStored: (tile, key) => this.rasters.tileStored(tile, key),
        dropBaselinePicture: () => {
          this.painter.clearBaselinePicture();
          emit({ name: 'compare-difference-stats', payload: undefined });
        },
      },
      renderBaseline: (generation, jobs, plan) => this.baseline.render(generation, jobs, plan),
      baselineSnapshot: () => this.baseline.progress,
      reportBaselineStats: (generation, jobs, plan) => this.baseline.reportStats(generation, jobs, plan.previewHeightLimit),
      emit,
      diagnosticsChanged: () => this.diagnosticsChanged(),
      warn: options.warn,
      clock: this.now,
    });
  }

  private visibleTiles(): TileResult[] {
    return tilesOverlappingViewport(this.memoryCache.values(), this.bounds);
  }

  private repaintStyle(): void {
    this.repaint.cancel();
    const tiles = this.visibleTiles();
    if (tiles.length === 0) {
      this.requestRender();
      return;
    }
    this.painter.paintMain(tiles);
    // A style does not change the heights: the summary of the same tiles is sent again as it was.
    const key = tiles.map((tile) => `${tile.revision}/${tile.sampleKey ?? tile.tileKey}`).join(',');
    if (this.styleSummary?.tiles !== key) this.styleSummary = { tiles: key, summary: summarizeTerrainVariation(tiles) };
    this.options.emit({ name: 'terrain-summary', payload: this.styleSummary.summary });
  }

  private repaintNow(): void {
    this.repaint.cancel();
    this.painter.framePaint();
  }

  private currentMaxDevicePixelRatio(): number {
    return getRenderQualityPolicy(this.run.currentLevel, this.options.inputs().renderSettings).maxDevicePixelRatio;
  }

  /** Measures the canvas and gives it a backing store; reports whether the main one changed. */
  private sizeCanvas(maxDevicePixelRatio: number): boolean {
    const changed = this.view.resize(this.options.surface, maxDevicePixelRatio);
    if (changed) this.painter.backingStoreChanged();
    return changed;
  }

  private rasterPixelSize(): number {
    if (this.run.rasterWidth > 0) return this.run.rasterWidth;
    const inputs = this.options.inputs();
    return mainMapTilePixelSize(
      internalTilePixels(256, this.options.surface.devicePixelRatio(), this.run.currentLevel, inputs.renderSettings),
    );
  }

  private emitViewport(): void {
    this.options.emit({ name: 'viewport-change', payload: createViewportDiagnosticSnapshot(this.viewport, this.canvasSize) });
  }

  private moved(next: MapViewportState): void {
    this.view.viewport = next;
    this.emitViewport();
    this.repaintNow();
  }

  private diagnosticsChanged(): void {
    if (this.disposed || this.diagnosticsTimer !== undefined) return;
    this.diagnosticsTimer = this.timers.setTimeout(() => {
      this.diagnosticsTimer = undefined;
      if (!this.disposed) this.options.emit({ name: 'render-diagnostics', payload: { ...this.run.diagnostics } });
    }, DIAGNOSTICS_INTERVAL_MS);
  }
}
