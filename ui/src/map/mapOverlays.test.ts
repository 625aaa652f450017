import { describe, expect, it } from 'vitest';
import { surfaceStylePreset } from '../render/surfaceStyles';
import { createTerrainContourOverlayDraws, paintContourSegments } from './terrainContourOverlay';
import { haloTile } from '../testing/testTiles';
import { createViewportShadowOverlayDraws, paintShadowRects, type ViewportShadowInput } from './viewportShadowOverlay';
import { paintWorldOriginMarker, worldOriginMarkerPosition } from './worldOriginMarker';

describe('contour lines', () => {
  // One tile of 2 x 2 interior cells over quarts 0..4, shown 1:10 on a 40 x 40 canvas.
  const view = { minX: 0, minZ: 0, maxX: 4, maxZ: 4 };
  const canvasSize = { width: 40, height: 40 };
  const draws = (surface: (x: number, z: number) => number, tileKey = '0:0:2:2') =>
    createTerrainContourOverlayDraws({ tiles: [haloTile(tileKey, 2, surface)], viewport: view, canvasSize });

  it.each([
    ['23.9 beside 24.0 crosses 24', (x: number) => (x === 0 ? 23.9 : 24), [{ x1: 20, y1: 0, x2: 20, y2: 20 }, { x1: 20, y1: 20, x2: 20, y2: 40 }], 0.16 + 0.1 / 60],
    ['13 beside 23 stays in one band', (x: number) => (x === 0 ? 13 : 23), [], 0],
    ['a cliff caps the alpha at 0.5', (x: number) => (x === 0 ? 0 : 100), [{ x1: 20, y1: 0, x2: 20, y2: 20 }, { x1: 20, y1: 20, x2: 20, y2: 40 }], 0.5],
  ])('%s', (_name, surface, segments, alpha) => {
    const out = draws((x) => surface(x));
    expect(out.map(({ x1, y1, x2, y2 }) => ({ x1, y1, x2, y2 }))).toEqual(segments);
    for (const s of out) expect(s.alpha).toBeCloseTo(alpha, 12);
  });

  it('draws horizontal segments along the lower edge', () => {
    const out = draws((_x, z) => (z === 0 ? 10 : 14));
    expect(out.map(({ x1, y1, x2, y2 }) => [x1, y1, x2, y2])).toEqual([
      [0, 20, 20, 20],
      [20, 20, 40, 20],
    ]);
  });

  it('never crosses a tile border, even when the next tile crosses a contour', () => {
    // The halo cell right of the last interior column differs, and a neighbour tile starts there.
    const left = haloTile('0:0:2:2', 2, (x) => (x >= 2 ? 50 : 10));
    const right = haloTile('4:0:2:2', 2, () => 50);
    const out = createTerrainContourOverlayDraws({ tiles: [left, right], viewport: { minX: 0, minZ: 0, maxX: 8, maxZ: 4 }, canvasSize: { width: 80, height: 40 } });
    expect(out).toEqual([]);
  });

  it('strokes one path per alpha text, half a pixel in', () => {
    const calls: string[] = [];
    const ctx = {
      save: () => calls.push('save'),
      restore: () => calls.push('restore'),
      beginPath: () => calls.push('begin'),
      stroke: () => calls.push('stroke'),
      moveTo: (x: number, y: number) => calls.push(`m${x},${y}`),
      lineTo: (x: number, y: number) => calls.push(`l${x},${y}`),
      set strokeStyle(v: string) {
        calls.push(v);
      },
      lineWidth: 0,
    };
    paintContourSegments(ctx as never, [
      { x1: 1, y1: 2, x2: 1, y2: 5, alpha: 0.2 },
      { x1: 3, y1: 2, x2: 3, y2: 5, alpha: 0.2001 },
      { x1: 0, y1: 0, x2: 4, y2: 0, alpha: 0.5 },
    ]);
    expect(calls).toEqual([
      'save',
      'rgba(255, 242, 183, 0.200)',
      'begin',
      'm1.5,2.5',
      'l1.5,5.5',
      'm3.5,2.5',
      'l3.5,5.5',
      'stroke',
      'rgba(255, 242, 183, 0.500)',
      'begin',
      'm0.5,0.5',
      'l4.5,0.5',
      'stroke',
      'restore',
    ]);
  });
});

