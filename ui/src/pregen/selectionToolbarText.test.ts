import { describe, expect, it } from 'vitest';
import { toolbarPlacement, toolbarSummary } from './selectionToolbarText';

describe('the area toolbar text', () => {
  it.each([
    [1366, 'bottom'],
    [1024, 'bottom'],
    [1367, 'top'],
    [1920, 'top'],
  ] as const)('a %i px window places it at the %s', (width, placement) => {
    expect(toolbarPlacement(width)).toBe(placement);
  });

  it.each([
    [
      null,
      {
        count: '0 chunks',
        line: 'Draw an area · Left-drag to select chunks',
        hint: 'Drag to draw · Space or middle-drag to pan · wheel to zoom',
        large: false,
      },
    ],
    [
      { kind: 'rectangle', from: { x: 0, z: 0 }, to: { x: 511, z: 511 } },
      {
        count: '262,144 chunks',
        line: 'Rectangle · 512 × 512 chunks / 8192 × 8192 blocks',
        hint: 'Drag inside to move · handles resize · drag outside to redraw · Space or middle-drag to pan · wheel to zoom',
        large: false,
      },
    ],
    [
      { kind: 'rectangle', from: { x: 0, z: 0 }, to: { x: 512, z: 511 } },
      expect.objectContaining({ count: '262,656 chunks', large: true }),
    ],
  ] as const)('summarises %j', (selection, summary) => {
    expect(toolbarSummary(selection)).toEqual(summary);
  });
});
