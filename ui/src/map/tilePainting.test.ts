import { describe, expect, it } from 'vitest';
import type { TileJob, TileResult, ViewportQuartBounds } from '../render/renderSession';
import { surfaceStylePreset } from '../render/surfaceStyles';
import { expectedStackLevel, OVERWORLD_LEVEL, stackLevelPaintKey } from '../render/stackLevel';
import { altitudeRamp, createBiomeCellDraws } from './biomeCellPainter';
import { TileCache } from './tileCache';
import {
  createTargetCoverageSummary,
  pickMapCellAtCanvasPoint,
  sortTilesForPaint,
  summarizeTerrainVariation,
  targetTilesForJobs,
  tileBoundsFromKey,
  tileTerrainExtents,
  tileGridGeometry,
  snapScreenRectToDevicePixels,
  tileScreenRect,
  tilesHiddenUnderFiner,
  tilesOverlappingViewport,
} from './tileGeometry';
import {
  biomeColorRevision,
  colorRevision,
  shouldStartTileRaster,
  surfaceStyleKey,
  TileRasterCache,
  tileRasterKey,
} from './tileRasterCache';
import { effectiveSurfaceStyle, renderTileSurfacePicture } from './tileSurfacePicture';
import { haloTile } from '../testing/testTiles';
import { collectShadowNeighbours, expectedShadowSignature, shadowNeighbourOffsets } from './shadowNeighbours';
import { castShadowReach } from '../render/surfaceRenderer';

const lookup = (id: string) => (id === 'minecraft:river' ? '#4c83b0' : ' 769F55 ');

describe('tile geometry', () => {
  it.each([
    ['-576:0:256:0.5625', { minX: -576, minZ: 0, maxX: -432, maxZ: 144, tileSize: 256, stepQuart: 0.5625 }],
    ['0:0::', { minX: 0, minZ: 0, maxX: 8, maxZ: 8, tileSize: 4, stepQuart: 2 }],
    ['0:0:0:1', undefined],
    ['x:0:4:1', undefined],
    ['0:0:4', undefined],
  ])('bounds of %s', (tileKey, expected) => {
    expect(tileBoundsFromKey({ tileKey, stepQuart: 2, tileSize: 4 })).toEqual(expected);
  });

  it.each([
    [259 * 259, { stride: 259, halo: 1, interior: 256 }],
    [25, { stride: 5, halo: 1, interior: 2 }],
    [16, { stride: 4, halo: 0, interior: 4 }],
    [20, undefined],
  ])('grid of %d samples', (n, expected) => {
    expect(tileGridGeometry(n)).toEqual(expected);
  });

  it('maps tiles to screen rectangles', () => {
    const viewport = { minX: 0, minZ: 0, maxX: 100, maxZ: 50 };
    expect(tileScreenRect({ tileKey: '25:0:5:5', stepQuart: 5 }, viewport, { width: 200, height: 100 })).toEqual({ x: 50, y: 0, width: 50, height: 50 });
    expect(tileScreenRect({ tileKey: '25:0:5:5', stepQuart: 5 }, { ...viewport, maxX: 0 }, { width: 200, height: 100 })).toBeUndefined();
  });

  it.each([
    // ratio, a tile's left edge and width in CSS pixels, its right-hand neighbour's width
    [1, 100.4, 410.3, 410.3],
    [2, 99.9, 409.73, 409.73],
    [1.5, 17.2, 33.33, 40.01],
  ])('puts shared tile edges on one whole device pixel (ratio %d)', (ratio, x, width, nextWidth) => {
    const left = snapScreenRectToDevicePixels({ x, y: 0.3, width, height: 50.6 }, ratio);
    const right = snapScreenRectToDevicePixels({ x: x + width, y: 0.3, width: nextWidth, height: 50.6 }, ratio);
    expect(right.x).toBeCloseTo(left.x + left.width, 9);
    for (const edge of [left.x, left.x + left.width, right.x + right.width, left.y, left.y + left.height]) {
      expect(Number.isInteger(Math.round(edge * ratio * 1e9) / 1e9)).toBe(true);
    }
    expect(Math.abs(left.x + left.width - (x + width))).toBeLessThanOrEqual(0.5 / ratio);
  });

  it('selects viewport tiles strictly and keeps tiles without bounds', () => {
    const tiles = [
      { tileKey: '0:0:10:1', stepQuart: 1 },
      { tileKey: '10:0:10:1', stepQuart: 1 },
      { tileKey: '-10:0:10:1', stepQuart: 1 },
      { tileKey: 'bad', stepQuart: 1 },
    ];
    expect(tilesOverlappingViewport(tiles, { minX: 0, minZ: 0, maxX: 10, maxZ: 10 }).map((t) => t.tileKey)).toEqual(['0:0:10:1', 'bad']);
  });

  it('finds target tiles in job order and summarises coverage', () => {
    const cache = new TileCache();
    cache.set({ ...haloTile('0:0:2:1', 2, () => 70), sampleKey: 'a' });
    cache.set({ ...haloTile('2:0:2:1', 2, () => 70), sampleKey: 'b' });
    const job = (tileKey: string, sampleKey?: string) => ({ tileKey, sampleKey }) as TileJob;
    const targets = targetTilesForJobs([job('2:0:2:1', 'b'), job('9:0:2:1', 'z'), job('0:0:2:1', 'a')], cache);
    expect(targets.map((t) => t.tileKey)).toEqual(['2:0:2:1', '0:0:2:1']);
    expect(cache.values().map((t) => t.tileKey)).toEqual(['2:0:2:1', '0:0:2:1']);
    expect(createTargetCoverageSummary(2, 3, 5)).toEqual({ targetTiles: 2, targetCoverage: 2 / 3, fallbackTiles: 3 });
    expect(createTargetCoverageSummary(0, 0, 0).targetCoverage).toBe(1);
  });

  it('paints coarse tiles under fine ones, keeping order within a step', () => {
    const order = sortTilesForPaint([
      { tileKey: 'a:0:4:1', stepQuart: 1 },
      { tileKey: 'b:0:4:4', stepQuart: 4 },
      { tileKey: 'c:0:4:1', stepQuart: 1 },
      { tileKey: 'd:0:4:2', stepQuart: 2 },
    ]);
    expect(order.map((t) => t.tileKey[0])).toEqual(['b', 'd', 'a', 'c']);
  });
});

