import { describe, expect, it } from 'vitest';
import type { TileJob, TileResult } from '../render/renderSession';
import {
  createMapPngFileName,
  type ExportCanvas,
  type ExportPaintContext,
  exportVisibleMapPng,
  type MapPngExportPorts,
  paintExportTiles,
  PNG_LONG_EDGE_BY_QUALITY,
  resolvePngExportDimensions,
  assertPngExportReady,
  assertPngExportDimensionsSafe,
} from './mapPngExport';
import type { LiveRenderQuality } from '../render/renderQuality';

describe('resolvePngExportDimensions', () => {
  const cases: { view: [number, number]; level: LiveRenderQuality; scale: 1 | 2 | 3; expected: [number, number] | string }[] = [
    { view: [960, 640], level: 'medium', scale: 1, expected: [4096, 2731] },
    { view: [1000, 1000], level: 'lowest', scale: 2, expected: [3840, 3840] },
    { view: [640, 960], level: 'medium', scale: 1, expected: [2731, 4096] },
    { view: [1280, 800], level: 'high', scale: 1, expected: [6144, 3840] },
    { view: [1600, 900], level: 'max', scale: 2, expected: [16384, 9216] },
    { view: [1600, 900], level: 'max', scale: 3, expected: 'PNG export 24576 x 13824 needs too much raw image memory. Choose a lower Resolution multiplier.' },
    { view: [0, 0], level: 'medium', scale: 1, expected: 'PNG export requires positive finite viewport dimensions.' },
    { view: [Number.NaN, 400], level: 'medium', scale: 1, expected: 'PNG export requires positive finite viewport dimensions.' },
    { view: [100000, 1], level: 'lowest', scale: 1, expected: [1920, 1] },
  ];
  it.each(cases)('$view at $level x$scale', ({ view, level, scale, expected }) => {
    const run = () => resolvePngExportDimensions({ width: view[0], height: view[1] }, level, scale);
    if (typeof expected === 'string') expect(run).toThrow(expected);
    else expect(run()).toEqual({ width: expected[0], height: expected[1], longEdge: PNG_LONG_EDGE_BY_QUALITY[level] * scale, scale });
  });
});

describe('assertPngExportDimensionsSafe', () => {
  it.each([
    [{ width: 40000, height: 10, longEdge: 40000, scale: 1 }, 'PNG export 40000 x 10 exceeds the supported canvas axis. Choose a lower Resolution multiplier.'],
    [{ width: 1.5, height: 10, longEdge: 10, scale: 1 }, 'PNG export resolved invalid pixel dimensions.'],
    [{ width: 0, height: 10, longEdge: 10, scale: 1 }, 'PNG export resolved invalid pixel dimensions.'],
  ])('%o', (dimensions, message) => {
    expect(() => assertPngExportDimensionsSafe(dimensions)).toThrow(message);
  });
});

describe('assertPngExportReady', () => {
  const cases = [
    { coverage: 0.998, compareActive: false, compareReady: false, error: 'Wait for the current map to finish rendering before exporting PNG.' },
    { coverage: Number.NaN, compareActive: false, compareReady: false, error: 'Wait for the current map to finish rendering before exporting PNG.' },
    { coverage: 0.999, compareActive: false, compareReady: false, error: undefined },
    { coverage: 1, compareActive: true, compareReady: false, error: 'Wait for the Compare baseline to finish rendering before exporting PNG.' },
    { coverage: 1, compareActive: true, compareReady: true, error: undefined },
  ];
  it.each(cases)('coverage $coverage, compare $compareActive/$compareReady', ({ coverage, compareActive, compareReady, error }) => {
    // Fallback tiles never block an export.
    const run = () => assertPngExportReady({ targetCoverage: coverage, fallbackTiles: 12, compareActive, compareReady });
    if (error) expect(run).toThrow(error);
    else expect(run).not.toThrow();
  });
});

