/**
 * Chunk selections as every part of the page draws, lists and counts them: a circle or square
 * around a centre chunk, or a rectangle between two corner chunks, both corners included.
 * The native side refuses resets that touch protected zones; this module only shapes areas.
 */

export interface ChunkCoordinate {
  x: number;
  z: number;
}

export type ChunkSelection =
  | { kind: 'circle' | 'square'; center: ChunkCoordinate; radiusChunks: number }
  | { kind: 'rectangle'; from: ChunkCoordinate; to: ChunkCoordinate };

export const CHUNK_COORDINATES_MESSAGE = 'Chunk coordinates must be finite integers.';
export const CHUNK_RADIUS_INTEGER_MESSAGE = 'Chunk radius must be an integer.';
export const CHUNK_RADIUS_NEGATIVE_MESSAGE = 'Chunk radius must be non-negative.';

// Selections also come from stored documents, so a missing point is refused like a bad one.
function isIntegerPoint(point: ChunkCoordinate | null | undefined): boolean {
  return typeof point === 'object' && point !== null && Number.isInteger(point.x) && Number.isInteger(point.z);
}

/** The message that refuses the selection, or undefined when it is well formed. */
export function validateChunkSelection(selection: ChunkSelection): string | undefined {
  if (typeof selection !== 'object' || selection === null) return CHUNK_COORDINATES_MESSAGE;
  if (selection.kind === 'rectangle') {
    return isIntegerPoint(selection.from) && isIntegerPoint(selection.to) ? undefined : CHUNK_COORDINATES_MESSAGE;
  }
  if (!isIntegerPoint(selection.center)) return CHUNK_COORDINATES_MESSAGE;
  if (!Number.isInteger(selection.radiusChunks)) return CHUNK_RADIUS_INTEGER_MESSAGE;
  if (selection.radiusChunks < 0) return CHUNK_RADIUS_NEGATIVE_MESSAGE;
  return undefined;
}

/**
 * A rectangle runs from its smaller to its larger corner; circles and squares stay as they are.
 * A malformed selection throws its message.
 */
export function normalizeChunkSelection(selection: ChunkSelection): ChunkSelection {
  const refusal = validateChunkSelection(selection);
  if (refusal !== undefined) throw new Error(refusal);
  if (selection.kind === 'rectangle') {
    const { from, to } = selection;
    return {
      kind: 'rectangle',
      from: { x: Math.min(from.x, to.x), z: Math.min(from.z, to.z) },
      to: { x: Math.max(from.x, to.x), z: Math.max(from.z, to.z) },
    };
  }
  return { kind: selection.kind, center: { ...selection.center }, radiusChunks: selection.radiusChunks };
}

/** The border belongs to the circle. */
function insideCircle(dx: number, dz: number, radius: number): boolean {
  return dx * dx + dz * dz <= radius * radius;
}

/** Row by row: z ascending, and x ascending inside each row. */
export function enumerateChunkSelection(selection: ChunkSelection): ChunkCoordinate[] {
  const area = normalizeChunkSelection(selection);
  // Sized up front: a job's list may hold millions of chunks.
  const chunks = new Array<ChunkCoordinate>(countChunkSelection(area));
  let at = 0;
  if (area.kind === 'rectangle') {
    for (let z = area.from.z; z <= area.to.z; z += 1) {
      for (let x = area.from.x; x <= area.to.x; x += 1) chunks[at++] = { x, z };
    }
    return chunks;
  }
  const { center, radiusChunks: radius } = area;
  for (let dz = -radius; dz <= radius; dz += 1) {
    for (let dx = -radius; dx <= radius; dx += 1) {
      if (area.kind === 'square' || insideCircle(dx, dz, radius)) chunks[at++] = { x: center.x + dx, z: center.z + dz };
    }
  }
  return chunks;
}

/** floor(sqrt(value)) for a non-negative integer, exact where floating point rounds. */
function integerSquareRoot(value: number): number {
  let root = Math.floor(Math.sqrt(value));
  while (root * root > value) root -= 1;
  while ((root + 1) * (root + 1) <= value) root += 1;
  return root;
}

/** The number of chunks the enumeration lists, without listing them. */
export function countChunkSelection(selection: ChunkSelection): number {
  const area = normalizeChunkSelection(selection);
  if (area.kind === 'rectangle') return (area.to.x - area.from.x + 1) * (area.to.z - area.from.z + 1);
  const radius = area.radiusChunks;
  if (area.kind === 'square') return (2 * radius + 1) ** 2;
  return countCircle(radius);
}

/** The last circle counted: a drag frame asks for the same count several times (toolbar, overlay). */
let lastCircle = { radius: 0, count: 1 };

/** One row at a time, the rows above the centre mirroring those below. */
function countCircle(radius: number): number {
  if (lastCircle.radius === radius) return lastCircle.count;
  const square = radius * radius;
  let count = 2 * radius + 1;
  for (let dz = 1; dz <= radius; dz += 1) count += 2 * (2 * integerSquareRoot(square - dz * dz) + 1);
  lastCircle = { radius, count };
  return count;
}

