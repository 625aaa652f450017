import { describe, expect, it } from 'vitest';
import type { ChunkSelection } from './chunkSelection';
import { selectionOverlayGeometry } from './selectionOverlayGeometry';

// One quart per pixel, quart 0 at the canvas centre (400, 300).
const view = { centerQuartX: 0, centerQuartZ: 0, quartPerPixel: 1 };
const size = { width: 800, height: 600 };

describe('the area overlay geometry', () => {
  it('is empty without a selection', () => {
    expect(selectionOverlayGeometry(null, view, size)).toBeUndefined();
  });

  it.each([
    // Chunks 0..1 by 0..0: quarts 0..8 by 0..4, so the box covers the two chunks whole.
    [{ kind: 'rectangle', from: { x: 1, z: 0 }, to: { x: 0, z: 0 } }, { kind: 'box', x: 400, y: 300, width: 8, height: 4 }],
    [{ kind: 'square', center: { x: 0, z: 0 }, radiusChunks: 1 }, { kind: 'box', x: 396, y: 296, width: 12, height: 12 }],
    // The centre chunk's middle (quart 2, 2); radius (1 + 0.5) chunks of four quarts.
    [{ kind: 'circle', center: { x: 0, z: 0 }, radiusChunks: 1 }, { kind: 'circle', cx: 402, cy: 302, r: 6 }],
  ] as [ChunkSelection, object][])('%j draws %j', (selection, shape) => {
    expect(selectionOverlayGeometry(selection, view, size)!.shape).toEqual(shape);
  });

  it('scales with the view: half a quart per pixel doubles the box', () => {
    const geometry = selectionOverlayGeometry({ kind: 'rectangle', from: { x: 0, z: 0 }, to: { x: 0, z: 0 } }, { ...view, quartPerPixel: 0.5 }, size);
    expect(geometry!.shape).toEqual({ kind: 'box', x: 400, y: 300, width: 8, height: 8 });
  });

  it.each([
    [{ kind: 'circle', center: { x: 0, z: 0 }, radiusChunks: 2 }, [[402, 302], [410, 302]]],
    [{ kind: 'square', center: { x: 0, z: 0 }, radiusChunks: 1 }, [[402, 302], [398, 298], [406, 298], [398, 306], [406, 306]]],
    [{ kind: 'rectangle', from: { x: 0, z: 0 }, to: { x: 2, z: 1 } }, [[406, 306], [402, 302], [410, 302], [402, 306], [410, 306]]],
  ] as [ChunkSelection, number[][]][])('%j marks its handles in drawing order', (selection, marks) => {
    const geometry = selectionOverlayGeometry(selection, view, size)!;
    expect(geometry.marks.map((m) => [m.x, m.y])).toEqual(marks);
    expect(geometry.marks.every((m) => m.r === 5)).toBe(true);
  });

  it.each([
    // Beside the first mark, 14 px above it.
    ['in the open', { x: 0, z: 0 }, { x: 402, y: 288 }],
    ['near the left and top edges', { x: -200, z: -200 }, { x: 8, y: 24 }],
    ['near the right and bottom edges', { x: 200, z: 200 }, { x: 660, y: 588 }],
  ])('keeps the label on the canvas %s', (_case, center, position) => {
    const geometry = selectionOverlayGeometry({ kind: 'circle', center, radiusChunks: 0 }, view, size)!;
    expect(geometry.label).toEqual({ ...position, width: 132, height: 24, text: '1 chunks', textX: position.x + 8, textY: position.y + 16 });
  });

  it('labels the count with digit grouping', () => {
    const geometry = selectionOverlayGeometry({ kind: 'square', center: { x: 0, z: 0 }, radiusChunks: 100 }, view, size);
    expect(geometry!.label.text).toBe('40,401 chunks');
  });
});
