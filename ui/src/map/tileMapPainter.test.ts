import { describe, expect, it } from 'vitest';
import type { TileResult } from '../render/renderSession';
import { surfaceStylePreset } from '../render/surfaceStyles';
import { TileRasterCache } from './tileRasterCache';
import {
  framePaintLayerOrder,
  paintFallbackGrid,
  type PaintContext,
  paintTiles,
  type PaintTilesInput,
  type RasterTarget,
  rasterizeTileToCanvas,
} from './tileMapPainter';

type Call = [string, ...unknown[]];

function fakeContext(): PaintContext & { calls: Call[] } {
  const calls: Call[] = [];
  const ctx = {
    calls,
    fillStyle: '' as unknown,
    imageSmoothingEnabled: true,
    fillRect: (...a: unknown[]) => calls.push(['fillRect', ctx.fillStyle, ...a]),
    drawImage: (...a: unknown[]) => calls.push(['drawImage', ...a]),
    save: () => calls.push(['save']),
    restore: () => calls.push(['restore']),
    beginPath: () => calls.push(['beginPath']),
    rect: (...a: unknown[]) => calls.push(['rect', ...a]),
    clip: () => calls.push(['clip']),
    putImageData: (...a: unknown[]) => calls.push(['putImageData', ...a]),
  };
  return ctx as unknown as PaintContext & { calls: Call[] };
}

type CreatedCanvas = { width: number; height: number; ctx: ReturnType<typeof fakeContext> };

function fakeCanvasFactory(created: CreatedCanvas[]) {
  return (width: number, height: number): RasterTarget => {
    const ctx = fakeContext();
    created.push({ width, height, ctx });
    return { canvas: { width, height } as unknown as RasterTarget['canvas'], context: ctx };
  };
}

function tile(tileKey: string, extra: Partial<TileResult> = {}): TileResult {
  const stride = 5;
  return {
    sessionId: 's',
    revision: 's:1',
    tileKey,
    tileSize: 2,
    stepQuart: Number(tileKey.split(':')[3]),
    palette: ['minecraft:plains'],
    biomes: new Uint16Array(stride * stride),
    surface: new Float64Array(stride * stride).fill(70),
    terrain: new Float64Array(stride * stride).fill(-1),
    ...extra,
  };
}

const lookup = () => '#769f55';

describe('rasterizeTileToCanvas', () => {
  const options = {
    pixelSize: 63.6,
    colorLookup: lookup,
    terrainShading: true,
    terrainShadows: false,
    surfaceContours: true,
    style: surfaceStylePreset('veyra-relief'),
  };

  it('scales the relief picture into a square raster with smoothing', () => {
    const created: CreatedCanvas[] = [];
    const result = rasterizeTileToCanvas(tile('0:0:2:1'), {
      ...options,
      createCanvas: fakeCanvasFactory(created),
      createImageData: (data, width, height) => ({ data, width, height }) as unknown as ImageData,
    });
    expect(result?.cellsRasterized).toBe(4);
    expect(created.map((c) => [c.width, c.height])).toEqual([
      [64, 64],
      [2, 2],
    ]);
    expect(created[1].ctx.calls[0][0]).toBe('putImageData');
    expect(created[0].ctx.imageSmoothingEnabled).toBe(true);
    expect(created[0].ctx.calls).toEqual([['drawImage', expect.objectContaining({ width: 2, height: 2 }), 0, 0, 64, 64]]);
  });

  it('puts a picture of the raster\'s own size straight into it', () => {
    const created: CreatedCanvas[] = [];
    const result = rasterizeTileToCanvas(tile('0:0:2:1'), {
      ...options,
      pixelSize: 2,
      createCanvas: fakeCanvasFactory(created),
      createImageData: (data, width, height) => ({ data, width, height }) as unknown as ImageData,
    });
    expect(result?.cellsRasterized).toBe(4);
    expect(created.map((c) => [c.width, c.height])).toEqual([[2, 2]]);
    expect(created[0].ctx.calls).toEqual([['putImageData', expect.objectContaining({ width: 2, height: 2 }), 0, 0]]);
  });

  it('paints cave tiles cell by cell', () => {
    const created: CreatedCanvas[] = [];
    const result = rasterizeTileToCanvas(tile('0:0:2:1', { caveView: 'layered', yLevel: 80 }), {
      ...options,
      createCanvas: fakeCanvasFactory(created),
      createImageData: (data, width, height) => ({ data, width, height }) as unknown as ImageData,
    });
    expect(result?.cellsRasterized).toBe(4);
    expect(created).toHaveLength(1);
    expect(created[0].ctx.calls.map((c) => c[0])).toEqual(['fillRect', 'fillRect', 'fillRect', 'fillRect']);
  });

  it('paints cave cells on whole pixels, so no half-covered seam lets the background through', () => {
    const created: CreatedCanvas[] = [];
    // Two cells across five pixels: the cells' edges fall between pixels.
    rasterizeTileToCanvas(tile('0:0:2:1', { caveView: 'layered', yLevel: 80 }), {
      ...options,
      pixelSize: 5,
      createCanvas: fakeCanvasFactory(created),
    });
    const rects = created[0].ctx.calls.filter((c) => c[0] === 'fillRect').map((c) => c.slice(2) as number[]);
    expect(rects.flat().every(Number.isInteger)).toBe(true);
    const covered = new Set<string>();
    for (const [x, y, w, h] of rects) for (let i = x; i < x + w; i++) for (let j = y; j < y + h; j++) covered.add(`${i},${j}`);
    for (let i = 0; i < 5; i++) for (let j = 0; j < 5; j++) expect(covered.has(`${i},${j}`), `${i},${j}`).toBe(true);
  });

  it('yields nothing for a tile without bounds', () => {
    expect(rasterizeTileToCanvas(tile('nope:0:2:1'), { ...options, createCanvas: fakeCanvasFactory([]) })).toBeUndefined();
  });
});