describe('tilesHiddenUnderFiner', () => {
  const key = (minX: number, minZ: number, size: number, step: number, extra: Partial<TileResult> = {}) =>
    ({ tileKey: `${minX}:${minZ}:${size}:${step}`, stepQuart: step, ...extra }) as TileResult;
  // A coarse tile over 0..64 and the four fine tiles of 32 quarts that fill it.
  const coarse = key(0, 0, 16, 4);
  const fine = [key(0, 0, 16, 2), key(32, 0, 16, 2), key(0, 32, 16, 2), key(32, 32, 16, 2)];
  const view = { minX: 0, minZ: 0, maxX: 64, maxZ: 64 };
  const hiddenKeys = (tiles: TileResult[], viewport = view) => [...tilesHiddenUnderFiner(tiles, viewport)].map((t) => t.tileKey);

  it.each([
    ['all four fine tiles', fine, ['0:0:16:4']],
    ['three of them', fine.slice(0, 3), []],
    ['three, with the missing quarter outside the view', fine.slice(0, 3), ['0:0:16:4'], { minX: 0, minZ: 0, maxX: 64, maxZ: 30 }],
    ['nothing finer: a coarser tile of the same span is the hidden one', [key(0, 0, 8, 8)], ['0:0:8:8']],
    ['a cave tile among them', [...fine.slice(0, 3), key(32, 32, 16, 2, { caveView: 'layered' })], []],
  ] as Array<[string, TileResult[], string[], ViewportQuartBounds?]>)('a coarse tile under %s', (_name, over, expected, viewport = view) => {
    expect(hiddenKeys([coarse, ...over], viewport)).toEqual(expected);
  });

  it('hides nothing finer than itself or without bounds, and a coarse tile under a finer coarse one in turn', () => {
    const middle = key(0, 0, 32, 2);
    expect(hiddenKeys([key(0, 0, 8, 16), coarse, middle, { tileKey: 'nope', stepQuart: 1 } as TileResult])).toEqual(['0:0:8:16', '0:0:16:4']);
  });
});

