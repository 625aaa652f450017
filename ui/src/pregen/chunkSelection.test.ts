import { describe, expect, it } from 'vitest';

import {
  type ChunkSelection,
  chunkKey,
  chunkSelectionKey,
  countChunkSelection,
  enumerateChunkSelection,
  normalizeChunkSelection,
  validateChunkSelection,
} from './chunkSelection';

const circle = (radiusChunks: number, x = 0, z = 0): ChunkSelection => ({ kind: 'circle', center: { x, z }, radiusChunks });
const square = (radiusChunks: number, x = 0, z = 0): ChunkSelection => ({ kind: 'square', center: { x, z }, radiusChunks });
const rectangle = (fx: number, fz: number, tx: number, tz: number): ChunkSelection => ({
  kind: 'rectangle',
  from: { x: fx, z: fz },
  to: { x: tx, z: tz },
});

describe('chunk selections', () => {
  it.each([
    [circle(1), undefined],
    [circle(0.5), 'Chunk radius must be an integer.'],
    [circle(-1), 'Chunk radius must be non-negative.'],
    [circle(1, 1.5), 'Chunk coordinates must be finite integers.'],
    [square(Number.NaN), 'Chunk radius must be an integer.'],
    [rectangle(0, 0, Number.POSITIVE_INFINITY, 1), 'Chunk coordinates must be finite integers.'],
    [rectangle(5, 5, -5, 0), undefined],
  ])('validates %j', (selection, message) => {
    expect(validateChunkSelection(selection)).toBe(message);
  });

  it('normalises rectangles only', () => {
    expect(normalizeChunkSelection(rectangle(5, 5, -5, 0))).toEqual(rectangle(-5, 0, 5, 5));
    expect(normalizeChunkSelection(circle(3, 2, -1))).toEqual(circle(3, 2, -1));
  });

  it('enumerates a circle of radius 1 in row order', () => {
    expect(enumerateChunkSelection(circle(1))).toEqual([
      { x: 0, z: -1 },
      { x: -1, z: 0 },
      { x: 0, z: 0 },
      { x: 1, z: 0 },
      { x: 0, z: 1 },
    ]);
  });

  it('enumerates rectangles row by row from the smaller corner', () => {
    expect(enumerateChunkSelection(rectangle(1, 1, 0, 0)).map(chunkKey)).toEqual(['0,0', '1,0', '0,1', '1,1']);
  });

  it.each([
    [circle(0), 1],
    [circle(1), 5],
    [circle(2), 13],
    [circle(7, -3, 9), undefined],
    [square(1), 9],
    [square(4, 100, -100), 81],
    [rectangle(5, 5, -5, 0), 66],
  ])('counts %j as it enumerates', (selection, expected) => {
    const count = countChunkSelection(selection);
    expect(count).toBe(enumerateChunkSelection(selection).length);
    if (expected !== undefined) expect(count).toBe(expected);
  });

  it('counts large circles exactly', () => {
    let enumerated = 0;
    const radius = 300;
    for (let dz = -radius; dz <= radius; dz += 1) {
      for (let dx = -radius; dx <= radius; dx += 1) if (dx * dx + dz * dz <= radius * radius) enumerated += 1;
    }
    expect(countChunkSelection(circle(radius))).toBe(enumerated);
  });

  it('keys chunks and normalised selections', () => {
    expect(chunkKey({ x: 3, z: -4 })).toBe('3,-4');
    expect(chunkSelectionKey(rectangle(5, 5, -5, 0))).toBe('{"kind":"rectangle","from":{"x":-5,"z":0},"to":{"x":5,"z":5}}');
    const reordered = { radiusChunks: 2, center: { z: 1, x: 0 }, kind: 'square' } as ChunkSelection;
    expect(chunkSelectionKey(reordered)).toBe('{"kind":"square","center":{"x":0,"z":1},"radiusChunks":2}');
  });
});
