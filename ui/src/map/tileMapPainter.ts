/**
 * Painting cached tiles onto the map canvas. Each tile is rasterised once into a small square
 * canvas (the relief renderer's picture scaled in with smoothing, or the cell painter's
 * rectangles for cave views and as fallback) and kept in the raster cache; a paint draws the
 * cached rasters onto the tiles' screen rectangles, coarse under fine. New rasters start only
 * within the paint's 12 ms budget and never while the user drags or zooms; what is left is
 * reported as deferred so the caller paints again next frame.
 *
 * The canvas operations go through the small interfaces below, so tests drive them with fakes.
 */
import type { CaveViewMode } from '../render/previewStackPayload';
import type { TileResult, ViewportQuartBounds } from '../render/renderSession';
import type { PreviewStackLevel } from '../render/stackLevel';
import type { SurfaceRenderStyle } from '../render/surfaceStyles';
import { createBiomeCellDraws } from './biomeCellPainter';
import { NO_SHADOW_NEIGHBOURS, type ShadowNeighbours } from './shadowNeighbours';
import { snapScreenRectToDevicePixels, sortTilesForPaint, tileBoundsFromKey, tileScreenRect, tilesHiddenUnderFiner } from './tileGeometry';
import { shouldStartTileRaster, type TileRasterCache, tileRasterKey } from './tileRasterCache';
import { renderTileSurfacePicture } from './tileSurfacePicture';
import type { CanvasViewportSize } from './viewport';

export type PaintContext = Pick<
  CanvasRenderingContext2D,
  'fillStyle' | 'fillRect' | 'drawImage' | 'save' | 'restore' | 'beginPath' | 'rect' | 'clip' | 'imageSmoothingEnabled'
>;

export interface RasterTarget {
  canvas: CanvasImageSource & { width: number; height: number };
  context: (PaintContext & Partial<Pick<CanvasRenderingContext2D, 'putImageData'>>) | null;
}

/** Makes square raster canvases; an offscreen canvas where the page offers one, else a document canvas. */
export type RasterCanvasFactory = (width: number, height: number) => RasterTarget;

export const MAP_BACKGROUND = '#12181d';
export const RASTER_BUDGET_MS = 12;

export function createPageRasterCanvas(width: number, height: number): RasterTarget {
  if (typeof OffscreenCanvas !== 'undefined') {
    const canvas = new OffscreenCanvas(width, height);
    return { canvas, context: canvas.getContext('2d') as RasterTarget['context'] };
  }
  if (typeof document !== 'undefined') {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    return { canvas, context: canvas.getContext('2d') };
  }
  throw new Error('No canvas raster target available.');
}

export interface RasterizeTileOptions {
  pixelSize: number;
  colorLookup: (biomeId: string) => string;
  /** The sea and the floor of the tile's stack; the overworld's when absent. */
  stackLevel?: PreviewStackLevel;
  terrainShading: boolean;
  terrainShadows: boolean;
  surfaceContours: boolean;
  caveView?: CaveViewMode;
  clipHeight?: number;
  style: SurfaceRenderStyle;
  /** Cached tiles around this one whose heights its cast shadows reach into. */
  shadowNeighbours?: ShadowNeighbours;
  createCanvas?: RasterCanvasFactory;
  /** Builds image data for the renderer's picture; absent where the page has none. */
  createImageData?: (data: Uint8ClampedArray, width: number, height: number) => ImageData;
}

export interface RasterizedTile {
  raster: RasterTarget['canvas'];
  cellsRasterized: number;
}

function pageImageData(): RasterizeTileOptions['createImageData'] {
  if (typeof ImageData === 'undefined') return undefined;
  // Pixels over a plain buffer are taken as they are; others (a shared buffer) are copied.
  return (data, width, height) =>
    new ImageData(data.buffer instanceof ArrayBuffer ? (data as Uint8ClampedArray<ArrayBuffer>) : new Uint8ClampedArray(data), width, height);
}

/** One scratch canvas per factory, reused while the pictures keep their size: each is copied out at once. */
const scratchCanvases = new WeakMap<RasterCanvasFactory, RasterTarget>();

function scratchCanvas(createCanvas: RasterCanvasFactory, width: number, height: number): RasterTarget {
  const kept = scratchCanvases.get(createCanvas);
  if (kept && kept.canvas.width === width && kept.canvas.height === height) return kept;
  const made = createCanvas(width, height);
  scratchCanvases.set(createCanvas, made);
  return made;
}