describe('pickMapCellAtCanvasPoint', () => {
  const left = haloTile('0:0:4:1', 4, (x, z) => 60 + 10 * x + z, { biome: (x) => (x === 3 ? 1 : 0) });
  const right = haloTile('4:0:4:1', 4, (x) => 100 + x);
  const viewport = { minX: 0, minZ: 0, maxX: 8, maxZ: 4 };
  const canvas = { width: 80, height: 40 };

  it('answers the interior cell under the point', () => {
    expect(pickMapCellAtCanvasPoint([left, right], viewport, canvas, { x: 35, y: 25 })).toEqual({
      biome: 'minecraft:river',
      surface: 92,
      terrain: Number.POSITIVE_INFINITY,
      quartX: 3,
      quartZ: 2,
    });
  });

  it('carries the Y of a cave view tile, and none of a surface tile', () => {
    const cave = { ...left, caveView: 'layered' as const, yLevel: 20 };
    expect(pickMapCellAtCanvasPoint([cave], viewport, canvas, { x: 35, y: 25 })).toMatchObject({ yLevel: 20, quartX: 3 });
    const surface = { ...left, caveView: 'off' as const, yLevel: 320 };
    expect(pickMapCellAtCanvasPoint([surface], viewport, canvas, { x: 35, y: 25 })).not.toHaveProperty('yLevel');
  });

  it('gives a point on the border between two tiles to the tile whose minimum edge it is', () => {
    expect(pickMapCellAtCanvasPoint([left, right], viewport, canvas, { x: 40, y: 0 })).toMatchObject({ surface: 100, quartX: 4 });
  });

  it('answers nothing outside every tile or on a canvas without size', () => {
    expect(pickMapCellAtCanvasPoint([left], viewport, canvas, { x: 60, y: 0 })).toBeUndefined();
    expect(pickMapCellAtCanvasPoint([left], viewport, { width: 0, height: 40 }, { x: 1, y: 1 })).toBeUndefined();
  });
});

describe('summarizeTerrainVariation', () => {
  it('measures interior cells only', () => {
    // Halo cells hold extreme values that must not count.
    const tile = haloTile('0:0:2:1', 2, (x, z) => (x < 0 || z < 0 || x > 1 || z > 1 ? 999 : 70 + x), { terrain: (x) => (x === 0 ? -0.25 : 0.5) });
    expect(summarizeTerrainVariation([tile])).toEqual({ isFlat: false, surfaceRange: 1, terrainRange: 0.75 });
    expect(summarizeTerrainVariation([])).toEqual({ isFlat: true, surfaceRange: 0, terrainRange: 0 });
    expect(summarizeTerrainVariation([haloTile('0:0:2:1', 2, () => 64)]).isFlat).toBe(true);
    // Measured once per tile: the summary of a view combines the kept extremes.
    expect(tileTerrainExtents(tile)).toBe(tileTerrainExtents(tile));
    expect(summarizeTerrainVariation([tile, haloTile('0:0:2:1', 2, () => 80)])).toMatchObject({ isFlat: false, surfaceRange: 10 });
  });
});

