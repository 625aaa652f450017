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

function isIntegerPoint(point: ChunkCoordinate): boolean {
  return Number.isInteger(point.x) && Number.isInteger(point.z);
}

/** The message that refuses the selection, or undefined when it is well formed. */
export function validateChunkSelection(selection: ChunkSelection): string | undefined {
  if (selection.kind === 'rectangle') {
    return isIntegerPoint(selection.from) && isIntegerPoint(selection.to) ? undefined : CHUNK_COORDINATES_MESSAGE;
  }
  if (!isIntegerPoint(selection.center)) return CHUNK_COORDINATES_MESSAGE;
  if (!Number.isInteger(selection.radiusChunks)) return CHUNK_RADIUS_INTEGER_MESSAGE;
  if (selection.radiusChunks < 0) return CHUNK_RADIUS_NEGATIVE_MESSAGE;
  return undefined;
}

/** A rectangle runs from its smaller to its larger corner; circles and squares stay as they are. */
export function normalizeChunkSelection(selection: ChunkSelection): ChunkSelection {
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
  const chunks: ChunkCoordinate[] = [];
  if (area.kind === 'rectangle') {
    for (let z = area.from.z; z <= area.to.z; z += 1) {
      for (let x = area.from.x; x <= area.to.x; x += 1) chunks.push({ x, z });
    }
    return chunks;
  }
  const { center, radiusChunks: radius } = area;
  for (let dz = -radius; dz <= radius; dz += 1) {
    for (let dx = -radius; dx <= radius; dx += 1) {
      if (area.kind === 'square' || insideCircle(dx, dz, radius)) chunks.push({ x: center.x + dx, z: center.z + dz });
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
  let count = 0;
  for (let dz = -radius; dz <= radius; dz += 1) count += 2 * integerSquareRoot(radius * radius - dz * dz) + 1;
  return count;
}

export function chunkKey(chunk: ChunkCoordinate): string {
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
