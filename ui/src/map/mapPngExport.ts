/**
 * Map PNG export, page half: the export size for the live render level and a multiplier, the
 * safety limits, the readiness test, the file name, and the repaint of the visible tiles into an
 * off-screen canvas of that size (no hover readout, HUD or overlay other than relief shadows and
 * contours). The map component supplies the ports: its caches, its view and a canvas maker.
 */
import type { LiveRenderQuality } from '../render/renderQuality';
import type { TileJob, TileResult, ViewportQuartBounds } from '../render/renderSession';
import { sortTilesForPaint, tileScreenRect } from './tileGeometry';
import { MAP_BACKGROUND, type PaintContext, type RasterTarget } from './tileMapPainter';
import { shadowFillStyle } from './viewportShadowOverlay';
import { pngBytesOfDataUrl } from './pngDataUrl';

export const PNG_EXPORT_SCALES = [1, 2, 3] as const;
export type PngExportScale = (typeof PNG_EXPORT_SCALES)[number];

/** The long edge in pixels at x1 for each live render level. */
export const PNG_LONG_EDGE_BY_QUALITY: Readonly<Record<LiveRenderQuality, number>> = {
  lowest: 1920,
  low: 2560,
  'medium-low': 3072,
  medium: 4096,
  'medium-high': 5120,
  high: 6144,
  'very-high': 7168,
  extreme: 7680,
  max: 8192,
};

export const PNG_EXPORT_MAX_AXIS = 32_767;
export const PNG_EXPORT_MAX_RAW_BYTES = 1_200_000_000;
/** A tile is rasterised at no more than this many pixels a side, however large its rectangle. */
export const PNG_EXPORT_MAX_TILE_RASTER = 2048;
const EXPORT_BASELINE_OPACITY = 0.96;

export interface PngExportDimensions {
  width: number;
  height: number;
  longEdge: number;
  scale: number;
}

export interface PngExportReadiness {
  targetCoverage: number;
  fallbackTiles: number;
  compareActive: boolean;
  compareReady: boolean;
}

export function resolvePngExportDimensions(
  viewport: { width: number; height: number },
  level: LiveRenderQuality,
  scale: number = 1,
): PngExportDimensions {
  const { width, height } = viewport;
  if (!Number.isFinite(width) || !Number.isFinite(height) || width <= 0 || height <= 0) {
    throw new Error('PNG export requires positive finite viewport dimensions.');
  }
  const long = PNG_LONG_EDGE_BY_QUALITY[level];
  const landscape = width >= height;
  const baseWidth = landscape ? long : Math.max(1, Math.round((long * width) / height));
  const baseHeight = landscape ? Math.max(1, Math.round((long * height) / width)) : long;
  const dimensions = { width: baseWidth * scale, height: baseHeight * scale, longEdge: long * scale, scale };
  assertPngExportDimensionsSafe(dimensions);
  return dimensions;
}

export function assertPngExportDimensionsSafe(dimensions: PngExportDimensions): void {
  const { width, height, longEdge } = dimensions;
  if (![width, height, longEdge].every((v) => Number.isSafeInteger(v) && v > 0)) {
    throw new Error('PNG export resolved invalid pixel dimensions.');
  }
  if (width > PNG_EXPORT_MAX_AXIS || height > PNG_EXPORT_MAX_AXIS) {
    throw new Error(`PNG export ${width} x ${height} exceeds the supported canvas axis. Choose a lower Resolution multiplier.`);
  }
  const pixels = width * height;
  if (!Number.isSafeInteger(pixels) || pixels * 4 > PNG_EXPORT_MAX_RAW_BYTES) {
    throw new Error(`PNG export ${width} x ${height} needs too much raw image memory. Choose a lower Resolution multiplier.`);
  }
}

/** Coarse fallback tiles that stay cached after the target tiles arrived do not block an export. */
export function assertPngExportReady(readiness: PngExportReadiness): void {
  if (!Number.isFinite(readiness.targetCoverage) || readiness.targetCoverage < 0.999) {
    throw new Error('Wait for the current map to finish rendering before exporting PNG.');
  }
  if (readiness.compareActive && !readiness.compareReady) {
    throw new Error('Wait for the Compare baseline to finish rendering before exporting PNG.');
  }
}

