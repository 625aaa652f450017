import { describe, expect, it } from 'vitest';
import {
  canvasBackingStoreSize,
  centerViewportOnWorldOrigin,
  createInitialViewportState,
  createViewportDiagnosticSnapshot,
  hoverReadoutForCell,
  hoverReadoutPosition,
  panViewportByPixels,
  resolveVisibleCanvasSize,
  selectionHitToleranceChunks,
  shouldShowReturnToOrigin,
  teleportCommandForCell,
  viewportPointToQuart,
  viewportStateToQuartBounds,
  wheelZoomFactor,
  ySliderTooltip,
  zoomViewportAtPoint,
} from './viewport';

const SIZE = { width: 900, height: 600 };

describe('viewport geometry', () => {
  it('starts at the origin at 0.35 quarts per pixel and clamps the scale', () => {
    expect(createInitialViewportState()).toEqual({ centerQuartX: 0, centerQuartZ: 0, quartPerPixel: 0.35 });
    expect(createInitialViewportState({ quartPerPixel: 100 }).quartPerPixel).toBe(24);
  });

  it('maps bounds and points around the centre', () => {
    const state = { centerQuartX: 100, centerQuartZ: -50, quartPerPixel: 2 };
    expect(viewportStateToQuartBounds(state, SIZE)).toEqual({ minX: -800, minZ: -650, maxX: 1000, maxZ: 550 });
    expect(viewportPointToQuart(state, SIZE, { x: 0, y: 600 })).toEqual({ quartX: -800, quartZ: 550 });
  });

  it('pans so the world follows the pointer', () => {
    const state = createInitialViewportState({ quartPerPixel: 2 });
    const moved = panViewportByPixels(state, { x: 10, y: -5 });
    expect(moved).toEqual({ centerQuartX: -20, centerQuartZ: 10, quartPerPixel: 2 });
    const point = { x: 300, y: 200 };
    const before = viewportPointToQuart(state, SIZE, point);
    const after = viewportPointToQuart(moved, SIZE, { x: 310, y: 195 });
    expect(after).toEqual(before);
  });

  it.each([
    [0.05, -1, 0.04],
    [20, 1, 24],
    [1, -1, 0.8],
    [1, 1, 1.25],
  ])('zooming from %d with wheel %d gives %d and keeps the point under the pointer', (scale, deltaY, expected) => {
    const state = { centerQuartX: 37, centerQuartZ: -11, quartPerPixel: scale };
    const point = { x: 123, y: 456 };
    const zoomed = zoomViewportAtPoint(state, SIZE, point, wheelZoomFactor(deltaY));
    expect(zoomed.quartPerPixel).toBeCloseTo(expected, 12);
    const before = viewportPointToQuart(state, SIZE, point);
    const after = viewportPointToQuart(zoomed, SIZE, point);
    expect(after.quartX).toBeCloseTo(before.quartX, 9);
    expect(after.quartZ).toBeCloseTo(before.quartZ, 9);
  });

  it('does not move the view when zooming past a limit', () => {
    const state = { centerQuartX: 5, centerQuartZ: 6, quartPerPixel: 0.04 };
    expect(zoomViewportAtPoint(state, SIZE, { x: 0, y: 0 }, 0.8)).toEqual(state);
  });

  it('snapshots the view in quarts and blocks', () => {
    expect(createViewportDiagnosticSnapshot({ centerQuartX: 0, centerQuartZ: 0, quartPerPixel: 0.5 }, SIZE)).toEqual({
      centerQuartX: 0,
      centerQuartZ: 0,
      quartPerPixel: 0.5,
      minQuartX: -225,
      minQuartZ: -150,
      maxQuartX: 225,
      maxQuartZ: 150,
      widthQuart: 450,
      heightQuart: 300,
      widthBlocks: 1800,
      heightBlocks: 1200,
    });
  });

  it.each([
    [{ width: 0.5, height: 10 }, undefined],
    [{ width: Number.NaN, height: 10 }, undefined],
    [{ width: 10.4, height: 1.6 }, { width: 10, height: 2 }],
  ])('measured size %j resolves to %j', (measured, expected) => {
    expect(resolveVisibleCanvasSize(measured)).toEqual(expected);
  });

  it('caps the backing store ratio', () => {
    expect(canvasBackingStoreSize({ width: 900, height: 601 }, 3, 1.25)).toEqual({ width: 1125, height: 751, ratio: 1.25 });
    expect(canvasBackingStoreSize({ width: 900, height: 600 }, 0, 2)).toEqual({ width: 900, height: 600, ratio: 1 });
  });
});