export function rasterizeTileToCanvas(tile: TileResult, options: RasterizeTileOptions): RasterizedTile | undefined {
  const bounds = tileBoundsFromKey(tile);
  if (!bounds) return undefined;
  const createCanvas = options.createCanvas ?? createPageRasterCanvas;
  const side = Math.max(1, Math.round(options.pixelSize));
  const target = createCanvas(side, side);
  const ctx = target.context;
  if (!ctx) return undefined;
  const caveView = options.caveView ?? tile.caveView ?? 'off';
  const picture = caveView === 'off' ? renderTileSurfacePicture(tile, { ...options, caveView }) : undefined;
  const createImageData = options.createImageData ?? pageImageData();
  if (picture && createImageData) {
    // At the raster's own size the picture goes straight in: scaling it would copy the same pixels.
    if (picture.width === side && picture.height === side && ctx.putImageData) {
      ctx.putImageData(createImageData(picture.data, picture.width, picture.height), 0, 0);
      return { raster: target.canvas, cellsRasterized: picture.width * picture.height };
    }
    const scratch = scratchCanvas(createCanvas, picture.width, picture.height);
    if (scratch.context?.putImageData) {
      scratch.context.putImageData(createImageData(picture.data, picture.width, picture.height), 0, 0);
      ctx.imageSmoothingEnabled = true;
      ctx.drawImage(scratch.canvas, 0, 0, side, side);
      return { raster: target.canvas, cellsRasterized: picture.width * picture.height };
    }
  }
  const draws = createBiomeCellDraws([tile], bounds, { width: side, height: side }, {
    colorLookup: options.colorLookup,
    stackLevel: options.stackLevel,
    terrainShading: options.terrainShading,
    terrainShadows: options.terrainShadows,
    surfaceContours: options.surfaceContours,
    caveView,
    style: options.style,
  });
  for (const draw of draws) {
    // On whole pixels: cells at fractional edges would be drawn anti-aliased, and the half-covered
    // pixels between them would let the map's background show through as a grid of seams.
    const cell = snapScreenRectToDevicePixels(draw, 1);
    ctx.fillStyle = draw.color;
    ctx.fillRect(cell.x, cell.y, Math.max(1, cell.width), Math.max(1, cell.height));
  }
  return { raster: target.canvas, cellsRasterized: draws.length };
}

/** A raster holding stored pixels; none where the page cannot put image data. */
export function rasterFromPixels(
  pixels: { width: number; height: number; data: Uint8ClampedArray },
  createCanvas: RasterCanvasFactory = createPageRasterCanvas,
  createImageData = pageImageData(),
): RasterTarget['canvas'] | undefined {
  const target = createCanvas(pixels.width, pixels.height);
  if (!target.context?.putImageData || !createImageData) return undefined;
  target.context.putImageData(createImageData(pixels.data, pixels.width, pixels.height), 0, 0);
  return target.canvas;
}

export interface PaintTilesInput {
  ctx: PaintContext;
  canvasSize: CanvasViewportSize;
  viewport: ViewportQuartBounds;
  tiles: readonly TileResult[];
  rasterCache: TileRasterCache<RasterTarget['canvas']>;
  /** Everything of the raster key except the tile's own parts. */
  keyParts: {
    pixelSize: number;
    styleKey: string;
    terrainShading: boolean;
    terrainShadows: boolean;
    surfaceContours: boolean;
    colorRevision: string;
    levelKey: string;
  };
  /** The map's Y level: the clip height of surface tiles. */
  yLevel: number;
  /** The cached neighbours a tile's cast shadows reach into; absent: every tile is shaded alone. */
  shadowNeighbours?: (tile: TileResult) => ShadowNeighbours;
  rasterize: (
    tile: TileResult,
    caveView: CaveViewMode,
    clipHeight: number | undefined,
    neighbours: ShadowNeighbours,
  ) => RasterizedTile | undefined;
  interacting: boolean;
  now: () => number;
  clear?: boolean;
  deadline?: number;
  /** Mirror comparison: draw into the left half only. */
  clipToLeftHalf?: boolean;
  /** Device pixels to a CSS pixel of the context; tile edges are drawn on whole device pixels. */
  pixelRatio?: number;
  /** A stored raster of this key and variant is being read: the tile waits for it instead of being painted anew. */
  rasterComing?: (key: string, variant: string) => boolean;
}

export interface PaintTilesStats {
  paintMs: number;
  rasterHits: number;
  rasterMisses: number;
  rasterizeMs: number;
  cellsRasterized: number;
  drawImages: number;
  /** Tiles left for a later frame because of the budget or the interaction. */
  deferred: number;
}

