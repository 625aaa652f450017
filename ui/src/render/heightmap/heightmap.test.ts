import { describe, expect, it } from 'vitest';
import type { TileResult } from '../renderSession';
import { buildViewportHeightField, heightFieldLongEdge, rgbaFromColorText, UNKNOWN_CELL_RGBA, type ViewportHeightField } from './viewportHeightField';
import {
  analyzeHeightmapField,
  buildHeightmapMesh,
  heightmapDiagnosticsLine,
  packHeightmapMeshUniforms,
  shouldUploadMeshRevision,
  type HeightmapMeshInput,
} from './heightmapMesh';
import { createOrbitCamera, PITCH_MAX, PITCH_MIN } from './orbitCamera';
import { heightFieldKey } from './heightFieldKey';
import { shouldDrawHeightmapFrame, shouldReframeHeightmapCamera } from './heightmapViewRules';

/** A tile whose every cell has height `h(x, z)` and biome `biome`; grid with the one-before, two-after halo. */
function tile(minX: number, minZ: number, size: number, step: number, h: (x: number, z: number) => number, extra: Partial<TileResult> = {}): TileResult {
  const stride = size + 3;
  const surface = new Float64Array(stride * stride).fill(Number.NaN);
  for (let x = 0; x < size; x++) for (let z = 0; z < size; z++) surface[(x + 1) * stride + (z + 1)] = h(x, z);
  return {
    sessionId: 's', revision: 'r', tileKey: `${minX}:${minZ}:${size}:${step}`,
    stepQuart: step, palette: ['minecraft:plains'], biomes: new Uint16Array(stride * stride),
    surface, terrain: new Float64Array(stride * stride).fill(Number.NaN), ...extra,
  };
}

const plains = () => [10, 20, 30, 255] as const;

describe('viewport height field', () => {
  // A clock that stands still: the field is under test here, not its time budget, which a busy machine may pass.
  const now = () => 0;

  it('is 384 x 192 for a view twice as wide as deep, and keeps 2 cells on a narrow edge', () => {
    const t = tile(0, 0, 64, 1, () => 70);
    const wide = buildViewportHeightField({ tiles: [t], viewport: { minX: 0, minZ: 0, maxX: 64, maxZ: 32 }, maxLongEdge: 384, now });
    expect([wide?.width, wide?.height]).toEqual([384, 192]);
    const narrow = buildViewportHeightField({ tiles: [t], viewport: { minX: 0, minZ: 0, maxX: 64, maxZ: 0.01 }, maxLongEdge: 384, now });
    expect([narrow?.width, narrow?.height]).toEqual([384, 2]);
  });

  it('lets the fine tile win over the coarse one, in whatever order they come', () => {
    const coarse = tile(0, 0, 8, 2, () => 50);
    const fine = tile(0, 0, 8, 1, () => 90);
    for (const tiles of [[coarse, fine], [fine, coarse]]) {
      const field = buildViewportHeightField({ tiles, viewport: { minX: 0, minZ: 0, maxX: 16, maxZ: 16 }, maxLongEdge: 16, now })!;
      expect(field.data[0]).toBe(90);
      expect(field.data[15 * 16 + 15]).toBe(50);
    }
  });

  it('fills a hole from its left neighbour and leaves it the unknown colour', () => {
    // Column 3 of the tile has no height.
    const t = tile(0, 0, 4, 1, (x) => (x === 3 ? Number.NaN : 60 + x));
    const field = buildViewportHeightField({ tiles: [t], viewport: { minX: 0, minZ: 0, maxX: 4, maxZ: 4 }, maxLongEdge: 4, colorForBiome: plains, now })!;
    expect(Array.from(field.data.slice(0, 4))).toEqual([60, 61, 62, 62]);
    expect(Array.from(field.colors!.slice(3 * 4, 4 * 4))).toEqual([...UNKNOWN_CELL_RGBA]);
    expect(Array.from(field.colors!.slice(0, 4))).toEqual([10, 20, 30, 255]);
    expect(field.minHeight).toBe(60);
    expect(field.sampleStepBlocks).toBe(4);
  });

  it.each([
    ['only cave tiles', [tile(0, 0, 4, 1, () => 1, { caveView: 'full' })], { maxLongEdge: 4 }],
    ['no finite height', [tile(0, 0, 4, 1, () => Number.NaN)], { maxLongEdge: 4 }],
    ['a key without numbers', [{ ...tile(0, 0, 4, 1, () => 1), tileKey: 'a:b:c:d' }], { maxLongEdge: 4 }],
    ['a cap under 2', [tile(0, 0, 4, 1, () => 1)], { maxLongEdge: 1.5 }],
  ])('refuses %s', (_, tiles, options) => {
    expect(buildViewportHeightField({ tiles, viewport: { minX: 0, minZ: 0, maxX: 4, maxZ: 4 }, ...options, now })).toBeUndefined();
  });

  it('gives up once it passes its time budget', () => {
    let t = 0;
    const field = buildViewportHeightField({
      tiles: [tile(0, 0, 64, 1, () => 1)], viewport: { minX: 0, minZ: 0, maxX: 64, maxZ: 64 }, maxLongEdge: 64,
      timeBudgetMs: 80, now: () => (t += 5),
    });
    expect(field).toBeUndefined();
  });

  it.each([
    ['high', 1280, 800, 1, 384],
    ['lowest', 1280, 800, 1, 256],
    ['max', 200, 100, 0.5, 256],
  ] as const)('long edge at %s for %dx%d x%d is %d', (level, w, h, scale, edge) => {
    expect(heightFieldLongEdge(level, w, h, scale)).toBe(edge);
  });

  it.each([
    ['#abc', [170, 187, 204, 255]],
    ['#171b1d', [23, 27, 29, 255]],
    ['rgb(1,2,3)', [...UNKNOWN_CELL_RGBA]],
  ])('colour %s', (text, rgba) => {
    expect([...rgbaFromColorText(text)]).toEqual(rgba);
  });
});