describe('origin button', () => {
  const snapshot = (state: { centerQuartX: number; centerQuartZ: number }) =>
    createViewportDiagnosticSnapshot({ ...state, quartPerPixel: 1 }, { width: 100, height: 100 });
  it.each([
    [{ centerQuartX: 0, centerQuartZ: 0 }, false],
    [{ centerQuartX: 50, centerQuartZ: 0 }, false],
    [{ centerQuartX: 50.001, centerQuartZ: 0 }, true],
    [{ centerQuartX: 0, centerQuartZ: -80 }, true],
  ])('centre %j shows the button: %s', (centre, shown) => {
    expect(shouldShowReturnToOrigin(snapshot(centre))).toBe(shown);
  });

  it('is hidden before the first snapshot and returning keeps the scale', () => {
    expect(shouldShowReturnToOrigin(undefined)).toBe(false);
    expect(centerViewportOnWorldOrigin({ centerQuartX: 9, centerQuartZ: 9, quartPerPixel: 3 })).toEqual({ centerQuartX: 0, centerQuartZ: 0, quartPerPixel: 3 });
  });
});

describe('hover readout and teleport', () => {
  const cell = { biome: 'minecraft:plains', surface: 71.6, terrain: 0, quartX: 12.25, quartZ: -3.5 };

  it.each([
    [cell, '/execute in minecraft:overworld run tp @s 49 73 -14'],
    [{ ...cell, surface: Number.NaN }, '/execute in minecraft:overworld run tp @s 49 320 -14'],
  ])('copies the teleport command for %j', (picked, command) => {
    expect(teleportCommandForCell('minecraft:overworld', picked)).toBe(command);
  });

  it.each([
    [cell, true, 60, { coordinates: '49 / -14', height: 'Y 72', biome: 'minecraft:plains', clip: 'Clip Y60 · Terrain Y72 · 12 blocks clipped' }],
    [cell, true, 80, { coordinates: '49 / -14', height: 'Y 72', biome: 'minecraft:plains', clip: 'Clip Y80 · Terrain Y72' }],
    [{ ...cell, surface: Number.POSITIVE_INFINITY }, true, 80, { coordinates: '49 / -14', height: 'Y --', biome: 'minecraft:plains', clip: 'Clip Y80 · Terrain Y--' }],
    // A cave view reports the Y it is set to, also over a cell of a tile sampled at the Y before.
    [{ ...cell, yLevel: 20 }, false, 60, { coordinates: '49 / -14', height: 'Y 60', biome: 'minecraft:plains' }],
    [cell, false, 60, { coordinates: '49 / -14', height: 'Y 60', biome: 'minecraft:plains' }],
  ])('reads out %j (surface view %s, Y %d)', (picked, surfaceView, y, expected) => {
    expect(hoverReadoutForCell(picked, surfaceView, y)).toEqual(expected);
  });

  it('flips the label left near the right edge', () => {
    expect(hoverReadoutPosition({ x: 100, y: 50 }, 900)).toEqual({ left: 116, top: 70, alignRight: false });
    expect(hoverReadoutPosition({ x: 600, y: 50 }, 900)).toEqual({ left: 584, top: 70, alignRight: true });
  });

  it('describes the y slider per view mode', () => {
    expect(ySliderTooltip(64, -64, 319, true)).toBe('Y 64 (-64..319). Surface clip ceiling; cached terrain above this height is truncated.');
    expect(ySliderTooltip(-10, -64, 319, false)).toBe('Y -10 (-64..319). Updates the active cave target on release.');
  });

  it.each([
    [0.04, 1],
    [0.35, 1],
    [2, 5],
    [24, 54],
  ])('selection tolerance at %d quarts per pixel is %d chunks', (scale, chunks) => {
    expect(selectionHitToleranceChunks(scale)).toBe(chunks);
  });
});
