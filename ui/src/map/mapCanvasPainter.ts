/**
 * Tile painting of the 2D map: the main canvas from the memory cache (or the fallback grid while
 * nothing covers it), the comparison baseline on its own canvas, shifted right by half in mirror
 * mode, and the frame paint that lets the two take turns. Rasters that did not fit a frame follow
 * in the next; each main paint adds its figures to the run statistics.
 */
import type { CompareVisualOverlay } from './compareOverlay';
import type { TileResult } from '../render/renderSession';
import type { CompareBaselineRender } from './compareBaselineRender';
import type { CanvasMapInputs, CanvasMapSurface, MapPaintTarget, Raster } from './mapCanvasPorts';
import type { MapCanvasView } from './mapCanvasView';
import type { MapRasterSupply } from './mapRasterSupply';
import type { MapRenderDiagnostics } from './mapRenderProgress';
import type { TerrainOverlayPass } from './terrainOverlayPass';
import type { TileCache } from './tileCache';
import { tilesOverlappingViewport } from './tileGeometry';
import { framePaintLayerOrder, type MapPaintLayer, paintFallbackGrid, paintTiles } from './tileMapPainter';
import type { TileRasterCache } from './tileRasterCache';

export interface MapCanvasPainterPorts {
  view: MapCanvasView;
  surface: CanvasMapSurface;
  inputs(): Pick<CanvasMapInputs, 'features' | 'surfaceStyle'>;
  memoryCache: TileCache;
  rasterCache: TileRasterCache<Raster>;
  baselineCache: TileCache;
  baselineRasterCache: TileRasterCache<Raster>;
  baseline: Pick<CompareBaselineRender, 'progress' | 'jobs' | 'targetTiles' | 'level'>;
  rasters: MapRasterSupply;
  terrainOverlays: TerrainOverlayPass;
  compareOverlay(): CompareVisualOverlay | undefined;
  diagnostics(): MapRenderDiagnostics;
  diagnosticsChanged(): void;
  interacting(): boolean;
  scheduleRepaint(): void;
  /** The pin canvas follows every paint of the map. */
  paintPins(): void;
  /** The picture under the pointer may have changed. */
  pictureChanged(): void;
  /** Called after every paint of the main canvas. */
  onMainPaint?(): void;
  now(): number;
}

export class MapCanvasPainter {
  /** Raster hits and misses of the last main paint, for the readout. */
  lastPaint = { hits: 0, misses: 0 };
  private progressive = false;
  private baselineShown = false;
  private frameIndex = 0;
  /** The map shows the fallback grid, painted at this backing store (none: wiped since by a resize). */
  private fallback: { paintedAt: string | undefined } | undefined;

  constructor(private readonly ports: MapCanvasPainterPorts) {}

  get isProgressive(): boolean {
    return this.progressive;
  }

  /** Something of the baseline is painted. */
  get baselineReady(): boolean {
    return this.baselineShown;
  }

  setProgressive(on: boolean): void {
    this.progressive = on;
    this.ports.surface.setProgressive(on);
  }

  /** The backing store was given anew, wiping the canvas. */
  backingStoreChanged(): void {
    if (this.fallback) this.fallback.paintedAt = undefined;
  }

  /** The fallback grid; not painted again while the canvas still shows it at its size. */
  paintFallback(): void {
    const { view } = this.ports;
    const at = `${view.canvasSize.width}x${view.canvasSize.height}@${view.ratio}`;
    if (this.fallback?.paintedAt === at) return;
    const ctx = this.mainContext();
    if (!ctx) return;
    paintFallbackGrid(ctx, view.canvasSize);
    this.fallback = { paintedAt: at };
    this.ports.pictureChanged();
  }

  /** Paints the given tiles onto the cleared map; rasters that did not fit follow next frame. */
  paintMain(tiles: readonly TileResult[]): void {
    const ctx = this.mainContext();
    if (!ctx) return;
    const { view, rasters } = this.ports;
    this.fallback = undefined;
    const paintStart = this.ports.now();
    const { keyParts, rasterize, yLevel, shadowNeighbours } = rasters.setup();
    const interacting = this.ports.interacting();
    const mirror = this.mirrorActive();
    const stats = paintTiles({
      ctx,
      canvasSize: view.canvasSize,
      viewport: view.bounds,
      tiles,
      rasterCache: this.ports.rasterCache,
      keyParts,
      yLevel,
      shadowNeighbours,
      rasterize,
      interacting,
      now: this.ports.now,
      clipToLeftHalf: mirror,
      pixelRatio: view.ratio,
      rasterComing: (key, variant) => rasters.rasterComing(key, variant),
    });
    this.paintTerrainOverlays(ctx, tiles, 'main');
    const d = this.ports.diagnostics();
    d.paintCount += 1;
    d.paintMsTotal += stats.paintMs;
    d.fullCanvasPaints += 1;
    d.rasterHits += stats.rasterHits;
    d.rasterMisses += stats.rasterMisses;
    d.rasterizeMsTotal += stats.rasterizeMs;
    d.rasterizedCells += stats.cellsRasterized;
    d.drawImages += stats.drawImages;
    d.rasterCacheEntries = this.ports.rasterCache.size;
    d.tileCacheEntries = this.ports.memoryCache.size;
    this.lastPaint = { hits: stats.rasterHits, misses: stats.rasterMisses };
    this.ports.surface.setPendingRasters?.(stats.deferred);
    this.ports.diagnosticsChanged();
    if (stats.deferred > 0 && !this.ports.interacting()) {
      this.setProgressive(true);
      this.ports.scheduleRepaint();
    }
    this.ports.paintPins();
    this.ports.surface.setPaintMs?.(this.ports.now() - paintStart);
    this.ports.onMainPaint?.();
    this.ports.pictureChanged();
  }