function field(width: number, height: number, data: number[], step = 4): ViewportHeightField {
  const values = Float32Array.from(data);
  return { width, height, data: values, sampleStepBlocks: step, minHeight: Math.min(...data), maxHeight: Math.max(...data) };
}

describe('heightmap mesh', () => {
  it('builds two triangles per cell square with the sea plane in mesh units', () => {
    const f = field(3, 2, [60, 62, 64, 66, 68, 70]);
    const mesh = buildHeightmapMesh({ field: f, colors: new Uint8Array(24).fill(255), seaLevel: 63, verticalExaggeration: 2, revision: 5 });
    expect(mesh.vertexCount).toBe(6);
    expect(Array.from(mesh.indices.slice(0, 6))).toEqual([0, 3, 1, 1, 3, 4]);
    expect(mesh.indices.length).toBe(2 * 1 * 6);
    expect(Array.from(mesh.vertices.slice(7 * 4, 7 * 4 + 3))).toEqual([4, 16, 4]);
    expect([mesh.terrainWidth, mesh.terrainDepth, mesh.seaLevel, mesh.revision]).toEqual([8, 4, 6, 5]);
  });

  it('lends the previous mesh\'s arrays to a rebuild of the same size, with the same content as a fresh build', () => {
    const first = field(3, 2, [60, 62, 64, 66, 68, 70]);
    const colors = Uint8Array.from({ length: 24 }, (_, i) => i * 10);
    const previous = buildHeightmapMesh({ field: first, colors, seaLevel: 63, verticalExaggeration: 2, revision: 1 });
    const second = field(3, 2, [70, 68, 66, 64, 62, 60]);
    const fresh = buildHeightmapMesh({ field: second, colors, seaLevel: 63, verticalExaggeration: 3, revision: 2 });
    const reused = buildHeightmapMesh({ field: second, colors, seaLevel: 63, verticalExaggeration: 3, revision: 2 }, previous);
    expect(reused.vertices).toBe(previous.vertices);
    expect(reused.indices).toBe(previous.indices);
    expect(Array.from(reused.vertices)).toEqual(Array.from(fresh.vertices));
    expect(Array.from(reused.indices)).toEqual(Array.from(fresh.indices));
    // Another size takes new arrays; a refused field leaves the lent ones untouched.
    const wider = buildHeightmapMesh({ field: field(4, 2, [1, 2, 3, 4, 5, 6, 7, 8]), colors: new Uint8Array(32), seaLevel: 63, verticalExaggeration: 1, revision: 3 }, reused);
    expect(wider.vertices).not.toBe(reused.vertices);
    expect(wider.indices).not.toBe(reused.indices);
    const kept = Array.from(reused.vertices);
    expect(() => buildHeightmapMesh({ field: field(3, 2, [1, 2, Number.NaN, 4, 5, 6]), colors, seaLevel: 63, verticalExaggeration: 1, revision: 4 }, reused)).toThrow('finite');
    expect(Array.from(reused.vertices)).toEqual(kept);
  });

  it.each([
    ['a 1-cell-wide field', { field: field(1, 2, [1, 2]) }, 'Heightmap mesh requires a rectangular field of at least 2x2 cells'],
    ['short colours', { colors: new Uint8Array(4) }, 'Heightmap mesh color data must contain one RGBA value per cell'],
    ['an infinite sea level', { seaLevel: Infinity }, 'Heightmap mesh metadata must be finite'],
    ['a zero exaggeration', { verticalExaggeration: 0 }, 'Heightmap mesh vertical exaggeration must be positive'],
    ['a NaN height', { field: { ...field(2, 2, [1, 2, 3, 4]), data: Float32Array.from([1, 2, 3, Number.NaN]) } }, 'Heightmap mesh heights must be finite'],
  ] as Array<[string, Partial<HeightmapMeshInput>, string]>)('refuses %s', (_, override, message) => {
    const base = { field: field(2, 2, [1, 2, 3, 4]), colors: new Uint8Array(16), seaLevel: 63, verticalExaggeration: 1, revision: 1 };
    const input = { ...base, ...override };
    if (override.field && !('colors' in override)) input.colors = new Uint8Array(override.field.width * override.field.height * 4);
    expect(() => buildHeightmapMesh(input)).toThrow(message);
  });

  it('reads the example diagnostics line', () => {
    // 384 x 216 cells at 4 blocks, heights 52..141: neighbour differences of 2, one spike of 17.
    const width = 384;
    const height = 216;
    const data = new Array<number>(width * height);
    for (let z = 0; z < height; z++) for (let x = 0; x < width; x++) data[z * width + x] = 52 + ((x + z) % 2) * 2;
    data[width * 10 + 11] = 69;
    const d = analyzeHeightmapField({ ...field(width, height, data), minHeight: 52, maxHeight: 141 });
    expect(heightmapDiagnosticsLine(d, 2.5)).toBe('384x216 | 1532x860b | step 4.0b | Y 52.0..141.0 | jump 2.0/17.0 | x2.50');
  });

  it('packs 24 floats (96 bytes) with the lighting strength clamped', () => {
    const u = packHeightmapMeshUniforms({
      viewProjection: Array.from({ length: 16 }, (_, i) => i), camera: { x: 1, y: 2, z: 3 }, lightStrength: 5,
      seaLevel: 7, terrainWidth: 8, terrainDepth: 9,
    });
    expect(u.byteLength).toBe(96);
    expect(Array.from(u.slice(15))).toEqual([15, 1, 2, 3, 2, 7, 8, 9, 1]);
    // The last float names the sea's fluid for the plane's colour.
    expect(packHeightmapMeshUniforms({ viewProjection: [], camera: { x: 0, y: 0, z: 0 }, lightStrength: 1, seaLevel: 0, terrainWidth: 1, terrainDepth: 1, seaFluid: 'lava' })[23]).toBe(2);
  });

  it.each([
    [-1, 0, true],
    [3, 3, false],
    [3, 2, false],
    [3, 4.5, false],
  ])('mesh revision %d then %d uploads: %s', (active, candidate, expected) => {
    expect(shouldUploadMeshRevision(active, candidate)).toBe(expected);
  });
});

