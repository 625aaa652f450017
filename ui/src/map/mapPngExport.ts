/**
 * Map PNG export, page half: the export size for the live render level and a multiplier, the
 * safety limits, the readiness test, the file name, and the repaint of the visible tiles at that
 * size (no hover readout, HUD or overlay other than relief shadows and contours). The image is
 * painted one band of rows at a time into a canvas of one band, whose rows go to the PNG encoder
 * while the next band is painted; a tile's raster lives while bands cross it. The work runs in
 * slices with the page's turn between them, reports its progress and stops at a cancel. The map
 * component supplies the ports: its caches, its view, a canvas maker and the encoder.
 */
import type { LiveRenderQuality } from '../render/renderQuality';
import type { TileJob, TileResult, ViewportQuartBounds } from '../render/renderSession';
import { type ScreenRect, sortTilesForPaint, tileScreenRect } from './tileGeometry';
import { MAP_BACKGROUND, type PaintContext, type RasterTarget } from './tileMapPainter';
import { shadowFillStyle } from './viewportShadowOverlay';
import { type BaselineNoteInput, paintBaselineNote } from './exportBaselineNote';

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
  Pick<
    CanvasRenderingContext2D,
    | 'translate'
    | 'globalAlpha'
    | 'strokeStyle'
    | 'lineWidth'
    | 'moveTo'
    | 'lineTo'
    | 'stroke'
    | 'font'
    | 'textAlign'
    | 'textBaseline'
    | 'fillText'
    | 'measureText'
  >;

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

type Raster = RasterTarget['canvas'];

/** A tile where the export draws it, and the side of its raster. */
export interface ExportTilePlacement {
  tile: TileResult;
  rect: ScreenRect;
  side: number;
}

/**
 * One tile set as the export paints it, coarse under fine, then its shadow and contour overlays:
 * shifted right by `offsetX`, clipped to the columns from `clipLeft` on (all of them when none)
 * and `clipRight`, at `alpha`.
 */
export interface ExportLayer {
  tiles: readonly ExportTilePlacement[];
  shadows: readonly ExportShadowDraw[];
  contours: readonly ExportContourDraw[];
  offsetX: number;
  clip?: { left: number; right: number };
  alpha: number;
}

/** A band of the image: its first row and its row count. */
export interface ExportBand {
  top: number;
  rows: number;
}

/** True when the vertical span from `y` down `height` rows reaches into the band. */
function crossesBand(y: number, height: number, band: ExportBand): boolean {
  return y < band.top + band.rows && y + height > band.top;
}

/**
 * Paints one band of the image into a canvas of the band's height: the background, each layer's
 * tiles and overlays that reach into it, then the note over a baseline side without a picture.
 * `raster` gives each tile's raster (none: the tile is left out).
 */
export function paintExportBand(
  ctx: ExportPaintContext,
  width: number,
  band: ExportBand,
  layers: readonly ExportLayer[],
  raster: (placement: ExportTilePlacement) => Raster | undefined,
  note?: BaselineNoteInput,
): void {
  ctx.fillStyle = MAP_BACKGROUND;
  ctx.fillRect(0, 0, width, band.rows);
  for (const layer of layers) {
    ctx.save();
    if (layer.clip) {
      ctx.beginPath();
      ctx.rect(layer.clip.left, 0, layer.clip.right - layer.clip.left, band.rows);
      ctx.clip();
    }
    ctx.globalAlpha = layer.alpha;
    ctx.translate(layer.offsetX, -band.top);
    ctx.imageSmoothingEnabled = false;
    for (const placement of layer.tiles) {
      const { rect } = placement;
      if (!crossesBand(rect.y, rect.height, band)) continue;
      const image = raster(placement);
      if (image) ctx.drawImage(image, rect.x, rect.y, rect.width, rect.height);
    }
    for (const shadow of layer.shadows) {
      if (!crossesBand(shadow.y, shadow.height, band)) continue;
      ctx.fillStyle = shadowFillStyle(shadow.alpha);
      ctx.fillRect(shadow.x, shadow.y, shadow.width, shadow.height);
    }
    ctx.lineWidth = 1;
    for (const line of layer.contours) {
      if (!crossesBand(Math.min(line.y1, line.y2) - 1, Math.abs(line.y2 - line.y1) + 3, band)) continue;
      ctx.strokeStyle = `rgba(255, 242, 183, ${line.alpha})`;
      ctx.beginPath();
      ctx.moveTo(line.x1 + 0.5, line.y1 + 0.5);
      ctx.lineTo(line.x2 + 0.5, line.y2 + 0.5);
      ctx.stroke();
    }
    ctx.restore();
  }
  if (note) {
    ctx.save();
    ctx.translate(0, -band.top);
    paintBaselineNote(ctx, note);
    ctx.restore();
  }
}