/** The cave view, clip height and raster key a paint gives the tile. */
export function tileRasterIdentity(
  tile: Pick<TileResult, 'tileKey' | 'sampleKey' | 'caveView'>,
  keyParts: PaintTilesInput['keyParts'],
  yLevel: number,
): { caveView: CaveViewMode; clipHeight: number | undefined; key: string } {
  const caveView = tile.caveView ?? 'off';
  const clipHeight = caveView === 'off' ? yLevel : undefined;
  return { caveView, clipHeight, key: tileRasterKey({ tile, ...keyParts, caveView, clipHeight }) };
}

/** The key a raster is stored under beside its samples: the raster key and the neighbours it was made with. */
export function rasterVariantKey(key: string, neighbours: Pick<ShadowNeighbours, 'signature'>): string {
  return neighbours.signature === '' ? key : `${key}::around:${neighbours.signature}`;
}

export function paintTiles(input: PaintTilesInput): PaintTilesStats {
  const { ctx, canvasSize, viewport } = input;
  const start = input.now();
  const deadline = input.deadline ?? start + RASTER_BUDGET_MS;
  const stats: PaintTilesStats = { paintMs: 0, rasterHits: 0, rasterMisses: 0, rasterizeMs: 0, cellsRasterized: 0, drawImages: 0, deferred: 0 };
  ctx.save();
  try {
    if (input.clear ?? true) {
      ctx.fillStyle = MAP_BACKGROUND;
      ctx.fillRect(0, 0, canvasSize.width, canvasSize.height);
    }
    if (input.clipToLeftHalf) {
      ctx.beginPath();
      ctx.rect(0, 0, canvasSize.width / 2, canvasSize.height);
      ctx.clip();
    }
    ctx.imageSmoothingEnabled = false;
    const hidden = tilesHiddenUnderFiner(input.tiles, viewport);
    for (const tile of sortTilesForPaint(input.tiles)) {
      const exact = tileScreenRect(tile, viewport, canvasSize);
      if (!exact) continue;
      const rect = snapScreenRectToDevicePixels(exact, input.pixelRatio ?? 1);
      const { caveView, clipHeight, key } = tileRasterIdentity(tile, input.keyParts, input.yLevel);
      const neighbours = input.shadowNeighbours?.(tile) ?? NO_SHADOW_NEIGHBOURS;
      let raster = input.rasterCache.get(key);
      if (raster && input.rasterCache.variantOf(key) === neighbours.signature) stats.rasterHits += 1;
      else if (hidden.has(tile)) {
        // Wholly under finer tiles: a raster of it still stands in below them, none is made.
        raster ??= input.rasterCache.standIn(key);
        if (!raster) continue;
      }
      else if (
        input.rasterComing?.(key, neighbours.signature) ||
        !shouldStartTileRaster({ interacting: input.interacting, now: input.now(), deadline })
      ) {
        // A raster made before a neighbour arrived, or at the size of another level of detail (a
        // drag renders at a lower one), stands in until it is made anew.
        stats.deferred += 1;
        raster ??= input.rasterCache.standIn(key);
        if (!raster) continue;
      } else {
        stats.rasterMisses += 1;
        const rasterStart = input.now();
        const made = input.rasterize(tile, caveView, clipHeight, neighbours);
        stats.rasterizeMs += input.now() - rasterStart;
        if (made) {
          stats.cellsRasterized += made.cellsRasterized;
          raster = made.raster;
          input.rasterCache.set(key, raster, neighbours.signature);
        }
        if (!raster) continue;
      }
      ctx.drawImage(raster, rect.x, rect.y, rect.width, rect.height);
      stats.drawImages += 1;
    }
  } finally {
    ctx.restore();
  }
  stats.paintMs = input.now() - start;
  return stats;
}

/** Placeholder picture when no native core answers or a render failed. */
export function paintFallbackGrid(ctx: Pick<PaintContext, 'fillStyle' | 'fillRect'>, size: CanvasViewportSize): void {
  ctx.fillStyle = MAP_BACKGROUND;
  ctx.fillRect(0, 0, size.width, size.height);
  for (let x = 0; x < size.width; x += 16) {
    for (let y = 0; y < size.height; y += 16) {
      ctx.fillStyle = `hsl(${(3 * x + 5 * y) % 360}, 34%, 32%)`;
      ctx.fillRect(x, y, 15, 15);
    }
  }
}

export type MapPaintLayer = 'main' | 'baseline';

/**
 * Layer order of one frame paint (both share one raster budget): while comparing, the two
 * layers take turns painting first so neither starves the other; otherwise the main map alone.
 */
export function framePaintLayerOrder(compareActive: boolean, frameIndex: number): MapPaintLayer[] {
  if (!compareActive) return ['main'];
  return frameIndex % 2 === 0 ? ['main', 'baseline'] : ['baseline', 'main'];
}