describe('orbit camera', () => {
  it('frames the footprint and clamps pitch and distance', () => {
    const camera = createOrbitCamera({ width: 1000, depth: 500, height: 100 });
    const start = camera.snapshot();
    expect(start.target).toEqual({ x: 500, y: 50, z: 250 });
    expect(start.yaw).toBe(0);
    expect(start.distance).toBeCloseTo(Math.hypot(1000, 500) * 0.9);
    camera.orbit(0, 1e6);
    expect(camera.snapshot().pitch).toBe(PITCH_MAX);
    camera.orbit(0, -1e6);
    expect(camera.snapshot().pitch).toBe(PITCH_MIN);
    camera.zoom(-1e6);
    expect(camera.snapshot().distance).toBe(40);
    camera.zoom(1e6);
    expect(camera.snapshot().distance).toBeCloseTo(start.distance * 8);
    camera.focus({ x: Number.NaN, y: 0, z: 0 });
    expect(camera.snapshot().target).toEqual(start.target);
    camera.reset();
    expect(camera.snapshot().distance).toBe(start.distance);
  });

  it.each([
    [{ width: 100, depth: 300, height: 1 }, -Math.PI / 2],
    [{ width: 100, depth: 100, height: 1 }, -Math.PI / 4],
  ])('starts at yaw for %j', (bounds, yaw) => {
    expect(createOrbitCamera(bounds).snapshot().yaw).toBe(yaw);
  });

  it('projects the target into the middle of the view, in front of the camera', () => {
    const snap = createOrbitCamera({ width: 400, depth: 400, height: 50 }).snapshot();
    const m = snap.viewProjection;
    const { x, y, z } = snap.target;
    const clip = [0, 1, 2, 3].map((r) => m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r]);
    expect(clip[0] / clip[3]).toBeCloseTo(0, 5);
    expect(clip[1] / clip[3]).toBeCloseTo(0, 5);
    const depth = clip[2] / clip[3];
    expect(depth).toBeGreaterThan(0);
    expect(depth).toBeLessThan(1);
  });
});

