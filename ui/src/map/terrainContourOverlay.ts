/**
 * Contour lines over the painted tiles: a segment on the edge between two neighbouring interior
 * cells of one tile whose surfaces lie in different bands of the contour step. Lines never
 * cross a tile's border. The paint strokes them grouped by alpha, one path per alpha text.
 */
import type { TileResult, ViewportQuartBounds } from '../render/renderSession';
import { sampleIndex, tileBoundsFromKey, tileGridGeometry } from './tileGeometry';
import type { CanvasViewportSize } from './viewport';

export const DEFAULT_CONTOUR_STEP = 12;

export interface ContourSegment {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  alpha: number;
}

export interface TerrainContourInput {
  tiles: readonly TileResult[];
  viewport: ViewportQuartBounds;
  canvasSize: CanvasViewportSize;
  contourStep?: number;
}

export function createTerrainContourOverlayDraws(input: TerrainContourInput): ContourSegment[] {
  const step = input.contourStep ?? DEFAULT_CONTOUR_STEP;
  const { viewport: view, canvasSize: size } = input;
  const scaleX = size.width / (view.maxX - view.minX);
  const scaleZ = size.height / (view.maxZ - view.minZ);
  const segments: ContourSegment[] = [];
  if (!(step > 0) || !Number.isFinite(scaleX) || !Number.isFinite(scaleZ)) return segments;
  const alphaOf = (a: number, b: number) => Math.min(0.5, 0.16 + Math.abs(a - b) / (step * 5));
  const crosses = (a: number, b: number) => Number.isFinite(b) && Math.floor(a / step) !== Math.floor(b / step);

  for (const tile of input.tiles) {
    const bounds = tileBoundsFromKey(tile);
    const geometry = tileGridGeometry(tile.surface.length);
    if (!bounds || !geometry) continue;
    // A tile wholly outside the canvas draws nothing.
    if (bounds.maxX <= view.minX || bounds.minX >= view.maxX || bounds.maxZ <= view.minZ || bounds.minZ >= view.maxZ) continue;
    const cells = Math.min(geometry.interior, bounds.tileSize);
    const cell = bounds.stepQuart;
    const surface = tile.surface;
    for (let x = 0; x < cells; x++) {
      const left = (bounds.minX + x * cell - view.minX) * scaleX;
      const right = (bounds.minX + (x + 1) * cell - view.minX) * scaleX;
      for (let z = 0; z < cells; z++) {
        const s = surface[sampleIndex(geometry, x, z)]!;
        if (!Number.isFinite(s)) continue;
        const top = (bounds.minZ + z * cell - view.minZ) * scaleZ;
        const bottom = (bounds.minZ + (z + 1) * cell - view.minZ) * scaleZ;
        if (x + 1 < cells) {
          const r = surface[sampleIndex(geometry, x + 1, z)]!;
          if (crosses(s, r)) segments.push({ x1: right, y1: top, x2: right, y2: bottom, alpha: alphaOf(s, r) });
        }
        if (z + 1 < cells) {
          const d = surface[sampleIndex(geometry, x, z + 1)]!;
          if (crosses(s, d)) segments.push({ x1: left, y1: bottom, x2: right, y2: bottom, alpha: alphaOf(s, d) });
        }
      }
    }
  }
  return segments;
}

export type ContourPaintContext = Pick<
  CanvasRenderingContext2D,
  'save' | 'restore' | 'beginPath' | 'moveTo' | 'lineTo' | 'stroke' | 'strokeStyle' | 'lineWidth'
>;

export function contourStrokeStyle(alpha: number): string {
  return `rgba(255, 242, 183, ${alpha.toFixed(3)})`;
}

/** Strokes the segments 1 pixel wide, half a pixel in, one path per alpha text. */
export function paintContourSegments(ctx: ContourPaintContext, segments: readonly ContourSegment[]): void {
  if (segments.length === 0) return;
  const groups = new Map<string, ContourSegment[]>();
  for (const segment of segments) {
    const style = contourStrokeStyle(segment.alpha);
    const group = groups.get(style);
    if (group) group.push(segment);
    else groups.set(style, [segment]);
  }
  ctx.save();
  ctx.lineWidth = 1;
  for (const [style, group] of groups) {
    ctx.strokeStyle = style;
    ctx.beginPath();
    for (const s of group) {
      ctx.moveTo(s.x1 + 0.5, s.y1 + 0.5);
      ctx.lineTo(s.x2 + 0.5, s.y2 + 0.5);
    }
    ctx.stroke();
  }
  ctx.restore();
}