function fileNamePart(text: string): string {
  const part = text.trim().replace(/[^A-Za-z0-9_-]+/g, '_').replace(/^_+|_+$/g, '');
  return part === '' ? 'unknown' : part;
}

export function createMapPngFileName(dimension: string, seed: string): string {
  return `veyra-vrl-map-${fileNamePart(dimension)}-seed-${fileNamePart(seed)}.png`;
}

// ---- painting --------------------------------------------------------------------------------

export type ExportPaintContext = PaintContext &
  Pick<CanvasRenderingContext2D, 'translate' | 'globalAlpha' | 'strokeStyle' | 'lineWidth' | 'moveTo' | 'lineTo' | 'stroke'>;

/** A cast-shadow rectangle of the viewport shadow overlay, in export pixels. */
export interface ExportShadowDraw {
  x: number;
  y: number;
  width: number;
  height: number;
  alpha: number;
}

/** A contour segment of the contour overlay, in export pixels. */
export interface ExportContourDraw {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  alpha: number;
}

export interface ExportOverlayDraws {
  shadows: readonly ExportShadowDraw[];
  contours: readonly ExportContourDraw[];
}

export interface PaintExportTilesInput {
  ctx: ExportPaintContext;
  size: { width: number; height: number };
  viewport: ViewportQuartBounds;
  tiles: readonly TileResult[];
  /** Rasterises one tile at the given side length; none when the tile cannot be painted. */
  rasterize(tile: TileResult, side: number): RasterTarget['canvas'] | undefined;
  /** The viewport shadow and contour draws for the export size, where those overlays are on. */
  overlays?: ExportOverlayDraws;
  offsetX?: number;
}

/** Paints a tile set into the export canvas, coarse under fine, then the shadow and contour overlays. */
export function paintExportTiles(input: PaintExportTilesInput): void {
  const { ctx } = input;
  ctx.save();
  try {
    ctx.translate(input.offsetX ?? 0, 0);
    ctx.imageSmoothingEnabled = false;
    for (const tile of sortTilesForPaint(input.tiles)) {
      const rect = tileScreenRect(tile, input.viewport, input.size);
      if (!rect) continue;
      const side = Math.min(PNG_EXPORT_MAX_TILE_RASTER, Math.max(1, Math.ceil(Math.max(rect.width, rect.height))));
      const raster = input.rasterize(tile, side);
      if (!raster) continue;
      ctx.drawImage(raster, rect.x, rect.y, rect.width, rect.height);
    }
    for (const shadow of input.overlays?.shadows ?? []) {
      ctx.fillStyle = shadowFillStyle(shadow.alpha);
      ctx.fillRect(shadow.x, shadow.y, shadow.width, shadow.height);
    }
    if ((input.overlays?.contours.length ?? 0) > 0) ctx.lineWidth = 1;
    for (const line of input.overlays?.contours ?? []) {
      ctx.strokeStyle = `rgba(255, 242, 183, ${line.alpha})`;
      ctx.beginPath();
      ctx.moveTo(line.x1 + 0.5, line.y1 + 0.5);
      ctx.lineTo(line.x2 + 0.5, line.y2 + 0.5);
      ctx.stroke();
    }
  } finally {
    ctx.restore();
  }
}

// ---- the export ------------------------------------------------------------------------------

export interface ExportCanvas {
  context: ExportPaintContext | null;
  /** The canvas encoded as image/png; none when it cannot be encoded. */
  encodePng(): Promise<Blob | null>;
}

export interface CompareExportPorts {
  mode: 'mirror' | 'wipe';
  /** The wipe split in percent (0..100). */
  wipeSplitPercent: number;
  /** The current view's jobs for the baseline revision, layer "compare". */
  baselineJobs(): readonly TileJob[];
  baselineTile(job: TileJob): TileResult | undefined;
}