describe('createMapPngFileName', () => {
  it.each([
    ['minecraft:overworld', '12345', 'veyra-vrl-map-minecraft_overworld-seed-12345.png'],
    ['minecraft:the_nether', 'my seed!', 'veyra-vrl-map-minecraft_the_nether-seed-my_seed.png'],
    ['minecraft:overworld', '', 'veyra-vrl-map-minecraft_overworld-seed-unknown.png'],
    ['  ::  ', '-7', 'veyra-vrl-map-unknown-seed--7.png'],
  ])('%s / %s', (dimension, seed, name) => {
    expect(createMapPngFileName(dimension, seed)).toBe(name);
  });
});

/** A canvas context that records what is drawn. */
function recordingContext() {
  const calls: string[] = [];
  const ctx = {
    fillStyle: '',
    strokeStyle: '',
    lineWidth: 0,
    globalAlpha: 1,
    imageSmoothingEnabled: true,
    save: () => calls.push('save'),
    restore: () => calls.push('restore'),
    translate: (x: number) => calls.push(`translate ${x}`),
    beginPath: () => calls.push('beginPath'),
    rect: (x: number, y: number, w: number, h: number) => calls.push(`rect ${x} ${y} ${w} ${h}`),
    clip: () => calls.push('clip'),
    fillRect: (x: number, y: number, w: number, h: number) => calls.push(`fillRect ${ctx.fillStyle} ${x} ${y} ${w} ${h}`),
    drawImage: (image: { id: string }, x: number, y: number, w: number, h: number) =>
      calls.push(`draw ${image.id} ${x} ${y} ${w} ${h} alpha ${ctx.globalAlpha}`),
    moveTo: (x: number, y: number) => calls.push(`moveTo ${x} ${y}`),
    lineTo: (x: number, y: number) => calls.push(`lineTo ${x} ${y}`),
    stroke: () => calls.push(`stroke ${ctx.strokeStyle}`),
  };
  return { ctx: ctx as unknown as ExportPaintContext, calls };
}

const tile = (minX: number, minZ: number, size: number, step: number): TileResult =>
  ({ tileKey: `${minX}:${minZ}:${size}:${step}`, stepQuart: step }) as TileResult;

describe('paintExportTiles', () => {
  it('paints coarse under fine, caps the raster side at 2048 and draws the overlays after the tiles', () => {
    const { ctx, calls } = recordingContext();
    const sides: number[] = [];
    paintExportTiles({
      ctx,
      size: { width: 8192, height: 4096 },
      viewport: { minX: 0, minZ: 0, maxX: 128, maxZ: 64 },
      tiles: [tile(0, 0, 16, 1), tile(0, 0, 32, 2), tile(64, 0, 16, 4)],
      rasterize: (t, side) => {
        sides.push(side);
        return { id: t.tileKey, width: side, height: side } as never;
      },
      overlays: { shadows: [{ x: 1, y: 2, width: 3, height: 4, alpha: 0.12345 }], contours: [{ x1: 0, y1: 0, x2: 10, y2: 0, alpha: 0.5 }] },
      offsetX: 100,
    });
    expect(calls.filter((c) => c.startsWith('draw')).map((c) => c.split(' ')[1])).toEqual(['64:0:16:4', '0:0:32:2', '0:0:16:1']);
    // 16 quarts at step 4 span 64 quarts: 4096 export pixels, rasterised at 2048.
    expect(sides).toEqual([2048, 2048, 1024]);
    expect(calls).toContain('translate 100');
    expect(calls).toContain('fillRect rgba(0, 0, 0, 0.123) 1 2 3 4');
    expect(calls.slice(-5)).toEqual(['beginPath', 'moveTo 0.5 0.5', 'lineTo 10.5 0.5', 'stroke rgba(255, 242, 183, 0.5)', 'restore']);
  });
});