/** Where the tiles of a set land in an image of `size`, coarse first; a tile that lands outside it is left out. */
export function placeExportTiles(
  tiles: readonly TileResult[],
  viewport: ViewportQuartBounds,
  size: { width: number; height: number },
  visible: { left: number; right: number; offsetX: number },
): ExportTilePlacement[] {
  const placements: ExportTilePlacement[] = [];
  for (const tile of sortTilesForPaint(tiles)) {
    const rect = tileScreenRect(tile, viewport, size);
    if (!rect) continue;
    const left = rect.x + visible.offsetX;
    if (left >= visible.right || left + rect.width <= visible.left || rect.y >= size.height || rect.y + rect.height <= 0) continue;
    const side = Math.min(PNG_EXPORT_MAX_TILE_RASTER, Math.max(1, Math.ceil(Math.max(rect.width, rect.height))));
    placements.push({ tile, rect, side });
  }
  return placements;
}

// ---- the export ------------------------------------------------------------------------------

/** The canvas one band of the image is painted into. */
export interface ExportCanvas {
  context: ExportPaintContext | null;
  /** The first `rows` rows of RGBA pixels. */
  readRows(rows: number): Uint8ClampedArray<ArrayBuffer>;
}

/** The encoded image, and its base64 text where the encoder made it beside the image. */
export interface EncodedMapPng {
  png: Blob;
  base64?: Blob;
}

/** Where the export's rows go to become a PNG. */
export interface PngRowSink {
  /** Takes the next rows; resolves once it can take more. The rows' buffer is its own from now on. */
  addRows(rgba: Uint8ClampedArray<ArrayBuffer>, rows: number): Promise<void>;
  /** The PNG once every row is in. */
  finish(): Promise<EncodedMapPng>;
  /** Stops the encoding; nothing more is written. */
  abort(): void;
}

export interface CompareExportPorts {
  mode: 'mirror' | 'wipe';
  /** The wipe split in percent (0..100). */
  wipeSplitPercent: number;
  /** The current view's jobs for the baseline revision, layer "compare". */
  baselineJobs(): readonly TileJob[];
  baselineTile(job: TileJob): TileResult | undefined;
  /** Why the baseline side has no picture, as the map says it over that side; none while it has one. */
  baselineNote?: string;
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
  /** Rasterises one tile at the given side length; none when the tile cannot be painted. */
  rasterize(tile: TileResult, side: number): Raster | undefined;
  /** The viewport shadow and contour draws of a tile set for the export size (while those overlays are on). */
  overlays?(tiles: readonly TileResult[], size: { width: number; height: number }): ExportOverlayDraws | undefined;
  createCanvas(width: number, height: number): ExportCanvas;
  createPngSink(width: number, height: number): PngRowSink;
  /** The session's dimension and seed. */
  world(): { dimension: string; seed: string };
}

export interface MapPngExportResult {
  blob: Blob;
  /** The image's base64 text, made off the page's thread for the desktop save. */
  base64?: Blob;
  fileName: string;
  width: number;
  height: number;
  quality: LiveRenderQuality;
  scale: PngExportScale;
}