describe('raster keys', () => {
  it('writes the style key in field order with four decimals at most', () => {
    const key = surfaceStyleKey({ ...surfaceStylePreset('veyra-relief'), ambient: 1 / 3, gamma: Number.NaN });
    expect(key.split(',').slice(0, 3)).toEqual(['ambient=0.3333', 'biomeColorStrength=0.86', 'castShadowLength=24']);
    expect(key).toContain('contourEnabled=true');
    expect(key).toContain('gamma=NaN');
    expect(key).toContain('lightAzimuthDeg=315');
    expect(key).toContain('slopeDarkenStrength=0.18');
    expect(key.split(',')).toHaveLength(21);
  });

  it('names the colours', () => {
    expect(biomeColorRevision(undefined)).toBe('default');
    expect(biomeColorRevision({ 'b:x': '#000002', 'a:x': '#000001' })).toBe('a:x=#000001|b:x=#000002');
    expect(colorRevision('grass', true, ['b', 'a'], null)).toBe('grass:a,b:default');
    expect(colorRevision('surface', false, ['b'], {})).toBe('surface:off:');
  });

  it('builds the ten parts', () => {
    const base = {
      tile: { tileKey: 't', sampleKey: 's' }, pixelSize: 319.6, styleKey: 'S', terrainShading: true, terrainShadows: false, surfaceContours: true,
      colorRevision: 'surface:off:default', levelKey: stackLevelPaintKey(OVERWORLD_LEVEL),
    };
    expect(tileRasterKey(base)).toBe(
      's::raster:320::S::shade:1::shadow:0::contour:1::cave:off::clip:off::colors:surface:off:default::level:-64:63:water:dry',
    );
    expect(tileRasterKey({ ...base, tile: { tileKey: 't' }, pixelSize: 0, caveView: 'full', clipHeight: 62.5 })).toBe(
      't::raster:1::S::shade:1::shadow:0::contour:1::cave:full::clip:63::colors:surface:off:default::level:-64:63:water:dry',
    );
    expect(tileRasterKey({ ...base, pixelSize: 166 })).not.toBe(tileRasterKey(base));
    // The same tile of another stack's sea (a tuned sea level, another dimension) is painted anew.
    expect(tileRasterKey({ ...base, levelKey: stackLevelPaintKey({ ...OVERWORLD_LEVEL, seaLevel: 40 }) })).not.toBe(tileRasterKey(base));
  });

  it('keeps the 384 most recent rasters', () => {
    const cache = new TileRasterCache<number>();
    for (let i = 0; i < 400; i++) cache.set(`k${i}`, i);
    expect(cache.size).toBe(384);
    expect(cache.get('k15')).toBeUndefined();
    expect(cache.get('k16')).toBe(16);
    cache.set('k400', 400);
    expect(cache.get('k16')).toBe(16);
    expect(cache.get('k17')).toBeUndefined();
  });

  it('stands in the newest raster of the same picture at another resolution, as long as it is kept', () => {
    const key = (pixelSize: number, clipHeight = 320) =>
      tileRasterKey({
        tile: { tileKey: 't', sampleKey: 's' }, pixelSize, styleKey: 'S', terrainShading: true, terrainShadows: false, surfaceContours: true,
        clipHeight, colorRevision: 'c', levelKey: 'level',
      });
    const cache = new TileRasterCache<string>(3);
    cache.set(key(256), 'full');
    expect(cache.standIn(key(256))).toBeUndefined();
    expect(cache.standIn(key(141))).toBe('full');
    // Another clip height is another picture.
    expect(cache.standIn(key(141, 100))).toBeUndefined();
    cache.set(key(141), 'drag');
    expect(cache.standIn(key(64))).toBe('drag');
    cache.set('a', 'a');
    cache.set('b', 'b');
    cache.set('c', 'c');
    expect(cache.standIn(key(64))).toBeUndefined();
    cache.clear();
    cache.set(key(141), 'again');
    expect(cache.standIn(key(256))).toBe('again');
  });

  it.each([
    [{ interacting: false, now: 10, deadline: 12 }, true],
    [{ interacting: false, now: 12, deadline: 12 }, true],
    [{ interacting: false, now: 12.1, deadline: 12 }, false],
    [{ interacting: true, now: 0, deadline: 12 }, false],
  ])('starts a raster for %j: %s', (input, expected) => {
    expect(shouldStartTileRaster(input)).toBe(expected);
  });
});