export function chunkKey(chunk: ChunkCoordinate): string {
  if (!isIntegerPoint(chunk)) throw new Error(CHUNK_COORDINATES_MESSAGE);
  return `${chunk.x},${chunk.z}`;
}

/** The JSON text of the normalised selection, its keys in a fixed order. */
export function chunkSelectionKey(selection: ChunkSelection): string {
  const area = normalizeChunkSelection(selection);
  const point = (p: ChunkCoordinate) => ({ x: p.x, z: p.z });
  if (area.kind === 'rectangle') {
    return JSON.stringify({ kind: area.kind, from: point(area.from), to: point(area.to) });
  }
  return JSON.stringify({ kind: area.kind, center: point(area.center), radiusChunks: area.radiusChunks });
}

/** Above this many chunks an area is large: the page confirms before listing it and warns before a run. */
export const LARGE_SELECTION_CHUNKS = 262_144;

export function isSelectionLarge(selection: ChunkSelection, limit = LARGE_SELECTION_CHUNKS): boolean {
  return countChunkSelection(selection) > limit;
}

/** "12,345": counts as the overlay and the toolbar show them. */
export function formatChunkCount(count: number): string {
  return count.toLocaleString('en-US');
}

export interface SelectionSummary {
  title: string;
  detail: string;
  blocks: string;
  count: number;
}

export function formatSelectionSummary(selection: ChunkSelection): SelectionSummary {
  const area = normalizeChunkSelection(selection);
  const count = countChunkSelection(area);
  if (area.kind === 'rectangle') {
    const w = area.to.x - area.from.x + 1;
    const h = area.to.z - area.from.z + 1;
    return {
      title: 'Rectangle',
      detail: `From chunk ${area.from.x}, ${area.from.z} to ${area.to.x}, ${area.to.z}`,
      blocks: `${w} × ${h} chunks / ${16 * w} × ${16 * h} blocks`,
      count,
    };
  }
  const r = area.radiusChunks;
  const detail = `Center chunk ${area.center.x}, ${area.center.z}`;
  if (area.kind === 'circle') return { title: 'Circle', detail, blocks: `Radius ${r} chunks / ${16 * r} blocks`, count };
  return { title: 'Square', detail, blocks: `Radius ${r} chunks / ${16 * (2 * r + 1)} block side`, count };
}

// ---- between the map's quarts and chunks: a chunk is four quarts on each side ----------------

export const QUART_COORDINATE_MESSAGE = 'Quart coordinate must be finite.';
export const CHUNK_COORDINATE_MESSAGE = 'Chunk coordinate must be an integer.';
export const VIEWPORT_BOUNDS_MESSAGE = 'Viewport bounds must be finite.';

export function quartToChunk(quart: number): number {
  if (!Number.isFinite(quart)) throw new Error(QUART_COORDINATE_MESSAGE);
  return Math.floor(quart / 4);
}

export function chunkToMinQuart(chunk: number): number {
  if (!Number.isInteger(chunk)) throw new Error(CHUNK_COORDINATE_MESSAGE);
  return 4 * chunk;
}

export function chunkToCenterQuart(chunk: number): number {
  return chunkToMinQuart(chunk) + 2;
}

/** The map's view as these conversions read it: the quart at the canvas centre and the scale. */
export interface SelectionMapView {
  centerQuartX: number;
  centerQuartZ: number;
  quartPerPixel: number;
}

export interface SelectionCanvasSize {
  width: number;
  height: number;
}

export function canvasPointToChunk(
  view: SelectionMapView,
  size: SelectionCanvasSize,
  point: { x: number; y: number },
): ChunkCoordinate {
  return {
    x: quartToChunk(view.centerQuartX + (point.x - size.width / 2) * view.quartPerPixel),
    z: quartToChunk(view.centerQuartZ + (point.y - size.height / 2) * view.quartPerPixel),
  };
}

export function quartToCanvasPoint(
  view: SelectionMapView,
  size: SelectionCanvasSize,
  quartX: number,
  quartZ: number,
): { x: number; y: number } {
  return {
    x: (quartX - view.centerQuartX) / view.quartPerPixel + size.width / 2,
    y: (quartZ - view.centerQuartZ) / view.quartPerPixel + size.height / 2,
  };
}

/** Every chunk at least partly inside the visible quart bounds. */
export function selectionFromViewport(minX: number, minZ: number, maxX: number, maxZ: number): ChunkSelection {
  if (![minX, minZ, maxX, maxZ].every(Number.isFinite)) throw new Error(VIEWPORT_BOUNDS_MESSAGE);
  return normalizeChunkSelection({
    kind: 'rectangle',
    from: { x: Math.floor(minX / 4), z: Math.floor(minZ / 4) },
    to: { x: Math.ceil(maxX / 4) - 1, z: Math.ceil(maxZ / 4) - 1 },
  });
}