describe('exportVisibleMapPng', () => {
  const job = (key: string): TileJob => ({ tileKey: key, sampleKey: key }) as TileJob;
  function ports(overrides: Partial<MapPngExportPorts> = {}) {
    const recorder = recordingContext();
    const cached = new Map<string, TileResult>([['0:0:16:1', tile(0, 0, 16, 1)]]);
    const blob = new Blob(['png']);
    const p: MapPngExportPorts = {
      readiness: () => ({ targetCoverage: 1, fallbackTiles: 0, compareActive: false, compareReady: false }),
      level: () => 'lowest',
      cssSize: () => ({ width: 300, height: 200 }),
      viewport: () => ({ minX: 0, minZ: 0, maxX: 16, maxZ: 16 }),
      targetJobs: () => [job('0:0:16:1')],
      tile: (j) => cached.get(j.tileKey),
      rasterize: (t) => ({ id: t.tileKey }) as never,
      createCanvas: (): ExportCanvas => ({ context: recorder.ctx, encodePng: async () => blob }),
      world: () => ({ dimension: 'minecraft:overworld', seed: '0' }),
      ...overrides,
    };
    return { p, calls: recorder.calls, blob };
  }

  it('paints the target tiles on the background and returns the encoded image with its name', async () => {
    const { p, calls, blob } = ports();
    const result = await exportVisibleMapPng(p, 2);
    expect(result).toEqual({
      blob,
      fileName: 'veyra-vrl-map-minecraft_overworld-seed-0.png',
      width: 3840,
      height: 2560,
      quality: 'lowest',
      scale: 2,
    });
    expect(calls[0]).toBe('fillRect #12181d 0 0 3840 2560');
    expect(calls.some((c) => c.startsWith('draw 0:0:16:1'))).toBe(true);
  });

  it.each<[string, Partial<MapPngExportPorts>, string]>([
    ['a missing target tile', { targetJobs: () => [job('9:9:16:1')] }, 'PNG export is waiting for the visible map to finish rendering.'],
    ['an unfinished render', { readiness: () => ({ targetCoverage: 0.5, fallbackTiles: 0, compareActive: false, compareReady: true }) }, 'Wait for the current map to finish rendering before exporting PNG.'],
    ['no 2D context', { createCanvas: () => ({ context: null, encodePng: async () => null }) }, 'PNG export canvas is unavailable.'],
    ['no blob', { createCanvas: () => ({ context: recordingContext().ctx, encodePng: async () => null }) }, 'PNG export could not be encoded.'],
  ])('refuses %s', async (_name, override, message) => {
    await expect(exportVisibleMapPng(ports(override).p, 1)).rejects.toThrow(message);
  });

  it('mirrors the baseline into the right half at 0.96 opacity', async () => {
    const baselineTile = tile(0, 0, 16, 2);
    const { p, calls } = ports({
      readiness: () => ({ targetCoverage: 1, fallbackTiles: 0, compareActive: true, compareReady: true }),
      compare: { mode: 'mirror', wipeSplitPercent: 30, baselineJobs: () => [job('b')], baselineTile: () => baselineTile },
    });
    await exportVisibleMapPng(p, 1);
    expect(calls).toContain('rect 0 0 960 1280');
    expect(calls).toContain('rect 960 0 960 1280');
    expect(calls).toContain('translate 960');
    expect(calls.find((c) => c.startsWith('draw 0:0:16:2'))).toMatch(/alpha 0.96$/);
  });

  it('waits for the compare baseline tiles', async () => {
    const { p } = ports({
      readiness: () => ({ targetCoverage: 1, fallbackTiles: 0, compareActive: true, compareReady: true }),
      compare: { mode: 'wipe', wipeSplitPercent: 30, baselineJobs: () => [job('b')], baselineTile: () => undefined },
    });
    await expect(exportVisibleMapPng(p, 1)).rejects.toThrow('PNG export is waiting for the Compare baseline to finish rendering.');
  });
});