/** How far an export is, in slices of its work: tile rasters, and bands painted and handed to the encoder. */
export interface MapPngExportProgress {
  done: number;
  total: number;
}

export interface MapPngExportControl {
  /** Stops the export between two slices; it then fails with `MapPngExportCancelled` and gives no image. */
  signal?: AbortSignal;
  onProgress?(progress: MapPngExportProgress): void;
  /** The page's turn between two slices (default: the next task, after anything already waiting). */
  pause?(): Promise<void>;
}

export const MAP_PNG_EXPORT_CANCELLED = 'PNG export cancelled; nothing was saved.';

export class MapPngExportCancelled extends Error {
  constructor() {
    super(MAP_PNG_EXPORT_CANCELLED);
    this.name = 'MapPngExportCancelled';
  }
}

/** Resolves in a task of its own: input, timers and frames that are due run first. */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** The promise's outcome, or `MapPngExportCancelled` as soon as the signal aborts. */
function untilCancelled<T>(work: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (!signal) return work;
  if (signal.aborted) return Promise.reject(new MapPngExportCancelled());
  return new Promise<T>((resolve, reject) => {
    const cancel = () => reject(new MapPngExportCancelled());
    signal.addEventListener('abort', cancel, { once: true });
    work.then(
      (value) => (signal.removeEventListener('abort', cancel), resolve(value)),
      (error) => (signal.removeEventListener('abort', cancel), reject(error)),
    );
  });
}

/** The bytes of RGBA rows painted and handed to the encoder at a time. */
export const EXPORT_BAND_BYTES = 4 << 20;

/** Rows of a band for an image of this width. */
export function exportBandRows(width: number): number {
  return Math.max(1, Math.floor(EXPORT_BAND_BYTES / (width * 4)));
}

function tilesOf(jobs: readonly TileJob[], find: (job: TileJob) => TileResult | undefined, missing: string): TileResult[] {
  return jobs.map((job) => {
    const tile = find(job);
    if (!tile) throw new Error(missing);
    return tile;
  });
}

/** The current tiles (the left half in mirror mode), then the comparison's side with its note. */
function exportLayers(
  ports: MapPngExportPorts,
  size: { width: number; height: number },
  tiles: readonly TileResult[],
  baseline: readonly TileResult[],
): { layers: ExportLayer[]; note?: BaselineNoteInput } {
  const compare = ports.compare;
  const viewport = ports.viewport();
  const layer = (set: readonly TileResult[], offsetX: number, clip: { left: number; right: number }, alpha: number): ExportLayer => {
    const overlays = ports.overlays?.(set, size);
    return {
      tiles: placeExportTiles(set, viewport, size, { ...clip, offsetX }),
      shadows: overlays?.shadows ?? [],
      contours: overlays?.contours ?? [],
      offsetX,
      clip,
      alpha,
    };
  };
  const mirror = compare?.mode === 'mirror';
  const current = layer(tiles, 0, { left: 0, right: mirror ? size.width / 2 : size.width }, 1);
  if (!compare) return { layers: [current] };
  const split = mirror ? 0.5 : Math.min(100, Math.max(0, compare.wipeSplitPercent)) / 100;
  const left = size.width * split;
  // Mirror: the right half shows the baseline of the same world area as the left half.
  const side = layer(baseline, mirror ? size.width / 2 : 0, { left, right: size.width }, EXPORT_BASELINE_OPACITY);
  const text = compare.baselineNote;
  const note = text
    ? { left, width: size.width - left, height: size.height, pixelsPerCss: size.width / ports.cssSize().width, text }
    : undefined;
  return { layers: [current, side], note };
}

/** One slice of the export's work, short enough that the page answers between two of them. */
type ExportStep = () => void | Promise<void>;