describe('cell painter', () => {
  const viewport = { minX: 0, minZ: 0, maxX: 4, maxZ: 4 };
  const canvas = { width: 40, height: 40 };

  it.each([
    ['layered', 'rgb(8, 13, 18)'],
    ['full', 'rgb(18, 28, 36)'],
  ] as const)('paints %s cave cells above the cave plane dark', (caveView, color) => {
    const style = { ...surfaceStylePreset('veyra-relief'), saturation: 1, contrast: 1, gamma: 1 };
    const tile = haloTile('0:0:2:2', 2, () => 70, { extra: { caveView, yLevel: 80 } });
    const draws = createBiomeCellDraws([tile], viewport, canvas, { colorLookup: lookup, caveView, style });
    expect(new Set(draws.map((d) => d.color))).toEqual(new Set([color]));
  });

  it('paints open and closed cave cells below the surface', () => {
    const style = { ...surfaceStylePreset('veyra-relief'), saturation: 1, contrast: 1, gamma: 1 };
    const tile = haloTile('0:0:2:2', 2, () => 70, { terrain: (x) => (x === 0 ? -1 : 1), extra: { yLevel: 10 } });
    const layered = createBiomeCellDraws([tile], viewport, canvas, { colorLookup: lookup, caveView: 'layered', style });
    // #769f55 = (118, 159, 85): open cells at 0.95, closed cells the flat rock colour.
    expect(layered.map((d) => d.color)).toEqual(['rgb(112, 151, 81)', 'rgb(112, 151, 81)', 'rgb(21, 23, 27)', 'rgb(21, 23, 27)']);
    const full = createBiomeCellDraws([tile], viewport, canvas, { colorLookup: lookup, caveView: 'full', style });
    expect(full.map((d) => d.color)).toEqual(['rgb(124, 167, 89)', 'rgb(124, 167, 89)', 'rgb(31, 41, 22)', 'rgb(31, 41, 22)']);
  });

  it('widens halo cells by half a pixel and paints missing surfaces dark', () => {
    const tile = haloTile('0:0:2:2', 2, () => Number.NaN);
    const style = { ...surfaceStylePreset('veyra-relief'), saturation: 1, contrast: 1, gamma: 1 };
    const draws = createBiomeCellDraws([tile], viewport, canvas, { colorLookup: lookup, style });
    expect(draws[0]).toEqual({ x: 0, y: 0, width: 20.5, height: 20.5, color: 'rgb(36, 48, 57)' });
    expect(draws.map((d) => [d.x, d.y])).toEqual([
      [0, 0],
      [0, 20],
      [20, 0],
      [20, 20],
    ]);
  });

  it('darkens deep water and follows the altitude ramp on flat unshaded land', () => {
    const style = { ...surfaceStylePreset('veyra-relief'), saturation: 1, contrast: 1, gamma: 1, biomeColorStrength: 0, heightTintStrength: 0 };
    const land = haloTile('0:0:2:2', 2, () => 94);
    const [cell] = createBiomeCellDraws([land], viewport, canvas, { colorLookup: lookup, style, terrainShading: false });
    expect(cell.color).toBe('rgb(138, 155, 104)');
    expect(altitudeRamp(0)).toEqual({ r: 108, g: 152, b: 96 });
    expect(altitudeRamp(500)).toEqual({ r: 224, g: 228, b: 224 });
    const deep = haloTile('0:0:2:2', 2, () => 23);
    const [water] = createBiomeCellDraws([deep], viewport, canvas, { colorLookup: lookup, style });
    // depth 1: flat water (32, 78, 128) darkened by 0.18.
    expect(water.color).toBe('rgb(26, 64, 105)');
  });
});