describe('paintTiles', () => {
  const keyParts = { pixelSize: 64, styleKey: 'S', terrainShading: true, terrainShadows: false, surfaceContours: true, colorRevision: 'c', levelKey: 'level' };

  function input(overrides: Partial<PaintTilesInput>, clock: { t: number; step: number }): PaintTilesInput {
    return {
      ctx: fakeContext(),
      canvasSize: { width: 100, height: 100 },
      viewport: { minX: 0, minZ: 0, maxX: 100, maxZ: 100 },
      tiles: [],
      rasterCache: new TileRasterCache(),
      keyParts,
      yLevel: 320,
      rasterize: () => {
        clock.t += clock.step;
        return { raster: {} as RasterTarget['canvas'], cellsRasterized: 1 };
      },
      interacting: false,
      now: () => clock.t,
      ...overrides,
    };
  }

  it('rasterises a burst within the 12 ms budget and finishes it over the next frames', () => {
    const clock = { t: 0, step: 5 };
    const tiles = Array.from({ length: 30 }, (_, i) => tile(`${(i % 6) * 10}:${Math.floor(i / 6) * 10}:2:5`));
    const cache = new TileRasterCache<RasterTarget['canvas']>();
    const first = paintTiles(input({ tiles, rasterCache: cache }, clock));
    // Starts at 0, 5 and 10 ms are within the 12 ms budget; the start at 15 ms is not.
    expect(first).toMatchObject({ rasterMisses: 3, drawImages: 3, deferred: 27 });
    let frames = 1;
    let last = first;
    while (last.deferred > 0) {
      last = paintTiles(input({ tiles, rasterCache: cache }, clock));
      frames += 1;
    }
    expect(frames).toBe(10);
    expect(last.drawImages).toBe(30);
  });

  it('makes no raster for a coarse tile wholly under fine ones, yet draws one it already has beneath them', () => {
    const clock = { t: 0, step: 0 };
    const coarse = tile('0:0:2:50', { sampleKey: 'coarse' });
    const fine = [tile('0:0:2:25'), tile('50:0:2:25'), tile('0:50:2:25'), tile('50:50:2:25')];
    const made: string[] = [];
    const rasterize: PaintTilesInput['rasterize'] = (t) => {
      made.push(t.tileKey);
      return { raster: {} as RasterTarget['canvas'], cellsRasterized: 1 };
    };
    const alone = paintTiles(input({ tiles: [coarse, ...fine], rasterize }, clock));
    expect(made).toEqual(fine.map((t) => t.tileKey));
    expect(alone).toMatchObject({ rasterMisses: 4, drawImages: 4, deferred: 0 });

    const cache = new TileRasterCache<RasterTarget['canvas']>();
    paintTiles(input({ tiles: [coarse], rasterCache: cache, rasterize }, clock));
    const ctx = fakeContext();
    const stats = paintTiles(input({ ctx, tiles: [coarse, ...fine], rasterCache: cache, rasterize }, clock));
    expect(stats).toMatchObject({ rasterHits: 1, drawImages: 5, deferred: 0 });
    expect(ctx.calls.filter((c) => c[0] === 'drawImage')[0]!.slice(2)).toEqual([0, 0, 100, 100]);
  });

  it('draws coarse tiles already cached beneath the fine ones first', () => {
    const clock = { t: 0, step: 0 };
    const ctx = fakeContext();
    const fine = tile('0:0:2:5');
    const coarse = tile('0:0:2:20', { sampleKey: 'coarse' });
    paintTiles(input({ ctx, tiles: [fine, coarse] }, clock));
    const draws = ctx.calls.filter((c) => c[0] === 'drawImage');
    expect(draws.map((c) => c.slice(2))).toEqual([
      [0, 0, 40, 40],
      [0, 0, 10, 10],
    ]);
    expect(ctx.calls[0]).toEqual(['save']);
    expect(ctx.calls[1]).toEqual(['fillRect', '#12181d', 0, 0, 100, 100]);
    expect(ctx.calls.at(-1)).toEqual(['restore']);
  });

  it('leaves a tile whose stored raster is being read for a later frame instead of painting it anew', () => {
    const clock = { t: 0, step: 0 };
    const tiles = [tile('0:0:2:5'), tile('10:0:2:5')];
    const coming = new Set([tiles[0].tileKey]);
    const stats = paintTiles(
      input({ tiles, rasterComing: (key, variant) => variant === '' && [...coming].some((k) => key.startsWith(`${k}::`)) }, clock),
    );
    expect(stats).toMatchObject({ rasterMisses: 1, drawImages: 1, deferred: 1 });
  });

  it('draws only cached rasters while the user drags', () => {
    const clock = { t: 0, step: 0 };
    const cache = new TileRasterCache<RasterTarget['canvas']>();
    const ctx = fakeContext();
    const tiles = [tile('0:0:2:5'), tile('10:0:2:5')];
    paintTiles(input({ tiles: [tiles[0]], rasterCache: cache }, clock));
    const stats = paintTiles(input({ ctx, tiles, rasterCache: cache, interacting: true }, clock));
    expect(stats).toMatchObject({ rasterHits: 1, rasterMisses: 0, drawImages: 1, deferred: 1 });
  });

  it('draws a raster of another resolution while the user drags, and makes its own once the drag ends', () => {
    const clock = { t: 0, step: 0 };
    const cache = new TileRasterCache<RasterTarget['canvas']>();
    const tiles = [tile('0:0:2:5'), tile('10:0:2:5')];
    const made: number[] = [];
    const paint = (interacting: boolean, pixelSize: number, ctx = fakeContext()) => ({
      ctx,
      stats: paintTiles(
        input(
          {
            ctx,
            tiles,
            rasterCache: cache,
            interacting,
            keyParts: { ...keyParts, pixelSize },
            rasterize: () => {
              made.push(pixelSize);
              return { raster: { side: pixelSize } as unknown as RasterTarget['canvas'], cellsRasterized: 1 };
            },
          },
          clock,
        ),
      ),
    });
    paint(false, 256);
    // The drag's render runs at a lower level, whose rasters are smaller: none is made during the drag.
    const dragged = paint(true, 141);
    expect(dragged.stats).toMatchObject({ rasterHits: 0, rasterMisses: 0, drawImages: 2, deferred: 2 });
    expect(dragged.ctx.calls.filter((c) => c[0] === 'drawImage').map((c) => c[1])).toEqual([{ side: 256 }, { side: 256 }]);
    expect(paint(false, 141).stats).toMatchObject({ rasterMisses: 2, drawImages: 2, deferred: 0 });
    expect(made).toEqual([256, 256, 141, 141]);
    // Back at the full level its own rasters are still there.
    expect(paint(true, 256).stats).toMatchObject({ rasterHits: 2, deferred: 0 });
  });

  it('makes a raster again when a neighbour its shadows reach into arrives, the older one standing in meanwhile', () => {
    const clock = { t: 0, step: 0 };
    const cache = new TileRasterCache<RasterTarget['canvas']>();
    const ctx = fakeContext();
    const made: string[] = [];
    const around = { signature: '' };
    const paint = (interacting: boolean) =>
      paintTiles(
        input(
          {
            ctx,
            tiles: [tile('0:0:2:5')],
            rasterCache: cache,
            interacting,
            shadowNeighbours: () => ({ tiles: new Map(), signature: around.signature, complete: true }),
            rasterize: (_tile, _cave, _clip, neighbours) => {
              made.push(neighbours.signature);
              return { raster: { made: neighbours.signature } as unknown as RasterTarget['canvas'], cellsRasterized: 1 };
            },
          },
          clock,
        ),
      );
    paint(false);
    expect(paint(false)).toMatchObject({ rasterHits: 1, rasterMisses: 0 });
    around.signature = '-10:0:2:5';
    // While the user drags, the raster without the neighbour is drawn and the tile left for later.
    expect(paint(true)).toMatchObject({ rasterHits: 0, rasterMisses: 0, drawImages: 1, deferred: 1 });
    expect(ctx.calls.filter((c) => c[0] === 'drawImage').at(-1)?.[1]).toEqual({ made: '' });
    expect(paint(false)).toMatchObject({ rasterMisses: 1, drawImages: 1, deferred: 0 });
    expect(made).toEqual(['', '-10:0:2:5']);
    expect(paint(false)).toMatchObject({ rasterHits: 1, rasterMisses: 0 });
  });

  it('keys surface rasters by the Y level and cave rasters not', () => {
    const clock = { t: 0, step: 0 };
    const cache = new TileRasterCache<RasterTarget['canvas']>();
    const tiles = [tile('0:0:2:5'), tile('10:0:2:5', { caveView: 'full', yLevel: 0 })];
    paintTiles(input({ tiles, rasterCache: cache, yLevel: 100 }, clock));
    const again = paintTiles(input({ tiles, rasterCache: cache, yLevel: 120 }, clock));
    expect(again).toMatchObject({ rasterHits: 1, rasterMisses: 1 });
  });

  it('clips to the left half in mirror comparison and releases the clip when rasterising fails', () => {
    const clock = { t: 0, step: 0 };
    const ctx = fakeContext();
    expect(() =>
      paintTiles(
        input(
          {
            ctx,
            tiles: [tile('0:0:2:5')],
            clipToLeftHalf: true,
            rasterize: () => {
              throw new Error('boom');
            },
          },
          clock,
        ),
      ),
    ).toThrow('boom');
    expect(ctx.calls.slice(2, 5)).toEqual([['beginPath'], ['rect', 0, 0, 50, 100], ['clip']]);
    expect(ctx.calls.at(-1)).toEqual(['restore']);
  });
});

describe('paintFallbackGrid', () => {
  it('lays 15-pixel squares every 16 pixels over the background', () => {
    const ctx = fakeContext();
    paintFallbackGrid(ctx, { width: 32, height: 17 });
    expect(ctx.calls).toEqual([
      ['fillRect', '#12181d', 0, 0, 32, 17],
      ['fillRect', 'hsl(0, 34%, 32%)', 0, 0, 15, 15],
      ['fillRect', 'hsl(80, 34%, 32%)', 0, 16, 15, 15],
      ['fillRect', 'hsl(48, 34%, 32%)', 16, 0, 15, 15],
      ['fillRect', 'hsl(128, 34%, 32%)', 16, 16, 15, 15],
    ]);
  });
});

describe('framePaintLayerOrder', () => {
  it.each([
    [false, 0, ['main']],
    [false, 1, ['main']],
    [true, 0, ['main', 'baseline']],
    [true, 1, ['baseline', 'main']],
    [true, 2, ['main', 'baseline']],
  ] as const)('compare %s, frame %d: %j', (compare, frame, order) => {
    expect(framePaintLayerOrder(compare, frame)).toEqual(order);
  });
});
