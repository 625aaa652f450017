/**
 * The world-origin marker: where X 0 / Z 0 lies in the 2D view, drawn on the structure overlay
 * canvas. While the comparison shows its baseline, the marker stays on the current side.
 */
import type { ViewportQuartBounds } from '../render/renderSession';
import type { CanvasViewportSize } from './viewport';

export interface WorldOriginMarkerInput {
  canvasSize: CanvasViewportSize;
  viewport: ViewportQuartBounds;
  view: '2d' | '3d';
  /** The split in percent of the width while the comparison's baseline is visible. */
  compareSplitPercent?: number;
}

export function worldOriginMarkerPosition(input: WorldOriginMarkerInput): { x: number; y: number } | undefined {
  const { viewport: v, canvasSize: size } = input;
  if (input.view !== '2d') return undefined;
  if (!(v.minX <= 0 && 0 <= v.maxX && v.minZ <= 0 && 0 <= v.maxZ)) return undefined;
  const x = ((0 - v.minX) / Math.max(1, v.maxX - v.minX)) * size.width;
  const y = ((0 - v.minZ) / Math.max(1, v.maxZ - v.minZ)) * size.height;
  if (input.compareSplitPercent !== undefined && !(x < (size.width * input.compareSplitPercent) / 100)) return undefined;
  return { x, y };
}

export type OriginPaintContext = Pick<
  CanvasRenderingContext2D,
  | 'save'
  | 'restore'
  | 'beginPath'
  | 'arc'
  | 'fill'
  | 'stroke'
  | 'moveTo'
  | 'lineTo'
  | 'fillText'
  | 'fillStyle'
  | 'strokeStyle'
  | 'lineWidth'
  | 'shadowColor'
  | 'shadowBlur'
  | 'font'
  | 'textAlign'
  | 'textBaseline'
>;

export function paintWorldOriginMarker(ctx: OriginPaintContext, input: WorldOriginMarkerInput): boolean {
  const at = worldOriginMarkerPosition(input);
  if (!at) return false;
  const { x, y } = at;
  ctx.save();
  ctx.shadowColor = 'rgba(0, 0, 0, 0.8)';
  ctx.shadowBlur = 7;
  ctx.beginPath();
  ctx.arc(x, y, 9, 0, Math.PI * 2);
  ctx.fillStyle = 'rgba(7, 18, 22, 0.94)';
  ctx.fill();
  ctx.strokeStyle = '#72f2df';
  ctx.lineWidth = 2;
  ctx.stroke();
  ctx.shadowBlur = 0;
  ctx.shadowColor = 'transparent';
  ctx.beginPath();
  ctx.moveTo(x - 5, y);
  ctx.lineTo(x + 5, y);
  ctx.moveTo(x, y - 5);
  ctx.lineTo(x, y + 5);
  ctx.stroke();
  ctx.fillStyle = '#dffdfa';
  ctx.font = '800 9px system-ui, sans-serif';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText('WORLD ORIGIN', x, y + 22);
  ctx.restore();
  return true;
}