describe('painting each dimension\'s sea', () => {
  const viewport = { minX: 0, minZ: 0, maxX: 4, maxZ: 4 };
  const canvas = { width: 40, height: 40 };
  const style = { ...surfaceStylePreset('veyra-relief'), saturation: 1, contrast: 1, gamma: 1 };
  const nether = expectedStackLevel('minecraft:the_nether');
  const end = expectedStackLevel('minecraft:the_end');
  /** The painted colours' kinds: lava orange (red well above blue), water blue, or neither. */
  const kind = (color: string) => {
    const [r, , b] = color.match(/\d+/g)!.map(Number);
    return r > b + 60 ? 'lava' : b > r + 40 ? 'water' : 'other';
  };

  it.each([
    ['the overworld: water below 63', OVERWORLD_LEVEL, 40, 'water'],
    ['the nether: lava below 32', nether, 20, 'lava'],
    ['the end: no sea at all', end, -10, 'other'],
    ['the nether above its sea: land', nether, 60, 'other'],
  ] as const)('%s', (_name, stackLevel, surface, expected) => {
    const tile = haloTile('0:0:2:2', 2, () => surface, { palette: ['minecraft:plains'] });
    const draws = createBiomeCellDraws([tile], viewport, canvas, { colorLookup: lookup, style, stackLevel, terrainShading: false });
    expect(new Set(draws.map((d) => kind(d.color)))).toEqual(new Set([expected]));
    const picture = renderTileSurfacePicture(tile, { colorLookup: lookup, style, stackLevel, terrainShading: false, terrainShadows: false, surfaceContours: false })!;
    expect(kind(`rgb(${picture.data[0]}, ${picture.data[1]}, ${picture.data[2]})`)).toBe(expected);
  });

  it.each([
    ['open below the Nether\'s sea level is lava (no aquifers there)', nether, 20, 'lava'],
    ['open above it keeps the biome colour', nether, 40, 'other'],
    ['the overworld\'s aquifers decide its caves: the biome colour', OVERWORLD_LEVEL, -20, 'other'],
  ] as const)('cave cells: %s', (_name, stackLevel, yLevel, expected) => {
    const tile = haloTile('0:0:2:2', 2, () => 120, { terrain: () => -1, palette: ['minecraft:plains'], extra: { caveView: 'layered', yLevel } });
    const draws = createBiomeCellDraws([tile], viewport, canvas, { colorLookup: lookup, caveView: 'layered', style, stackLevel });
    expect(new Set(draws.map((d) => kind(d.color)))).toEqual(new Set([expected]));
  });
});