describe('viewport shadows', () => {
  // Light from the west along x (azimuth 270): blockers lie towards negative x.
  const style = {
    ...surfaceStylePreset('natural-atlas'),
    lightAzimuthDeg: 270,
    lightElevationDeg: 45,
    castShadowStrength: 0.4,
    castShadowLength: 4,
    castShadowSamples: 4,
    castShadowSoftness: 1,
  };
  const wall = (x: number) => (x <= 3 ? 200 : 64);
  const base = (over: Partial<ViewportShadowInput> = {}): ViewportShadowInput => ({
    tiles: [haloTile('0:0:8:1', 8, wall)],
    viewport: { minX: 0, minZ: 0, maxX: 8, maxZ: 8 },
    canvasSize: { width: 80, height: 80 },
    style,
    enabled: true,
    ...over,
  });

  it('shades the cells east of a wall', () => {
    const rects = createViewportShadowOverlayDraws(base());
    const columns = [...new Set(rects.map((r) => r.x))].sort((a, b) => a - b);
    expect(columns).toEqual([40, 50, 60, 70]);
    for (const r of rects) {
      expect(r.width).toBe(10);
      expect(r.height).toBe(10);
      expect(r.alpha).toBeGreaterThan(0);
      expect(r.alpha).toBeLessThanOrEqual(0.4 * 0.42);
    }
  });

  it('casts across tile borders', () => {
    const west = haloTile('0:0:4:1', 4, () => 200);
    const east = haloTile('4:0:4:1', 4, () => 64);
    const rects = createViewportShadowOverlayDraws(base({ tiles: [west, east] }));
    expect(new Set(rects.map((r) => r.x))).toEqual(new Set([40, 50, 60, 70]));
  });

  it.each([
    ['disabled', { enabled: false }],
    ['strength 0 (every preset but natural-atlas)', { style: { ...style, castShadowStrength: 0 } }],
    ['no samples', { style: { ...style, castShadowSamples: 0 } }],
    ['no length', { style: { ...style, castShadowLength: 0 } }],
    ['no canvas area', { canvasSize: { width: 0, height: 80 } }],
    ['cave-view tiles', { tiles: [haloTile('0:0:8:1', 8, wall, { extra: { caveView: 'full' } })] }],
  ])('no rectangles when %s', (_name, over) => {
    expect(createViewportShadowOverlayDraws(base(over as Partial<ViewportShadowInput>))).toEqual([]);
  });

  it('finds blockers exactly where the text keys would, negative coordinates and mixed steps included', () => {
    // A coarse tile under a fine one, at negative quarts with a fractional step.
    const coarse = haloTile('-9:-9:4:2.25', 4, (x) => (x <= 1 ? 180 : 60));
    const fine = haloTile('-4.5:-4.5:8:0.5625', 8, (x) => (x <= 2 ? 150 : 62));
    const input = base({
      tiles: [coarse, fine],
      viewport: { minX: -9, minZ: -9, maxX: 0, maxZ: 0 },
      canvasSize: { width: 90, height: 90 },
      style: { ...style, castShadowLength: 6, castShadowSamples: 6 },
    });
    const expected = referenceShadows(input);
    expect(expected.length).toBeGreaterThan(10);
    expect(createViewportShadowOverlayDraws(input)).toEqual(expected);
  });

  it('fills one path per fill text and leaves out fills that round to nothing', () => {
    const calls: string[] = [];
    const ctx = {
      set fillStyle(v: string) {
        calls.push(v);
      },
      beginPath: () => calls.push('begin'),
      rect: (x: number, y: number, w: number, h: number) => calls.push(`${x},${y},${w},${h}`),
      fill: () => calls.push('fill'),
    };
    paintShadowRects(ctx as never, [
      { x: 0, y: 0, width: 10, height: 10, alpha: 0.1 },
      { x: 0, y: 10, width: 10, height: 10, alpha: 0.2 },
      { x: 0, y: 20, width: 10, height: 10, alpha: 0.0004 },
      { x: 10, y: 0, width: 10, height: 10, alpha: 0.1001 },
    ]);
    expect(calls).toEqual(['rgba(0, 0, 0, 0.100)', 'begin', '0,0,10,10', '10,0,10,10', 'fill', 'rgba(0, 0, 0, 0.200)', 'begin', '0,10,10,10', 'fill']);
  });
});

