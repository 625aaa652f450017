import { describe, expect, it } from 'vitest';
import type { TileJob, TileResult } from '../render/renderSession';
import {
  createMapPngFileName,
  type ExportCanvas,
  exportBandRows,
  type ExportLayer,
  type ExportPaintContext,
  type ExportTilePlacement,
  exportVisibleMapPng,
  MapPngExportCancelled,
  type MapPngExportControl,
  type MapPngExportPorts,
  type MapPngExportProgress,
  paintExportBand,
  placeExportTiles,
  PNG_LONG_EDGE_BY_QUALITY,
  type PngRowSink,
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
    translate: (x: number, y: number) => calls.push(`translate ${x} ${y}`),
    beginPath: () => calls.push('beginPath'),
    rect: (x: number, y: number, w: number, h: number) => calls.push(`rect ${x} ${y} ${w} ${h}`),
    clip: () => calls.push('clip'),
    fillRect: (x: number, y: number, w: number, h: number) => calls.push(`fillRect ${ctx.fillStyle} ${x} ${y} ${w} ${h}`),
    drawImage: (image: { id: string }, x: number, y: number, w: number, h: number) =>
      calls.push(`draw ${image.id} ${x} ${y} ${w} ${h} alpha ${ctx.globalAlpha}`),
    moveTo: (x: number, y: number) => calls.push(`moveTo ${x} ${y}`),
    lineTo: (x: number, y: number) => calls.push(`lineTo ${x} ${y}`),
    stroke: () => calls.push(`stroke ${ctx.strokeStyle}`),
    fillText: (text: string) => calls.push(`text ${text}`),
    measureText: (text: string) => ({ width: text.length * 7 }),
  };
  return { ctx: ctx as unknown as ExportPaintContext, calls };
}

const tile = (minX: number, minZ: number, size: number, step: number): TileResult =>
  ({ tileKey: `${minX}:${minZ}:${size}:${step}`, stepQuart: step }) as TileResult;

describe('placeExportTiles', () => {
  it('places coarse under fine, caps the raster side at 2048 and leaves out a tile that lands outside the image or its clip', () => {
    const placed = placeExportTiles(
      [tile(0, 0, 16, 1), tile(0, 0, 32, 2), tile(64, 0, 16, 4), tile(200, 0, 16, 1), tile(0, 100, 16, 1)],
      { minX: 0, minZ: 0, maxX: 128, maxZ: 64 },
      { width: 8192, height: 4096 },
      { left: 0, right: 8192, offsetX: 0 },
    );
    expect(placed.map((p) => p.tile.tileKey)).toEqual(['64:0:16:4', '0:0:32:2', '0:0:16:1']);
    // 16 quarts at step 4 span 64 quarts: 4096 export pixels, rasterised at 2048.
    expect(placed.map((p) => p.side)).toEqual([2048, 2048, 1024]);
    // Shifted right by half the image and clipped to the right half, the tile at 64 falls outside.
    const shifted = placeExportTiles([tile(64, 0, 16, 4)], { minX: 0, minZ: 0, maxX: 128, maxZ: 64 }, { width: 8192, height: 4096 }, { left: 4096, right: 8192, offsetX: 4096 });
    expect(shifted).toEqual([]);
  });
});

