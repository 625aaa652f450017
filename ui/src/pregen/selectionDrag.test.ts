import { describe, expect, it } from 'vitest';
import type { ChunkSelection } from './chunkSelection';
import { deriveSelectionFromDrag, hitTestSelection, resizeOrMoveSelection, selectionHandles } from './selectionDrag';

const rect = (fx: number, fz: number, tx: number, tz: number): ChunkSelection => ({ kind: 'rectangle', from: { x: fx, z: fz }, to: { x: tx, z: tz } });
const circle = (r: number, x = 0, z = 0): ChunkSelection => ({ kind: 'circle', center: { x, z }, radiusChunks: r });
const square = (r: number, x = 0, z = 0): ChunkSelection => ({ kind: 'square', center: { x, z }, radiusChunks: r });
const at = (x: number, z: number) => ({ x, z });

describe('drawing by drag', () => {
  it.each([
    ['circle', at(0, 0), at(3, 4), false, circle(5)],
    ['circle', at(0, 0), at(1, 1), false, circle(2)],
    ['circle', at(2, 2), at(2, 2), true, circle(0, 2, 2)],
    ['rectangle', at(3, 1), at(-2, 4), false, rect(-2, 1, 3, 4)],
    ['rectangle', at(0, 0), at(3, -1), true, square(3)],
    ['square', at(5, 5), at(4, 9), false, square(4, 5, 5)],
  ] as const)('%s from %j to %j (shift %s)', (shape, anchor, current, shift, expected) => {
    expect(deriveSelectionFromDrag(shape, anchor, current, shift)).toEqual(expected);
  });

  it('refuses chunks that are not whole', () => {
    expect(() => deriveSelectionFromDrag('square', at(0.5, 0), at(1, 1), false)).toThrow('Chunk coordinate must be an integer.');
    expect(() => resizeOrMoveSelection(circle(1), 'move', at(0, 0), at(Number.NaN, 0))).toThrow('Chunk coordinate must be an integer.');
  });
});

describe('handles and hit tests', () => {
  it.each([
    [circle(4, 1, 1), [['radius', 5, 1], ['move', 1, 1]]],
    [square(2), [['north-west', -2, -2], ['north-east', 2, -2], ['south-west', -2, 2], ['south-east', 2, 2], ['move', 0, 0]]],
    [rect(-3, 0, 0, 0), [['north-west', -3, 0], ['north-east', 0, 0], ['south-west', -3, 0], ['south-east', 0, 0], ['move', -1, 0]]],
    [rect(0, 0, 5, 3), [['north-west', 0, 0], ['north-east', 5, 0], ['south-west', 0, 3], ['south-east', 5, 3], ['move', 3, 2]]],
  ])('%j has its handles in order', (selection, handles) => {
    expect(selectionHandles(selection).map(({ handle, chunk }) => [handle, chunk.x, chunk.z])).toEqual(handles);
  });

  it.each([
    [rect(0, 0, 10, 10), at(11, -1), 1, 'north-east'],
    [rect(0, 0, 10, 10), at(12, -1), 1, undefined],
    [rect(0, 0, 10, 10), at(12, -1), 2, 'north-east'],
    [rect(0, 0, 10, 10), at(3, 7), 1, 'move'],
    [rect(0, 0, 10, 10), at(5, 5), 1, 'move'],
    [circle(10), at(9, 1), 1, 'radius'],
    [circle(10), at(0, -10), 1, 'move'],
    [circle(10), at(8, 8), 1, undefined],
    [square(10), at(-10, 10), 1, 'south-west'],
    [square(10), at(-10, 11), 0, undefined],
    // A small area: the corner tested first wins over the middle.
    [rect(0, 0, 1, 1), at(0, 0), 1, 'north-west'],
  ])('%j pressed at %j (tolerance %s) hits %s', (selection, chunk, tolerance, expected) => {
    expect(hitTestSelection(selection, chunk, tolerance)).toBe(expected);
  });
});

describe('resizing and moving', () => {
  it.each([
    [rect(0, 0, 4, 4), 'north-west', at(0, 0), at(6, 7), rect(4, 4, 6, 7)],
    [rect(0, 0, 4, 4), 'south-east', at(4, 4), at(2, 9), rect(0, 0, 2, 9)],
    [rect(0, 0, 4, 4), 'north-east', at(4, 0), at(8, -2), rect(0, -2, 8, 4)],
    [rect(0, 0, 4, 4), 'move', at(2, 2), at(-1, 5), rect(-3, 3, 1, 7)],
    [circle(3, 1, 1), 'radius', at(4, 1), at(4, 5), circle(5, 1, 1)],
    [circle(3, 1, 1), 'move', at(1, 1), at(0, 0), circle(3, 0, 0)],
    [square(2), 'north-west', at(-2, -2), at(1, -6), square(6)],
    [square(2), 'south-east', at(2, 2), at(0, 0), square(0)],
    [square(2, 4, 4), 'move', at(4, 4), at(5, 2), square(2, 5, 2)],
  ] as const)('%j by %s from %j to %j', (selection, handle, anchor, current, expected) => {
    expect(resizeOrMoveSelection(selection, handle, anchor, current)).toEqual(expected);
  });
});
