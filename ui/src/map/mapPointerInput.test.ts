import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MapHoverPayload } from './mapCanvasPorts';
import { MapCanvasView } from './mapCanvasView';
import { MapPointerInput, type MapPointerInputPorts } from './mapPointerInput';
import type { StructureOverlayDraw } from './structureOverlay';
import { haloTile } from '../testing/testTiles';
import type { MapViewportState } from './viewport';

/** One tile of 64 x 64 cells, 4 quarts each, over quarts -128..128; ocean west of x 0, heights rise eastwards. */
const TILE = haloTile('-128:-128:64:4', 64, (x) => 64 + x, { biome: (x) => (x < 32 ? 1 : 0), palette: ['minecraft:plains', 'minecraft:ocean'] });

interface Options {
  clipboard?: (text: string) => Promise<void>;
  pins?: MapPointerInputPorts['pins'];
}

function harness({ clipboard = async () => undefined, pins }: Options = {}) {
  const view = new MapCanvasView();
  view.canvasSize = { width: 320, height: 200 };
  const hovers: Array<MapHoverPayload | undefined> = [];
  const copied: string[] = [];
  const renders: string[] = [];
  const input = new MapPointerInput({
    view,
    tiles: () => [TILE],
    dimension: () => 'minecraft:overworld',
    pins: pins ?? { pinAt: () => undefined, openPopup: () => undefined, closePopup: () => undefined },
    renders: {
      setInteracting: (value) => void renders.push(`interacting ${value}`),
      scheduleInteractiveRenderThrottled: () => void renders.push('throttled'),
      scheduleIdleRefinement: () => void renders.push('refine'),
    },
    moved: (next: MapViewportState) => {
      view.viewport = next;
    },
    hovered: (payload) => hovers.push(payload),
    teleportCopied: (command) => copied.push(command),
    writeClipboard: clipboard,
    frameScheduler: (callback) => setTimeout(callback, 16),
  });
  return { view, input, hovers, copied, renders };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('MapPointerInput', () => {
  it('zooms in about the cursor on a wheel step up, and asks for a throttled render and a refinement', () => {
    const h = harness();
    const before = h.view.viewport;
    h.input.wheel({ x: 300, y: 20 }, -100);
    const after = h.view.viewport;
    expect(after.quartPerPixel).toBeCloseTo(before.quartPerPixel * 0.8);
    const worldX = (v: MapViewportState) => v.centerQuartX + (300 - 160) * v.quartPerPixel;
    expect(worldX(after)).toBeCloseTo(worldX(before));
    expect(h.renders).toEqual(['interacting true', 'throttled', 'refine']);
  });

  it('reports the cell under the pointer once per frame and nothing after leaving', async () => {
    const h = harness();
    h.input.pointerMove({ x: 10, y: 10 });
    h.input.pointerMove({ x: 300, y: 20 });
    await vi.advanceTimersByTimeAsync(20);
    expect(h.hovers).toHaveLength(1);
    expect(h.hovers[0]).toMatchObject({ cell: { biome: 'minecraft:plains' }, point: { x: 300, y: 20 }, canvasWidth: 320 });
    h.input.pointerLeave();
    expect(h.hovers.at(-1)).toBeUndefined();
  });

  it('moves the readout to the ground under the pointer after a wheel zoom, without a pointer move', async () => {
    const h = harness();
    h.input.pointerMove({ x: 300, y: 20 });
    await vi.advanceTimersByTimeAsync(20);
    const before = h.hovers.at(-1)!;
    h.input.wheel({ x: 300, y: 20 }, 100);
    await vi.advanceTimersByTimeAsync(20);
    expect(h.hovers).toHaveLength(2);
    const after = h.hovers[1]!;
    expect(after.point).toEqual({ x: 300, y: 20 });
    // Zoomed out about the pointer: the same point, but a cell of the coarser view.
    const worldX = h.view.viewport.centerQuartX + (300 - 160) * h.view.viewport.quartPerPixel;
    expect(Math.abs(after.cell!.quartX - worldX)).toBeLessThanOrEqual(Math.abs(before.cell!.quartX - worldX) + 8);
  });

  it('reports a resting pointer again only when the picture under it shows another cell', async () => {
    const h = harness();
    h.input.pointerMove({ x: 300, y: 20 });
    await vi.advanceTimersByTimeAsync(20);
    h.input.pictureChanged();
    await vi.advanceTimersByTimeAsync(20);
    expect(h.hovers).toHaveLength(1);
  });

  it('copies the teleport command of the cell under a right-click, and stays silent when the clipboard refuses', async () => {
    let refuse = false;
    const written: string[] = [];
    const h = harness({
      clipboard: async (text) => {
        if (refuse) throw new Error('denied');
        written.push(text);
      },
    });
    // Canvas centre is quart 0, 0 and one pixel is 0.35 quarts: the point lies in the cell at quarts -4, 0,
    // whose surface is 95; the command stands one block above it.
    const command = await h.input.copyTeleportCommand({ x: 160 - 10, y: 100 + 3 });
    expect(command).toBe('/execute in minecraft:overworld run tp @s -16 96 0');
    expect(written).toEqual([command]);
    expect(h.copied).toEqual([command]);
    refuse = true;
    expect(await h.input.copyTeleportCommand({ x: 5, y: 5 })).toBeUndefined();
    expect(h.copied).toHaveLength(1);
  });

  it('opens a pin pressed instead of panning, and closes its pop-up on a press beside it', () => {
    const pin = { overlay: { id: 'village' }, mirrorCopy: false } as unknown as StructureOverlayDraw;
    const calls: string[] = [];
    const h = harness({
      pins: {
        pinAt: (point) => (point.x === 50 ? pin : undefined),
        openPopup: () => void calls.push('open'),
        closePopup: () => void calls.push('close'),
      },
    });
    expect(h.input.pointerDown({ x: 50, y: 50 })).toBe(false);
    expect(h.input.dragging).toBe(false);
    expect(h.input.pointerDown({ x: 60, y: 50 })).toBe(true);
    expect(h.input.dragging).toBe(true);
    expect(calls).toEqual(['open', 'close']);
  });
});