describe('paintExportBand', () => {
  const viewport = { minX: 0, minZ: 0, maxX: 128, maxZ: 64 };
  const size = { width: 8192, height: 4096 };
  const layer = (tiles: TileResult[], overlays: Partial<ExportLayer> = {}): ExportLayer => ({
    tiles: placeExportTiles(tiles, viewport, size, { left: 0, right: 8192, offsetX: 100 }),
    shadows: [],
    contours: [],
    offsetX: 100,
    clip: { left: 0, right: 4096 },
    alpha: 1,
    ...overlays,
  });
  const raster = (p: ExportTilePlacement) => ({ id: p.tile.tileKey, width: p.side, height: p.side }) as never;

  it('paints the background, then what reaches into the band, shifted up to the band\'s top: tiles, shadows, contours', () => {
    const { ctx, calls } = recordingContext();
    const tiles = [tile(0, 0, 16, 1), tile(0, 32, 16, 1)];
    const overlays = {
      shadows: [{ x: 1, y: 1030, width: 3, height: 4, alpha: 0.12345 }, { x: 1, y: 3000, width: 3, height: 4, alpha: 0.5 }],
      contours: [{ x1: 0, y1: 1100, x2: 10, y2: 1100, alpha: 0.5 }, { x1: 0, y1: 10, x2: 10, y2: 10, alpha: 0.5 }],
    };
    paintExportBand(ctx, 8192, { top: 1000, rows: 200 }, [layer(tiles, overlays)], raster);
    expect(calls).toEqual([
      'fillRect #12181d 0 0 8192 200',
      'save',
      'beginPath',
      'rect 0 0 4096 200',
      'clip',
      'translate 100 -1000',
      // Of the two tiles only the first (rows 0 to 1023) reaches into rows 1000 to 1199.
      'draw 0:0:16:1 0 0 1024 1024 alpha 1',
      'fillRect rgba(0, 0, 0, 0.123) 1 1030 3 4',
      'beginPath',
      'moveTo 0.5 1100.5',
      'lineTo 10.5 1100.5',
      'stroke rgba(255, 242, 183, 0.5)',
      'restore',
    ]);
  });

  it('draws the note over the baseline side in image rows, shifted up to the band', () => {
    const { ctx, calls } = recordingContext();
    paintExportBand(ctx, 1000, { top: 40, rows: 40 }, [], raster, { left: 500, width: 500, height: 300, pixelsPerCss: 1, text: 'No baseline picture' });
    expect(calls.slice(1, 4)).toEqual(['save', 'translate 0 -40', 'save']);
    expect(calls).toContain('fillRect rgba(18, 24, 29, 0.92) 500 0 500 300');
    expect(calls.filter((c) => c.startsWith('text '))).toEqual(['text No baseline picture']);
  });
});

/** An encoder that keeps the bands it is handed; `hold` keeps it from taking any. */
function recordingSink(blob: Blob, options: { hold?: boolean; fail?: string } = {}) {
  const bands: { rows: number; bytes: number }[] = [];
  const sink = {
    bands,
    aborted: false,
    finished: false,
    addRows: (rgba: Uint8ClampedArray, rows: number) => {
      bands.push({ rows, bytes: rgba.length });
      return options.hold ? new Promise<void>(() => undefined) : Promise.resolve();
    },
    finish: async () => {
      sink.finished = true;
      if (options.fail) throw new Error(options.fail);
      return { png: blob, base64: new Blob(['cG5n']) };
    },
    abort: () => {
      sink.aborted = true;
    },
  };
  return sink;
}