/** The overlay computed literally: text keys in a map, as the rule reads. */
function referenceShadows(input: ViewportShadowInput) {
  const round = (v: number) => Math.floor(v + 0.5);
  const samples: { qx: number; qz: number; step: number; s: number }[] = [];
  for (const tile of input.tiles) {
    const [minX, minZ, size, stepQuart] = tile.tileKey.split(':').map(Number) as [number, number, number, number];
    const stride = Math.sqrt(tile.surface.length);
    const interior = stride - 3;
    const step = (size * stepQuart) / interior;
    for (let x = 0; x < interior; x++) {
      for (let z = 0; z < interior; z++) {
        const s = tile.surface[(x + 1) * stride + (z + 1)]!;
        if (Number.isFinite(s)) samples.push({ qx: minX + x * step, qz: minZ + z * step, step, s });
      }
    }
  }
  const keyed = new Map<string, number>();
  for (const p of samples) keyed.set(`${round(p.qx / p.step) * p.step}:${round(p.qz / p.step) * p.step}`, p.s);
  const st = input.style;
  const az = (st.lightAzimuthDeg * Math.PI) / 180;
  const el = (st.lightElevationDeg * Math.PI) / 180;
  const lx = Math.sin(az) * Math.cos(el);
  const lz = -Math.cos(az) * Math.cos(el);
  const planar = Math.hypot(lx, lz) || 1;
  const length = Math.min(128, Math.max(1, st.castShadowLength));
  const steps = Math.min(24, Math.max(1, Math.round(st.castShadowSamples)));
  const slope = Math.tan((Math.max(1, st.lightElevationDeg) * Math.PI) / 180);
  const soft = Math.max(0.15, st.castShadowSoftness);
  const v = input.viewport;
  const sx = input.canvasSize.width / (v.maxX - v.minX);
  const sz = input.canvasSize.height / (v.maxZ - v.minZ);
  const out = [];
  for (const p of samples) {
    let occ = 0;
    for (let k = 1; k <= steps; k++) {
      const d = (k / steps) * length;
      const bx = p.qx + (lx / planar) * d * p.step;
      const bz = p.qz + (lz / planar) * d * p.step;
      const b = keyed.get(`${round(bx / p.step) * p.step}:${round(bz / p.step) * p.step}`);
      if (b === undefined) continue;
      const excess = b - (p.s + d * slope * p.step);
      if (excess > 0) occ = Math.max(occ, Math.min(1, Math.max(0, (excess / (48 * soft)) * (1 - ((k - 1) / steps) * 0.65))));
    }
    const x = (p.qx - v.minX) * sx;
    const y = (p.qz - v.minZ) * sz;
    if (occ > 0 && x + p.step * sx > 0 && y + p.step * sz > 0 && x < input.canvasSize.width && y < input.canvasSize.height) {
      out.push({ x, y, width: p.step * sx, height: p.step * sz, alpha: Math.min(0.45, st.castShadowStrength) * occ * 0.42 });
    }
  }
  return out;
}

describe('world-origin marker', () => {
  const canvasSize = { width: 200, height: 100 };
  it.each([
    ['centred', { minX: -50, minZ: -25, maxX: 50, maxZ: 25 }, undefined, { x: 100, y: 50 }],
    ['on the edge', { minX: 0, minZ: -25, maxX: 100, maxZ: 25 }, undefined, { x: 0, y: 50 }],
    ['outside', { minX: 1, minZ: -25, maxX: 101, maxZ: 25 }, undefined, undefined],
    ['behind a wipe split at 30 %', { minX: -50, minZ: -25, maxX: 50, maxZ: 25 }, 30, undefined],
    ['left of a mirror split', { minX: -20, minZ: -25, maxX: 80, maxZ: 25 }, 50, { x: 40, y: 50 }],
  ])('%s', (_name, viewport, split, expected) => {
    expect(worldOriginMarkerPosition({ canvasSize, viewport, view: '2d', compareSplitPercent: split })).toEqual(expected);
  });

  it('is not drawn in the 3D view', () => {
    expect(worldOriginMarkerPosition({ canvasSize, viewport: { minX: -1, minZ: -1, maxX: 1, maxZ: 1 }, view: '3d' })).toBeUndefined();
  });

  it('paints the circle, cross and caption', () => {
    const texts: string[] = [];
    const noop = () => undefined;
    const ctx = { save: noop, restore: noop, beginPath: noop, arc: noop, fill: noop, stroke: noop, moveTo: noop, lineTo: noop, fillText: (t: string, x: number, y: number) => texts.push(`${t}@${x},${y}`) };
    expect(paintWorldOriginMarker(ctx as never, { canvasSize, viewport: { minX: -50, minZ: -25, maxX: 50, maxZ: 25 }, view: '2d' })).toBe(true);
    expect(texts).toEqual(['WORLD ORIGIN@100,72']);
  });
});