describe('field key and view rules', () => {
  it('keys the revision, the viewport to three decimals and the sorted tile fingerprint', () => {
    const a = { ...tile(0, 0, 4, 2, () => 1), sampleKey: 'b-sample' };
    const b = tile(8, 0, 4, 1, () => 1);
    expect(heightFieldKey('s:2', { minX: -1.23456, minZ: 0, maxX: 10, maxZ: 5.5 }, [a, b], 'surface')).toBe(
      's:2|-1.235|0.000|10.000|5.500|8:0:4:1@1|b-sample@2:surface',
    );
  });

  it.each([
    [true, true, 10, 10, true],
    [true, false, 10, 10, false],
    [false, true, 10, 10, false],
    [true, true, 0, 10, false],
  ])('draws a frame when active %s, visible %s, %dx%d: %s', (active, visible, w, h, expected) => {
    expect(shouldDrawHeightmapFrame(active, visible, w, h)).toBe(expected);
  });

  it('keeps the camera for the same footprint and reframes for another', () => {
    expect(shouldReframeHeightmapCamera(true, { width: 10, depth: 5 }, { width: 10, depth: 5 })).toBe(false);
    expect(shouldReframeHeightmapCamera(true, { width: 10, depth: 5 }, { width: 12, depth: 5 })).toBe(true);
    expect(shouldReframeHeightmapCamera(false, undefined, { width: 10, depth: 5 })).toBe(true);
  });
});