describe('exportVisibleMapPng', () => {
  const job = (key: string): TileJob => ({ tileKey: key, sampleKey: key }) as TileJob;
  function ports(overrides: Partial<MapPngExportPorts> = {}, sinkOptions: { hold?: boolean; fail?: string } = {}) {
    const recorder = recordingContext();
    const cached = new Map<string, TileResult>([['0:0:16:1', tile(0, 0, 16, 1)]]);
    const blob = new Blob(['png']);
    const sink = recordingSink(blob, sinkOptions);
    const made = { canvases: [] as number[][], sinks: 0, rasters: [] as string[] };
    const p: MapPngExportPorts = {
      readiness: () => ({ targetCoverage: 1, fallbackTiles: 0, compareActive: false, compareReady: false }),
      level: () => 'lowest',
      cssSize: () => ({ width: 300, height: 200 }),
      viewport: () => ({ minX: 0, minZ: 0, maxX: 16, maxZ: 16 }),
      targetJobs: () => [job('0:0:16:1')],
      tile: (j) => cached.get(j.tileKey),
      rasterize: (t) => (made.rasters.push(t.tileKey), { id: t.tileKey }) as never,
      createCanvas: (width, height): ExportCanvas => {
        made.canvases.push([width, height]);
        return { context: recorder.ctx, readRows: (rows) => new Uint8ClampedArray(width * rows * 4) };
      },
      createPngSink: (): PngRowSink => ((made.sinks += 1), sink),
      world: () => ({ dimension: 'minecraft:overworld', seed: '0' }),
      ...overrides,
    };
    return { p, calls: recorder.calls, blob, sink, made };
  }
  /** Control without waiting for the next task: each turn is counted. */
  function control() {
    const progress: MapPngExportProgress[] = [];
    const cancel = new AbortController();
    let turns = 0;
    const c: MapPngExportControl = {
      signal: cancel.signal,
      onProgress: (p) => progress.push(p),
      pause: async () => void (turns += 1),
    };
    return { c, progress, cancel, turns: () => turns };
  }

  it('paints the target tiles band by band into a canvas of one band and returns the encoded image with its name', async () => {
    const { p, calls, blob, made, sink } = ports();
    const result = await exportVisibleMapPng(p, 2, control().c);
    expect(result).toEqual({
      blob,
      base64: new Blob(['cG5n']),
      fileName: 'veyra-vrl-map-minecraft_overworld-seed-0.png',
      width: 3840,
      height: 2560,
      quality: 'lowest',
      scale: 2,
    });
    // 3840 pixels a row: bands of 273 rows (4 MiB of RGBA), the last one shorter.
    expect(exportBandRows(3840)).toBe(273);
    expect(made.canvases).toEqual([[3840, 273]]);
    expect(sink.bands.map((b) => b.rows)).toEqual([...new Array(9).fill(273), 2560 - 9 * 273]);
    expect(sink.bands.every((b) => b.bytes === b.rows * 3840 * 4)).toBe(true);
    expect(calls.filter((c) => c.startsWith('fillRect #12181d'))).toEqual([...new Array(9).fill('fillRect #12181d 0 0 3840 273'), 'fillRect #12181d 0 0 3840 103']);
    // The one tile covers the image: rasterised once, drawn into every band.
    expect(made.rasters).toEqual(['0:0:16:1']);
    expect(calls.filter((c) => c.startsWith('draw 0:0:16:1'))).toHaveLength(10);
    expect(sink.finished).toBe(true);
  });

  it('works in slices with the page\'s turn after each: a tile\'s raster, or a band painted and handed to the encoder', async () => {
    const tiles = [tile(0, 0, 8, 1), tile(8, 0, 8, 1), tile(0, 8, 8, 1), tile(8, 8, 8, 1)];
    const { p, sink } = ports({ targetJobs: () => tiles.map((t) => job(t.tileKey)), tile: (j) => tiles.find((t) => t.tileKey === j.tileKey) });
    const { c, progress, turns } = control();
    await exportVisibleMapPng(p, 1, c);
    // 1920 x 1280 in bands of 546 rows: the top row of tiles, two bands, the bottom row, a band.
    const bands = sink.bands.length;
    expect(bands).toBe(3);
    expect(progress.map((e) => e.done)).toEqual(progress.map((_, i) => i + 1));
    expect(progress.every((e) => e.total === tiles.length + bands)).toBe(true);
    expect(turns()).toBe(1 + progress.length);
  });

  it('makes a tile\'s raster just before the first band that reaches into it', async () => {
    // Two tiles one above the other in 1440 x 1920: bands of 728 rows, the lower tile from row 960 on.
    const tiles = [tile(0, 16, 16, 1), tile(0, 0, 16, 1)];
    const order: string[] = [];
    const { p, sink } = ports({
      cssSize: () => ({ width: 300, height: 400 }),
      viewport: () => ({ minX: 0, minZ: 0, maxX: 16, maxZ: 32 }),
      targetJobs: () => tiles.map((t) => job(t.tileKey)),
      tile: (j) => tiles.find((t) => t.tileKey === j.tileKey),
      rasterize: (t) => (order.push(`raster ${t.tileKey}`), { id: t.tileKey }) as never,
    });
    const addRows = sink.addRows;
    sink.addRows = (rgba, rows) => (order.push('band'), addRows(rgba, rows));
    await exportVisibleMapPng(p, 1, control().c);
    expect(order).toEqual(['raster 0:0:16:1', 'band', 'raster 0:16:16:1', 'band', 'band']);
  });

  it.each([
    ['before the first band', 1, false],
    ['after a band went to the encoder', 3, true],
  ])('stops at the next turn when cancelled %s: no more work, no image', async (_name, cancelAt, encoded) => {
    const tiles = [tile(0, 0, 8, 1), tile(8, 0, 8, 1), tile(0, 8, 8, 1), tile(8, 8, 8, 1)];
    const { p, sink, made } = ports({ targetJobs: () => tiles.map((t) => job(t.tileKey)), tile: (j) => tiles.find((t) => t.tileKey === j.tileKey) });
    const { c, progress, cancel } = control();
    c.onProgress = (e) => {
      progress.push(e);
      if (e.done === cancelAt) cancel.abort();
    };
    await expect(exportVisibleMapPng(p, 1, c)).rejects.toBeInstanceOf(MapPngExportCancelled);
    await expect(exportVisibleMapPng(p, 1, { signal: cancel.signal })).rejects.toThrow('PNG export cancelled; nothing was saved.');
    expect(progress.at(-1)!.done).toBe(cancelAt);
    expect([sink.bands.length > 0, sink.aborted, sink.finished]).toEqual([encoded, true, false]);
    expect(made.rasters.length).toBe(cancelAt === 1 ? 1 : 2);
  });

  it('is cancelled while the encoder holds back its rows', async () => {
    const { p, sink } = ports({}, { hold: true });
    const { c, cancel } = control();
    const running = exportVisibleMapPng(p, 1, c);
    await expect.poll(() => sink.bands.length).toBe(1);
    cancel.abort();
    await expect(running).rejects.toBeInstanceOf(MapPngExportCancelled);
    expect(sink.aborted).toBe(true);
  });

  it.each<[string, Partial<MapPngExportPorts>, string]>([
    ['a missing target tile', { targetJobs: () => [job('9:9:16:1')] }, 'PNG export is waiting for the visible map to finish rendering.'],
    ['an unfinished render', { readiness: () => ({ targetCoverage: 0.5, fallbackTiles: 0, compareActive: false, compareReady: true }) }, 'Wait for the current map to finish rendering before exporting PNG.'],
    ['no 2D context', { createCanvas: () => ({ context: null, readRows: () => new Uint8ClampedArray(0) }) }, 'PNG export canvas is unavailable.'],
  ])('refuses %s', async (_name, override, message) => {
    await expect(exportVisibleMapPng(ports(override).p, 1, control().c)).rejects.toThrow(message);
  });

  it('fails with the encoder\'s failure', async () => {
    const { p, sink } = ports({}, { fail: 'PNG export could not be encoded: out of memory' });
    await expect(exportVisibleMapPng(p, 1, control().c)).rejects.toThrow('PNG export could not be encoded: out of memory');
    expect(sink.aborted).toBe(true);
  });

  it('mirrors the baseline into the right half at 0.96 opacity', async () => {
    const baselineTile = tile(0, 0, 16, 2);
    const { p, calls } = ports({
      readiness: () => ({ targetCoverage: 1, fallbackTiles: 0, compareActive: true, compareReady: true }),
      compare: { mode: 'mirror', wipeSplitPercent: 30, baselineJobs: () => [job('b')], baselineTile: () => baselineTile },
    });
    await exportVisibleMapPng(p, 1, control().c);
    // 1920 x 1280 in bands of 546 rows.
    expect(calls).toContain('rect 0 0 960 546');
    expect(calls).toContain('rect 960 0 960 546');
    expect(calls).toContain('translate 960 -546');
    expect(calls.find((c) => c.startsWith('draw 0:0:16:2'))).toMatch(/alpha 0.96$/);
    expect(calls.some((c) => c.startsWith('text '))).toBe(false);
  });

  it('writes the map\'s note on the baseline side that has no picture', async () => {
    const note = 'Baseline metadata captured; no source profile stack available for isolated render.';
    const { p, calls } = ports({
      readiness: () => ({ targetCoverage: 1, fallbackTiles: 0, compareActive: true, compareReady: true }),
      compare: { mode: 'mirror', wipeSplitPercent: 30, baselineJobs: () => [], baselineTile: () => undefined, baselineNote: note },
    });
    await exportVisibleMapPng(p, 1, control().c);
    // The side dimmed from the split, then the message in its box, in each of the three bands (the canvas keeps what lies in it).
    expect(calls.filter((c) => c === 'fillRect rgba(18, 24, 29, 0.92) 960 0 960 1280')).toHaveLength(3);
    const lines = calls.filter((c) => c.startsWith('text ')).map((c) => c.slice(5));
    expect(lines.join(' ')).toBe([note, note, note].join(' '));
  });

  it('waits for the compare baseline tiles', async () => {
    const { p } = ports({
      readiness: () => ({ targetCoverage: 1, fallbackTiles: 0, compareActive: true, compareReady: true }),
      compare: { mode: 'wipe', wipeSplitPercent: 30, baselineJobs: () => [job('b')], baselineTile: () => undefined },
    });
    await expect(exportVisibleMapPng(p, 1, control().c)).rejects.toThrow('PNG export is waiting for the Compare baseline to finish rendering.');
  });
});
