/**
 * The visible 2D map as a PNG at the live level and the given multiplier, painted from the memory
 * cache with the shadow and contour overlays that are switched on, and the comparison as the map
 * shows it: the baseline right of the split, or in the right half in mirror mode. A baseline
 * captured without a stack has no picture on the map, so it does not block the export, which
 * carries the map's note about it on that side instead.
 */
import type { CompareVisualOverlay } from './compareOverlay';
import { caveViewForMapViewMode } from '../render/previewStackPayload';
import { getRenderQualityPolicy, type LiveRenderQuality, stepQuartForViewport } from '../render/renderQuality';
import type { TileJob } from '../render/renderSession';
import type { PreviewStackLevel } from '../render/stackLevel';
import { baselineRevisionFor } from './compareBaselineRender';
import type { CanvasMapInputs } from './mapCanvasPorts';
import type { MapCanvasView } from './mapCanvasView';
import {
  type CompareExportPorts,
  type ExportCanvas,
  exportVisibleMapPng,
  type MapPngExportControl,
  type MapPngExportResult,
  type PngExportScale,
  type PngRowSink,
} from './mapPngExport';
import type { MapRenderDiagnostics } from './mapRenderProgress';
import type { TileCache } from './tileCache';
import { createTerrainContourOverlayDraws } from './terrainContourOverlay';
import { sortTilesForPaint } from './tileGeometry';
import { createVisibleTileJobs } from './tileGrid';
import { type RasterCanvasFactory, rasterizeTileToCanvas } from './tileMapPainter';
import { createViewportShadowOverlayDraws } from './viewportShadowOverlay';
import type { CanvasViewportSize } from './viewport';

export interface MapViewExportPorts {
  view: MapCanvasView;
  inputs: CanvasMapInputs;
  compareOverlay: CompareVisualOverlay | undefined;
  diagnostics: MapRenderDiagnostics;
  level(): LiveRenderQuality;
  stackLevel(): PreviewStackLevel;
  baselineLevel(): PreviewStackLevel;
  baselineReady(): boolean;
  memoryCache: TileCache;
  baselineCache: TileCache;
  cssSize(): CanvasViewportSize;
  createRasterCanvas?: RasterCanvasFactory;
}

/** What the caller of an export gives: its control, the baseline side's note, and the canvas and encoder makers. */
export interface MapViewExportOptions extends MapPngExportControl {
  /** Why the baseline side has no picture, as the map says it there; none while it has one. */
  baselineNote?: string;
  createCanvas(width: number, height: number): ExportCanvas;
  createPngSink(width: number, height: number): PngRowSink;
}

export function exportMapView(ports: MapViewExportPorts, scale: PngExportScale, options: MapViewExportOptions): Promise<MapPngExportResult> {
  const { view, inputs, diagnostics: d, compareOverlay: overlay } = ports;
  const settings = inputs.renderSettings;
  const snapshot = inputs.sourceProfile.snapshot;
  const baselineStack = inputs.baselineStack;
  const jobsFor = (level: LiveRenderQuality): TileJob[] => {
    const policy = getRenderQualityPolicy(level, settings);
    return createVisibleTileJobs(
      inputs.session,
      inputs.revision,
      view.bounds,
      policy.tileSampleSize,
      stepQuartForViewport(level, view.viewport.quartPerPixel, settings),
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
      return jobsFor(ports.level()).map((job) => ({ ...job, revision, renderLayer: 'compare' }));
    },
    baselineTile: (job) => ports.baselineCache.get(job.sampleKey ?? job.tileKey),
    baselineNote: options.baselineNote,
  };
  return exportVisibleMapPng(
    {
      readiness: () => ({
        targetCoverage: d.targetCoverage,
        fallbackTiles: d.fallbackTiles,
        compareActive: compare !== undefined,
        compareReady: !baselineStack || ports.baselineReady(),
      }),
      level: ports.level,
      cssSize: ports.cssSize,
      viewport: () => view.bounds,
      targetJobs: jobsFor,
      tile: (job) => ports.memoryCache.get(job.sampleKey ?? job.tileKey),
      compare,
      rasterize: (tile, side) => {
        const caveView = tile.caveView ?? 'off';
        const baselineTile = ports.baselineCache.get(tile.sampleKey ?? tile.tileKey) === tile;
        return rasterizeTileToCanvas(tile, {
          pixelSize: side,
          colorLookup: inputs.colorLookup,
          stackLevel: baselineTile ? ports.baselineLevel() : ports.stackLevel(),
          terrainShading: inputs.features.terrainShading,
          terrainShadows: inputs.features.terrainShadows,
          surfaceContours: inputs.features.surfaceContours,
          caveView,
          clipHeight: caveView === 'off' ? inputs.yLevel : undefined,
          style: inputs.surfaceStyle,
          createCanvas: ports.createRasterCanvas,
        })?.raster;
      },
      overlays: (tiles, size) => {
        const { terrainShadows, surfaceContours } = inputs.features;
        if (!terrainShadows && !surfaceContours) return undefined;
        const sorted = sortTilesForPaint(tiles);
        const viewport = view.bounds;
        return {
          shadows: terrainShadows
            ? createViewportShadowOverlayDraws({ tiles: sorted, viewport, canvasSize: size, style: inputs.surfaceStyle, enabled: true })
            : [],
          contours: surfaceContours ? createTerrainContourOverlayDraws({ tiles: sorted, viewport, canvasSize: size }) : [],
        };
      },
      createCanvas: options.createCanvas,
      createPngSink: options.createPngSink,
      world: () => ({ dimension: inputs.session.dimension, seed: inputs.session.seed }),
    },
    scale,
    options,
  );
}