/**
 * The export's slices: for each band, the rasters of the tiles that first reach into it, one
 * tile a slice, then the band painted and handed to the encoder. A raster is dropped after the
 * last band it reaches into.
 */
function exportSteps(
  ports: MapPngExportPorts,
  size: { width: number; height: number },
  plan: { layers: ExportLayer[]; note?: BaselineNoteInput },
  ctx: ExportPaintContext,
  canvas: ExportCanvas,
  sink: PngRowSink,
): ExportStep[] {
  const bandRows = exportBandRows(size.width);
  const bands = Math.ceil(size.height / bandRows);
  const bandOf = (y: number) => Math.min(bands - 1, Math.max(0, Math.floor(y / bandRows)));
  const starting: ExportTilePlacement[][] = Array.from({ length: bands }, () => []);
  const ending: ExportTilePlacement[][] = Array.from({ length: bands }, () => []);
  for (const layer of plan.layers) {
    for (const placement of layer.tiles) {
      starting[bandOf(placement.rect.y)]!.push(placement);
      ending[bandOf(Math.ceil(placement.rect.y + placement.rect.height) - 1)]!.push(placement);
    }
  }
  const rasters = new Map<ExportTilePlacement, Raster | undefined>();
  const steps: ExportStep[] = [];
  for (let b = 0; b < bands; b++) {
    for (const placement of starting[b]!) steps.push(() => void rasters.set(placement, ports.rasterize(placement.tile, placement.side)));
    const band = { top: b * bandRows, rows: Math.min(bandRows, size.height - b * bandRows) };
    steps.push(() => {
      paintExportBand(ctx, size.width, band, plan.layers, (placement) => rasters.get(placement), plan.note);
      for (const placement of ending[b]!) rasters.delete(placement);
      return sink.addRows(canvas.readRows(band.rows), band.rows);
    });
  }
  return steps;
}

export async function exportVisibleMapPng(
  ports: MapPngExportPorts,
  scale: PngExportScale,
  control: MapPngExportControl = {},
): Promise<MapPngExportResult> {
  const { signal, onProgress } = control;
  const pause = control.pause ?? nextTask;
  const compare = ports.compare;
  assertPngExportReady(ports.readiness());
  const level = ports.level();
  const size = resolvePngExportDimensions(ports.cssSize(), level, scale);
  const tiles = tilesOf(ports.targetJobs(level), (job) => ports.tile(job), 'PNG export is waiting for the visible map to finish rendering.');
  const baseline = compare
    ? tilesOf(compare.baselineJobs(), (job) => compare.baselineTile(job), 'PNG export is waiting for the Compare baseline to finish rendering.')
    : [];
  assertPngExportDimensionsSafe(size);
  const world = ports.world();
  const plan = exportLayers(ports, size, tiles, baseline);
  await untilCancelled(pause(), signal);
  const canvas = ports.createCanvas(size.width, exportBandRows(size.width));
  const ctx = canvas.context;
  if (!ctx) throw new Error('PNG export canvas is unavailable.');
  const sink = ports.createPngSink(size.width, size.height);
  try {
    const steps = exportSteps(ports, size, plan, ctx, canvas, sink);
    for (let i = 0; i < steps.length; i++) {
      await untilCancelled(Promise.resolve(steps[i]!()), signal);
      onProgress?.({ done: i + 1, total: steps.length });
      await untilCancelled(pause(), signal);
    }
    const encoded = await untilCancelled(sink.finish(), signal);
    return { blob: encoded.png, base64: encoded.base64, fileName: createMapPngFileName(world.dimension, world.seed), width: size.width, height: size.height, quality: level, scale };
  } catch (error) {
    sink.abort();
    throw error;
  }
}

/** A document canvas of one band of the export, read back for the encoder. */
export function createPageExportCanvas(width: number, height: number): ExportCanvas {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d', { alpha: false, willReadFrequently: true });
  return { context, readRows: (rows) => context!.getImageData(0, 0, width, rows).data };
}
