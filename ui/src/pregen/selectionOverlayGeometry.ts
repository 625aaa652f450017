/**
 * Where the area overlay draws over the map canvas, in CSS pixels: the shape covering the
 * selected chunks whole, a mark on each handle chunk and the count label beside the first mark,
 * kept on the canvas.
 */
import {
  type ChunkCoordinate,
  type ChunkSelection,
  chunkToCenterQuart,
  chunkToMinQuart,
  countChunkSelection,
  formatChunkCount,
  normalizeChunkSelection,
  quartToCanvasPoint,
  type SelectionCanvasSize,
  type SelectionMapView,
} from './chunkSelection';
import { selectionHandles } from './selectionDrag';

export type OverlayShape =
  | { kind: 'circle'; cx: number; cy: number; r: number }
  | { kind: 'box'; x: number; y: number; width: number; height: number };

export interface OverlayLabel {
  x: number;
  y: number;
  width: number;
  height: number;
  text: string;
  textX: number;
  textY: number;
}

export interface SelectionOverlayGeometry {
  shape: OverlayShape;
  marks: { x: number; y: number; r: number }[];
  label: OverlayLabel;
}

export const OVERLAY_MARK_RADIUS = 5;
export const OVERLAY_LABEL_WIDTH = 132;
export const OVERLAY_LABEL_HEIGHT = 24;

function clamp(value: number, low: number, high: number): number {
  return Math.min(Math.max(value, low), high);
}

/** Handle marks in drawing order: the middle first, then the corners or the radius handle. */
function markChunks(area: ChunkSelection): ChunkCoordinate[] {
  const handles = selectionHandles(area);
  const move = handles.find((h) => h.handle === 'move')!;
  return [move.chunk, ...handles.filter((h) => h.handle !== 'move').map((h) => h.chunk)];
}

/** Nothing to draw without a selection. */
export function selectionOverlayGeometry(
  selection: ChunkSelection | null,
  view: SelectionMapView,
  size: SelectionCanvasSize,
): SelectionOverlayGeometry | undefined {
  if (selection === null) return undefined;
  const area = normalizeChunkSelection(selection);
  const toCanvas = (qx: number, qz: number) => quartToCanvasPoint(view, size, qx, qz);
  let shape: OverlayShape;
  if (area.kind === 'circle') {
    const centre = toCanvas(chunkToCenterQuart(area.center.x), chunkToCenterQuart(area.center.z));
    shape = { kind: 'circle', cx: centre.x, cy: centre.y, r: ((area.radiusChunks + 0.5) * 4) / view.quartPerPixel };
  } else {
    const from = area.kind === 'rectangle' ? area.from : { x: area.center.x - area.radiusChunks, z: area.center.z - area.radiusChunks };
    const to = area.kind === 'rectangle' ? area.to : { x: area.center.x + area.radiusChunks, z: area.center.z + area.radiusChunks };
    const a = toCanvas(chunkToMinQuart(from.x), chunkToMinQuart(from.z));
    const b = toCanvas(chunkToMinQuart(to.x + 1), chunkToMinQuart(to.z + 1));
    shape = { kind: 'box', x: a.x, y: a.y, width: b.x - a.x, height: b.y - a.y };
  }
  const marks = markChunks(area).map((chunk) => ({
    ...toCanvas(chunkToCenterQuart(chunk.x), chunkToCenterQuart(chunk.z)),
    r: OVERLAY_MARK_RADIUS,
  }));
  const first = marks[0]!;
  const x = clamp(first.x, 8, size.width - 140);
  const y = clamp(first.y - 14, 24, size.height - 12);
  return {
    shape,
    marks,
    label: {
      x,
      y,
      width: OVERLAY_LABEL_WIDTH,
      height: OVERLAY_LABEL_HEIGHT,
      text: `${formatChunkCount(countChunkSelection(area))} chunks`,
      textX: x + 8,
      textY: y + 16,
    },
  };
}
