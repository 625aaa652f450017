import { describe, expect, it } from 'vitest';

import {
  canvasPointToChunk,
  type ChunkSelection,
  chunkKey,
  chunkToCenterQuart,
  chunkToMinQuart,
  formatSelectionSummary,
  isSelectionLarge,
  quartToCanvasPoint,
  quartToChunk,
  selectionFromViewport,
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

describe('checked shaping', () => {
  it.each([
    [() => normalizeChunkSelection(circle(-1)), 'Chunk radius must be non-negative.'],
    [() => enumerateChunkSelection(square(1.5)), 'Chunk radius must be an integer.'],
    [() => chunkKey({ x: 0.5, z: 0 }), 'Chunk coordinates must be finite integers.'],
    [() => chunkSelectionKey(null as unknown as ChunkSelection), 'Chunk coordinates must be finite integers.'],
  ])('%#: refuses with its message', (call, message) => {
    expect(call).toThrow(message);
  });

  it.each([
    [rectangle(5, 9, -3, 2), rectangle(-3, 2, 5, 9), 72],
    [circle(8), circle(8), 197],
    [square(8), square(8), 289],
  ])('normalises %j and counts it', (selection, normalised, count) => {
    expect(normalizeChunkSelection(selection)).toEqual(normalised);
    expect(countChunkSelection(selection)).toBe(count);
  });
});

describe('area summaries', () => {
  it.each([
    [rectangle(4, 1, -1, 0), 'Rectangle', 'From chunk -1, 0 to 4, 1', '6 × 2 chunks / 96 × 32 blocks', 12],
    [circle(3, -7, 2), 'Circle', 'Center chunk -7, 2', 'Radius 3 chunks / 48 blocks', 29],
    [square(2, 3, -4), 'Square', 'Center chunk 3, -4', 'Radius 2 chunks / 80 block side', 25],
  ])('%j reads %s', (selection, title, detail, blocks, count) => {
    expect(formatSelectionSummary(selection)).toEqual({ title, detail, blocks, count });
  });

  it.each([
    [rectangle(0, 0, 511, 511), false],
    [rectangle(0, 0, 512, 511), true],
    [square(256), true],
    [circle(288), false],
    [circle(289), true],
  ])('%j large: %s', (selection, large) => {
    expect(isSelectionLarge(selection)).toBe(large);
  });

  it('takes another limit', () => {
    expect(isSelectionLarge(square(1), 8)).toBe(true);
    expect(isSelectionLarge(square(1), 9)).toBe(false);
  });
});

describe('quarts and chunks', () => {
  it.each([
    [-1, -1],
    [3.99, 0],
    [4, 1],
    [-4, -1],
    [-4.01, -2],
  ])('quart %s lies in chunk %s', (quart, chunk) => {
    expect(quartToChunk(quart)).toBe(chunk);
  });

  it.each([
    [() => quartToChunk(Number.NaN), 'Quart coordinate must be finite.'],
    [() => quartToChunk(Number.NEGATIVE_INFINITY), 'Quart coordinate must be finite.'],
    [() => chunkToMinQuart(1.5), 'Chunk coordinate must be an integer.'],
    [() => chunkToCenterQuart(Number.NaN), 'Chunk coordinate must be an integer.'],
    [() => selectionFromViewport(0, 0, Number.POSITIVE_INFINITY, 1), 'Viewport bounds must be finite.'],
  ])('%#: refuses with its message', (call, message) => {
    expect(call).toThrow(message);
  });

  it('places chunk -3 at quarts -12 (edge) and -10 (centre)', () => {
    expect(chunkToMinQuart(-3)).toBe(-12);
    expect(chunkToCenterQuart(-3)).toBe(-10);
  });

  it.each([
    [[-10, -10, 10, 10], rectangle(-3, -3, 2, 2)],
    [[0, 0, 4, 4], rectangle(0, 0, 0, 0)],
    [[0.5, -0.5, 4.5, 3.5], rectangle(0, -1, 1, 0)],
  ])('the viewport %j covers %j', ([minX, minZ, maxX, maxZ], expected) => {
    expect(selectionFromViewport(minX!, minZ!, maxX!, maxZ!)).toEqual(expected);
  });

  it('maps a canvas point to its chunk and a quart back to the canvas', () => {
    const view = { centerQuartX: 100, centerQuartZ: -50, quartPerPixel: 0.5 };
    const size = { width: 800, height: 600 };
    // (410, 290) is 10 px right of and 10 px above the centre: quarts 105, -55.
    expect(canvasPointToChunk(view, size, { x: 410, y: 290 })).toEqual({ x: 26, z: -14 });
    expect(quartToCanvasPoint(view, size, 105, -55)).toEqual({ x: 410, y: 290 });
  });
});
