/**
 * How a drag on the map shapes the area: a drag from outside draws a new one, a drag from a
 * handle resizes it, a drag from inside moves it. All in whole chunks.
 */
import type { SelectionHandle } from '../map/pregenSelectionInput';
import { CHUNK_COORDINATE_MESSAGE, type ChunkCoordinate, type ChunkSelection, normalizeChunkSelection } from './chunkSelection';
import type { PregenSelectionShape } from './selectionDraft';

function requireChunk(chunk: ChunkCoordinate): void {
  if (!Number.isInteger(chunk.x) || !Number.isInteger(chunk.z)) throw new Error(CHUNK_COORDINATE_MESSAGE);
}

/** The smallest whole radius whose circle reaches the offset. */
function reachingRadius(dx: number, dz: number): number {
  return Math.ceil(Math.sqrt(dx * dx + dz * dz));
}

/** A new area from the press chunk to the current one; Shift squares a rectangle (circles ignore it). */
export function deriveSelectionFromDrag(
  shape: PregenSelectionShape,
  anchor: ChunkCoordinate,
  current: ChunkCoordinate,
  constrainSquare: boolean,
): ChunkSelection {
  requireChunk(anchor);
  requireChunk(current);
  const dx = current.x - anchor.x;
  const dz = current.z - anchor.z;
  if (shape === 'circle') return { kind: 'circle', center: { ...anchor }, radiusChunks: reachingRadius(dx, dz) };
  if (shape === 'rectangle' && !constrainSquare) {
    return normalizeChunkSelection({ kind: 'rectangle', from: { ...anchor }, to: { ...current } });
  }
  return { kind: 'square', center: { ...anchor }, radiusChunks: Math.max(Math.abs(dx), Math.abs(dz)) };
}

export interface SelectionHandlePoint {
  handle: SelectionHandle;
  chunk: ChunkCoordinate;
}

/** Half-way between two chunks, halves rounded upward (towards positive infinity). */
function middle(a: number, b: number): number {
  return Math.floor((a + b) / 2 + 0.5);
}

/** The handles in hit-test order. */
export function selectionHandles(selection: ChunkSelection): SelectionHandlePoint[] {
  const area = normalizeChunkSelection(selection);
  if (area.kind === 'rectangle') {
    const { from, to } = area;
    return [
      { handle: 'north-west', chunk: { x: from.x, z: from.z } },
      { handle: 'north-east', chunk: { x: to.x, z: from.z } },
      { handle: 'south-west', chunk: { x: from.x, z: to.z } },
      { handle: 'south-east', chunk: { x: to.x, z: to.z } },
      { handle: 'move', chunk: { x: middle(from.x, to.x), z: middle(from.z, to.z) } },
    ];
  }
  const { center, radiusChunks: r } = area;
  if (area.kind === 'circle') {
    return [
      { handle: 'radius', chunk: { x: center.x + r, z: center.z } },
      { handle: 'move', chunk: { ...center } },
    ];
  }
  return [
    { handle: 'north-west', chunk: { x: center.x - r, z: center.z - r } },
    { handle: 'north-east', chunk: { x: center.x + r, z: center.z - r } },
    { handle: 'south-west', chunk: { x: center.x - r, z: center.z + r } },
    { handle: 'south-east', chunk: { x: center.x + r, z: center.z + r } },
    { handle: 'move', chunk: { ...center } },
  ];
}

function insideSelection(area: ChunkSelection, chunk: ChunkCoordinate): boolean {
  if (area.kind === 'rectangle') {
    return chunk.x >= area.from.x && chunk.x <= area.to.x && chunk.z >= area.from.z && chunk.z <= area.to.z;
  }
  const dx = chunk.x - area.center.x;
  const dz = chunk.z - area.center.z;
  const r = area.radiusChunks;
  if (area.kind === 'square') return Math.abs(dx) <= r && Math.abs(dz) <= r;
  return dx * dx + dz * dz <= r * r;
}

/** A handle within the tolerance wins; any other press inside moves; outside is none. */
export function hitTestSelection(selection: ChunkSelection, chunk: ChunkCoordinate, tolerance = 1): SelectionHandle | undefined {
  for (const { handle, chunk: at } of selectionHandles(selection)) {
    if (Math.abs(at.x - chunk.x) <= tolerance && Math.abs(at.z - chunk.z) <= tolerance) return handle;
  }
  return insideSelection(normalizeChunkSelection(selection), chunk) ? 'move' : undefined;
}

/** The selection the drag began with, moved or resized by the drag from anchor to current. */
export function resizeOrMoveSelection(
  selection: ChunkSelection,
  handle: SelectionHandle,
  anchor: ChunkCoordinate,
  current: ChunkCoordinate,
): ChunkSelection {
  requireChunk(anchor);
  requireChunk(current);
  const area = normalizeChunkSelection(selection);
  if (handle === 'move') {
    const dx = current.x - anchor.x;
    const dz = current.z - anchor.z;
    if (area.kind === 'rectangle') {
      return {
        kind: 'rectangle',
        from: { x: area.from.x + dx, z: area.from.z + dz },
        to: { x: area.to.x + dx, z: area.to.z + dz },
      };
    }
    return { kind: area.kind, center: { x: area.center.x + dx, z: area.center.z + dz }, radiusChunks: area.radiusChunks };
  }
  if (area.kind !== 'rectangle') {
    const dx = current.x - area.center.x;
    const dz = current.z - area.center.z;
    // A square keeps its centre whichever corner is held.
    const radius = area.kind === 'circle' ? reachingRadius(dx, dz) : Math.max(Math.abs(dx), Math.abs(dz));
    return { ...area, radiusChunks: radius };
  }
  const from = { ...area.from };
  const to = { ...area.to };
  if (handle.startsWith('north')) from.z = current.z;
  if (handle.startsWith('south')) to.z = current.z;
  if (handle.endsWith('west')) from.x = current.x;
  if (handle.endsWith('east')) to.x = current.x;
  return normalizeChunkSelection({ kind: 'rectangle', from, to });
}
