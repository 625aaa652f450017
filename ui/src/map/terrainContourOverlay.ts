/**
 * Contour lines over the painted tiles: a segment on the edge between two neighbouring interior
 * cells of one tile whose surfaces lie in different bands of the contour step. Lines never
 * cross a tile's border. The paint strokes them grouped by alpha, one path per alpha text.
 */
import type { TileResult, ViewportQuartBounds } from '../render/renderSession';
import { tileBoundsFromKey, tileGridGeometry } from './tileGeometry';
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
  const fade = step * 5;

  for (const tile of input.tiles) {
    const bounds = tileBoundsFromKey(tile);
    const geometry = tileGridGeometry(tile.surface.length);
    if (!bounds || !geometry) continue;
    const cells = Math.min(geometry.interior, bounds.tileSize);
    const cell = bounds.stepQuart;
    // Only the cells over the canvas draw anything.
    const firstX = Math.max(0, Math.floor((view.minX - bounds.minX) / cell) - 1);
    const lastX = Math.min(cells - 1, Math.ceil((view.maxX - bounds.minX) / cell));
    const firstZ = Math.max(0, Math.floor((view.minZ - bounds.minZ) / cell) - 1);
    const lastZ = Math.min(cells - 1, Math.ceil((view.maxZ - bounds.minZ) / cell));
    const { stride, halo } = geometry;
    const surface = tile.surface;
    for (let x = firstX; x <= lastX; x++) {
      const left = (bounds.minX + x * cell - view.minX) * scaleX;
      const right = (bounds.minX + (x + 1) * cell - view.minX) * scaleX;
      const column = (x + halo) * stride + halo;
      for (let z = firstZ; z <= lastZ; z++) {
        const s = surface[column + z]!;
        if (!Number.isFinite(s)) continue;
        const band = Math.floor(s / step);
        const top = (bounds.minZ + z * cell - view.minZ) * scaleZ;
        const bottom = (bounds.minZ + (z + 1) * cell - view.minZ) * scaleZ;
        if (x + 1 < cells) {
          const r = surface[column + stride + z]!;
          if (Number.isFinite(r) && Math.floor(r / step) !== band) {
            segments.push({ x1: right, y1: top, x2: right, y2: bottom, alpha: Math.min(0.5, 0.16 + Math.abs(s - r) / fade) });
          }
        }
        if (z + 1 < cells) {
          const d = surface[column + z + 1]!;
          if (Number.isFinite(d) && Math.floor(d / step) !== band) {
            segments.push({ x1: left, y1: bottom, x2: right, y2: bottom, alpha: Math.min(0.5, 0.16 + Math.abs(s - d) / fade) });
          }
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