  /** The frame paint: every cached tile over the view, coarse under fine; the baseline takes turns with it. */
  framePaint(): void {
    this.frameIndex += 1;
    for (const layer of framePaintLayerOrder(this.ports.compareOverlay() !== undefined, this.frameIndex)) {
      if (layer === 'baseline') this.paintBaselineLayer();
      else {
        const tiles = tilesOverlappingViewport(this.ports.memoryCache.values(), this.ports.view.bounds);
        // With nothing to draw over it, the fallback grid stays the picture.
        if (tiles.length > 0 || !this.fallback) this.paintMain(tiles);
        else {
          this.paintFallback();
          this.ports.paintPins();
        }
      }
    }
  }

  clearBaselinePicture(): void {
    const ctx = this.ports.surface.baselineContext?.();
    if (ctx) this.ports.view.clear(ctx);
    this.setBaselineShown(false);
  }

  /** Paints the baseline from its cache, as the main map paints, shifted right by half in mirror mode. */
  paintBaselineLayer(): void {
    const overlay = this.ports.compareOverlay();
    if (!overlay) return;
    const ctx = this.ports.surface.baselineContext?.();
    if (!ctx) return;
    const { view, baseline, baselineCache } = this.ports;
    const tiles = baseline.progress.complete && baseline.jobs.length > 0
      ? baseline.targetTiles()
      : tilesOverlappingViewport(baselineCache.values(), view.bounds);
    if (tiles.length === 0) {
      this.clearBaselinePicture();
      return;
    }
    const { keyParts, rasterize, yLevel, shadowNeighbours } = this.ports.rasters.setup(
      (tileKey) => baselineCache.findByTileKey(tileKey),
      baseline.level,
    );
    view.clear(ctx);
    view.scaleToCss(ctx, overlay.mode === 'mirror' ? view.canvasSize.width / 2 : 0);
    const stats = paintTiles({
      ctx,
      canvasSize: view.canvasSize,
      viewport: view.bounds,
      tiles,
      rasterCache: this.ports.baselineRasterCache,
      keyParts,
      yLevel,
      shadowNeighbours,
      rasterize,
      interacting: this.ports.interacting(),
      now: this.ports.now,
      clear: false,
      pixelRatio: view.ratio,
    });
    if (stats.drawImages === 0) {
      this.setBaselineShown(false);
      if (stats.deferred > 0 && !this.ports.interacting()) this.ports.scheduleRepaint();
      return;
    }
    this.paintTerrainOverlays(ctx as MapPaintTarget, tiles, 'baseline');
    view.scaleToCss(ctx);
    this.setBaselineShown(true);
    if (stats.deferred > 0 && !this.ports.interacting()) this.ports.scheduleRepaint();
  }

  private setBaselineShown(shown: boolean): void {
    if (this.baselineShown === shown) return;
    this.baselineShown = shown;
    this.ports.surface.setBaselineVisible?.(shown);
  }

  private mainContext(): MapPaintTarget | null {
    const ctx = this.ports.surface.context();
    if (ctx) this.ports.view.scaleToCss(ctx);
    return ctx;
  }

  private mirrorActive(): boolean {
    return this.ports.compareOverlay()?.mode === 'mirror';
  }

  private paintTerrainOverlays(ctx: MapPaintTarget, tiles: readonly TileResult[], layer: MapPaintLayer): void {
    const { view } = this.ports;
    const inputs = this.ports.inputs();
    this.ports.terrainOverlays.paint(ctx, {
      tiles,
      layer,
      bounds: view.bounds,
      canvasSize: view.canvasSize,
      features: inputs.features,
      style: inputs.surfaceStyle,
      interacting: this.ports.interacting(),
      clipToLeftHalf: this.mirrorActive(),
    });
  }
}