export interface MapPngExportPorts {
  readiness(): PngExportReadiness;
  level(): LiveRenderQuality;
  /** The map's CSS size. */
  cssSize(): { width: number; height: number };
  viewport(): ViewportQuartBounds;
  /** The visible tile jobs of the current view for the level, layer "main", the current run. */
  targetJobs(level: LiveRenderQuality): readonly TileJob[];
  tile(job: TileJob): TileResult | undefined;
  /** Present while compare is active. */
  compare?: CompareExportPorts;
  rasterize: PaintExportTilesInput['rasterize'];
  /** The viewport shadow and contour draws of a tile set for the export size (while those overlays are on). */
  overlays?(tiles: readonly TileResult[], size: { width: number; height: number }): ExportOverlayDraws | undefined;
  createCanvas(width: number, height: number): ExportCanvas;
  /** The session's dimension and seed. */
  world(): { dimension: string; seed: string };
}

export interface MapPngExportResult {
  blob: Blob;
  fileName: string;
  width: number;
  height: number;
  quality: LiveRenderQuality;
  scale: PngExportScale;
}

function tilesOf(jobs: readonly TileJob[], find: (job: TileJob) => TileResult | undefined, missing: string): TileResult[] {
  return jobs.map((job) => {
    const tile = find(job);
    if (!tile) throw new Error(missing);
    return tile;
  });
}

export async function exportVisibleMapPng(ports: MapPngExportPorts, scale: PngExportScale): Promise<MapPngExportResult> {
  const compare = ports.compare;
  assertPngExportReady(ports.readiness());
  const level = ports.level();
  const size = resolvePngExportDimensions(ports.cssSize(), level, scale);
  const tiles = tilesOf(ports.targetJobs(level), (job) => ports.tile(job), 'PNG export is waiting for the visible map to finish rendering.');
  const baseline = compare
    ? tilesOf(compare.baselineJobs(), (job) => compare.baselineTile(job), 'PNG export is waiting for the Compare baseline to finish rendering.')
    : [];
  assertPngExportDimensionsSafe(size);
  const canvas = ports.createCanvas(size.width, size.height);
  const ctx = canvas.context;
  if (!ctx) throw new Error('PNG export canvas is unavailable.');
  ctx.fillStyle = MAP_BACKGROUND;
  ctx.fillRect(0, 0, size.width, size.height);
  const viewport = ports.viewport();
  const paint = (set: readonly TileResult[], offsetX = 0) =>
    paintExportTiles({ ctx, size, viewport, tiles: set, rasterize: ports.rasterize, overlays: ports.overlays?.(set, size), offsetX });

  const mirror = compare?.mode === 'mirror';
  ctx.save();
  if (mirror) {
    ctx.beginPath();
    ctx.rect(0, 0, size.width / 2, size.height);
    ctx.clip();
  }
  paint(tiles);
  ctx.restore();
  if (compare) {
    const split = mirror ? 0.5 : Math.min(100, Math.max(0, compare.wipeSplitPercent)) / 100;
    ctx.save();
    ctx.beginPath();
    ctx.rect(size.width * split, 0, size.width - size.width * split, size.height);
    ctx.clip();
    ctx.globalAlpha = EXPORT_BASELINE_OPACITY;
    // Mirror: the right half shows the baseline of the same world area as the left half.
    paint(baseline, mirror ? size.width / 2 : 0);
    ctx.restore();
  }
  const blob = await canvas.encodePng();
  if (!blob) throw new Error('PNG export could not be encoded.');
  const world = ports.world();
  return {
    blob,
    fileName: createMapPngFileName(world.dimension, world.seed),
    width: size.width,
    height: size.height,
    quality: level,
    scale,
  };
}

/**
 * A document canvas encoded at once with `toDataURL`. The browser's asynchronous encoders
 * (`toBlob`, `convertToBlob`) encode PNG in the page's idle time and, on a page that keeps
 * painting, waited seconds for it.
 */
export function createPageExportCanvas(width: number, height: number): ExportCanvas {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return {
    context: canvas.getContext('2d', { alpha: false }),
    encodePng: async () => {
      const bytes = pngBytesOfDataUrl(canvas.toDataURL('image/png'));
      return bytes ? new Blob([bytes], { type: 'image/png' }) : null;
    },
  };
}