describe('renderTileSurfacePicture', () => {
  const tile = haloTile('0:0:4:1', 4, (x, z) => 64 + 6 * x + 3 * z, { biome: (x) => (x === 3 ? 1 : 0) });
  const features = { terrainShading: true, terrainShadows: true, surfaceContours: true };

  it('renders surface tiles and leaves cave tiles to the cell painter', () => {
    const picture = renderTileSurfacePicture(tile, { ...features, colorLookup: lookup, style: surfaceStylePreset('natural-atlas') });
    expect(picture?.width).toBe(4);
    expect(picture?.data).toHaveLength(64);
    expect(renderTileSurfacePicture({ ...tile, caveView: 'full' }, { ...features, colorLookup: lookup, style: surfaceStylePreset('natural-atlas') })).toBeUndefined();
    expect(renderTileSurfacePicture({ ...tile, tileKey: 'bad' }, { ...features, colorLookup: lookup, style: surfaceStylePreset('natural-atlas') })).toBeUndefined();
    const broken = { ...tile, biomes: new Uint16Array(3) };
    expect(renderTileSurfacePicture(broken, { ...features, colorLookup: lookup, style: surfaceStylePreset('natural-atlas') })).toBeUndefined();
  });

  it('renders a tile again from its kept grids after a style change, and anew when clip or colours change', () => {
    const world = haloTile('0:0:8:1', 8, (x, z) => 60 + 5 * x - 2 * z, { biome: (x) => (x > 4 ? 1 : 0) });
    const colorLookup: (id: string) => string = lookup;
    const base = { terrainShading: true, terrainShadows: false, surfaceContours: true, colorLookup, style: surfaceStylePreset('natural-atlas') };
    // The same tile object each time, as the memory cache hands it; each case against a fresh copy of it.
    const cases: Array<Partial<typeof base> & { clipHeight?: number }> = [
      {},
      { style: { ...base.style, diffuseStrength: 0.1, ambient: 0.9 } },
      { style: { ...base.style, diffuseStrength: 0.1, ambient: 0.9 }, clipHeight: 70 },
      { colorLookup: () => '#803020' },
      {},
    ];
    for (const change of cases) {
      const options = { ...base, ...change };
      const kept = renderTileSurfacePicture(world, options)!;
      const fresh = renderTileSurfacePicture({ ...world }, options)!;
      expect(Buffer.from(kept.data)).toEqual(Buffer.from(fresh.data));
    }
  });

  // Cast shadows reach further than the one-cell halo, so they are left out here.
  it('shades two neighbouring tiles exactly as one tile spanning both (no seam)', () => {
    const world = (x: number, z: number) => 70 + 12 * Math.sin(x / 3) + 7 * Math.cos(z / 2) + 0.1 * x * z;
    const options = { terrainShading: true, terrainShadows: false, surfaceContours: true, colorLookup: lookup, style: surfaceStylePreset('natural-atlas') };
    const left = renderTileSurfacePicture(haloTile('0:0:8:1', 8, world), options)!;
    const right = renderTileSurfacePicture(haloTile('8:0:8:1', 8, (x, z) => world(x + 8, z)), options)!;
    const whole = renderTileSurfacePicture(haloTile('0:0:16:1', 16, world), options)!;
    const pixel = (picture: { width: number; data: Uint8ClampedArray }, x: number, z: number) =>
      Array.from(picture.data.slice((z * picture.width + x) * 4, (z * picture.width + x) * 4 + 4));
    for (let z = 0; z < 8; z++) {
      for (let x = 0; x < 8; x++) {
        expect(pixel(left, x, z)).toEqual(pixel(whole, x, z));
        expect(pixel(right, x, z)).toEqual(pixel(whole, x + 8, z));
      }
    }
  });

  it('casts shadows across a tile border exactly as one tile spanning both', () => {
    // A peak near the left tile's east edge; the sun in the north-west throws its shadow east.
    const world = (x: number, z: number) => 70 + 60 * Math.exp(-((x - 12) ** 2 + (z - 6) ** 2) / 8) + 2 * Math.sin(z / 3);
    const left = haloTile('0:0:16:1', 16, world);
    const right = haloTile('16:0:16:1', 16, (x, z) => world(x + 16, z));
    const whole = haloTile('0:0:32:1', 32, world);
    const cached = new Map([left, right].map((t) => [t.tileKey, t]));
    const style = surfaceStylePreset('natural-atlas');
    const options = { terrainShading: true, terrainShadows: true, surfaceContours: true, colorLookup: lookup, style };
    const around = (t: TileResult) => collectShadowNeighbours(t, effectiveSurfaceStyle(style, options), (key) => cached.get(key));
    expect([...around(right).tiles.keys()]).toEqual(['-1,0']);
    const picture = (t: TileResult) => renderTileSurfacePicture(t, { ...options, shadowNeighbours: around(t) })!;
    const pixel = (p: { width: number; data: Uint8ClampedArray }, x: number, z: number) =>
      Array.from(p.data.slice((z * p.width + x) * 4, (z * p.width + x) * 4 + 4));
    const [leftPicture, rightPicture, wholePicture] = [picture(left), picture(right), picture(whole)];
    const alone = renderTileSurfacePicture(right, options)!;
    let cutOff = 0;
    for (let z = 0; z < 16; z++) {
      for (let x = 0; x < 16; x++) {
        expect(pixel(leftPicture, x, z)).toEqual(pixel(wholePicture, x, z));
        expect(pixel(rightPicture, x, z)).toEqual(pixel(wholePicture, x + 16, z));
        if (pixel(alone, x, z).join() !== pixel(rightPicture, x, z).join()) cutOff += 1;
      }
    }
    // Shaded alone, the right tile loses the shadow that crosses into it.
    expect(cutOff).toBeGreaterThan(5);
  });

  it('foresees from the jobs alone the neighbours a raster will be painted with once their tiles are in', () => {
    const style = effectiveSurfaceStyle(surfaceStylePreset('natural-atlas'), { terrainShading: true, terrainShadows: true, surfaceContours: false });
    // The tile at the origin and every tile its shadows reach into.
    const offsets = shadowNeighbourOffsets(16, castShadowReach(style)!);
    expect(offsets.length).toBeGreaterThan(0);
    const grid = [[0, 0], ...offsets].map(([tx, tz]) => haloTile(`${tx * 16}:${tz * 16}:16:1`, 16, () => 70));
    const tiles = new Map(grid.map((t) => [t.tileKey, { ...t, sampleKey: `${t.tileKey}|exact` }]));
    const jobs = new Map([...tiles.values()].map((t) => [t.tileKey, { tileKey: t.tileKey, sampleKey: t.sampleKey }]));
    const [origin, outer] = grid;
    const painted = collectShadowNeighbours(tiles.get(origin.tileKey)!, style, (key) => tiles.get(key));
    expect(painted.complete).toBe(true);
    expect(expectedShadowSignature(jobs.get(origin.tileKey)!, style, (key) => jobs.get(key))).toBe(painted.signature);
    // A tile at the edge casts into tiles no job brings: no raster with every neighbour can be stored for it.
    expect(expectedShadowSignature(jobs.get(outer.tileKey)!, style, (key) => jobs.get(key))).toBeUndefined();
    // Cave views and shadows switched off reach into nothing.
    expect(expectedShadowSignature({ tileKey: origin.tileKey, caveView: 'layered' }, style, (key) => jobs.get(key))).toBe('');
    const noShadows = effectiveSurfaceStyle(surfaceStylePreset('natural-atlas'), { terrainShading: true, terrainShadows: false, surfaceContours: false });
    expect(expectedShadowSignature(jobs.get(origin.tileKey)!, noShadows, (key) => jobs.get(key))).toBe('');
  });

  it('clips at the map Y level', () => {
    const clipped = renderTileSurfacePicture(tile, { ...features, colorLookup: lookup, style: surfaceStylePreset('veyra-relief'), clipHeight: 70 });
    const o = (3 * 4 + 3) * 4;
    expect(Array.from(clipped!.data.slice(o, o + 3))).toEqual([40, 42, 41]);
  });

  it('reduces the style to a flat colour base without terrain shading', () => {
    const style = surfaceStylePreset('natural-atlas');
    expect(effectiveSurfaceStyle(style, { terrainShading: true, terrainShadows: false, surfaceContours: true })).toMatchObject({ castShadowStrength: 0, contourEnabled: false });
    expect(effectiveSurfaceStyle(surfaceStylePreset('veyra-relief'), { terrainShading: true, terrainShadows: true, surfaceContours: true }).contourEnabled).toBe(true);
    expect(effectiveSurfaceStyle(style, { terrainShading: false, terrainShadows: true, surfaceContours: true })).toMatchObject({
      ambient: 1,
      diffuseStrength: 0,
      slopeDarkenStrength: 0,
      curvatureStrength: 0,
      heightTintStrength: 0,
      contourEnabled: false,
      contourStrength: 0,
      castShadowStrength: 0,
    });
    // Unlit, a pixel on a slope looks exactly like the same height on flat ground; lit, it does not.
    const picture = (height: (x: number) => number, terrainShading: boolean) =>
      renderTileSurfacePicture(haloTile('0:0:4:1', 4, height), { terrainShading, terrainShadows: true, surfaceContours: true, colorLookup: lookup, style });
    const at = (p: ReturnType<typeof picture>) => Array.from(p!.data.slice(8, 12));
    expect(at(picture((x) => 70 + 5 * x, false))).toEqual(at(picture(() => 80, false)));
    expect(at(picture((x) => 70 + 5 * x, true))).not.toEqual(at(picture(() => 80, true)));
  });
});
