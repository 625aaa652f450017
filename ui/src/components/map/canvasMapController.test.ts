import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NativeCommandError } from '../../bridge/nativeBridge';
import type { TimedTileResult } from '../../render/renderSession';
import type { UploadSourceProfileState } from '../../render/previewStackUpload';
import { defaultRenderSettings } from '../../render/renderQuality';
import { createInitialRenderSession, type TileJob } from '../../render/renderSession';
import { surfaceStylePreset } from '../../render/surfaceStyles';
import { OVERWORLD_LEVEL } from '../../render/stackLevel';
import type { MapRenderProgress } from '../../map/mapRenderProgress';
import {
  PERSISTENT_TILE_RASTER_SCHEMA,
  PersistentSampleTileCache,
  PersistentSampleTileWriteQueue,
  type SampleTileStore,
  type StoredTileRaster,
} from '../../map/persistentSampleTileCache';
import { MAP_BACKGROUND, type RasterTarget } from '../../map/tileMapPainter';
import type { CanvasMapEvent, CanvasMapInputs, MapPaintTarget } from '../../map/mapCanvasPorts';
import { CanvasMapController } from './canvasMapController';

const VANILLA: UploadSourceProfileState = {
  status: 'vanilla',
  snapshot: { seed: '0', dimension: 'minecraft:overworld', mapViewMode: 'surface', yLevel: 320, selectedPreviewSourceKeys: [] },
};

/** A flat tile at height 71.6 whose biome changes with the tile's x position. */
function sampledTile(job: TileJob): TimedTileResult {
  const stride = job.tileSize + 3;
  return {
    tile: {
      sessionId: job.sessionId,
      revision: job.revision,
      tileKey: job.tileKey,
      sampleKey: job.sampleKey,
      surfaceAccuracy: job.surfaceAccuracy,
      computeTerrain: job.computeTerrain,
      caveView: job.caveView,
      yLevel: job.yLevel,
      previewHeightLimit: job.previewHeightLimit,
      stepQuart: (job.boundsQuart.maxX - job.boundsQuart.minX) / job.tileSize,
      tileSize: job.tileSize,
      palette: [job.boundsQuart.minX < 0 ? 'minecraft:ocean' : 'minecraft:plains'],
      biomes: new Uint16Array(stride * stride),
      surface: new Float64Array(stride * stride).fill(71.6),
      terrain: new Float64Array(stride * stride).fill(Number.POSITIVE_INFINITY),
    },
    timing: { invokeMs: 1, decodeMs: 0 },
  };
}

function fakeContext(): MapPaintTarget & { fills: number; draws: number; lastPaintDraws: number } {
  const ctx = {
    fills: 0,
    draws: 0,
    /** Images drawn since the map's background was last filled in, at the start of a paint. */
    lastPaintDraws: 0,
    fillStyle: '',
    imageSmoothingEnabled: true,
    fillRect() {
      ctx.fills += 1;
      if (ctx.fillStyle === MAP_BACKGROUND) ctx.lastPaintDraws = 0;
    },
    drawImage() {
      ctx.draws += 1;
      ctx.lastPaintDraws += 1;
    },
    save() {},
    restore() {},
    beginPath() {},
    rect() {},
    clip() {},
    setTransform() {},
    clearRect() {},
  };
  return ctx as unknown as MapPaintTarget & { fills: number; draws: number; lastPaintDraws: number };
}

const rasterCanvas = (width: number, height: number): RasterTarget => ({
  canvas: { width, height } as RasterTarget['canvas'],
  context: { ...fakeContext(), putImageData() {} } as unknown as RasterTarget['context'],
});

interface Options {
  /** Stored samples and rasters, shared between harnesses like the page's database. */
  stored?: { samples: SampleTileStore; rasters: Map<string, StoredTileRaster> };
  nativeReady?: boolean;
  /** How long the stack upload takes. */
  uploadMs?: number;
  sample?: (job: TileJob) => Promise<TimedTileResult>;
  /** The baseline stack install; resolved at once when absent. */
  install?: (revision: string) => Promise<void>;
  clipboard?: (text: string) => Promise<void>;
  /** The canvas's CSS box as the page would measure it now; 320 x 200 when absent. */
  box?: { width: number; height: number };
  /** Device pixels per CSS pixel; 1 when absent. */
  devicePixelRatio?: number;
  /** The reads of stored samples; nothing stored, answered at once, when absent. */
  readStored?: () => Promise<undefined>;
}

function storedPorts(stored: NonNullable<Options['stored']>) {
  const persistentCache = new PersistentSampleTileCache({ openStore: async () => stored.samples });
  return {
    persistentCache,
    writeQueue: new PersistentSampleTileWriteQueue((key, tile) => persistentCache.put(key, tile), (turn) => turn(), 64),
    rasterStore: {
      get: async (key: string) => stored.rasters.get(key),
      keep: (key: string, raster: RasterTarget['canvas']) =>
        void stored.rasters.set(key, {
          schema: PERSISTENT_TILE_RASTER_SCHEMA,
          width: raster.width,
          height: raster.height,
          data: new Uint8ClampedArray(raster.width * raster.height * 4),
        }),
    },
  };
}

function harness(options: Options = {}) {
  const events: CanvasMapEvent[] = [];
  const sampled: TileJob[] = [];
  const markers: Array<[string, number, string]> = [];
  const uploads: string[] = [];
  const installs: string[] = [];
  const ctx = fakeContext();
  const baselineCtx = fakeContext();
  const overlayCtx = recordingContext();
  const baselineVisible: boolean[] = [];
  const pendingRasters: number[] = [];
  const box = options.box ?? { width: 320, height: 200 };
  const store = { width: 0, height: 0 };
  /** The main canvas's draws when each new backing store (a blank one) was given. */
  const storeChanges: number[] = [];
  const inputs: CanvasMapInputs = {
    session: createInitialRenderSession(1_000),
    sourceProfile: VANILLA,
    revision: 'vrl-test:2',
    nativeReady: options.nativeReady ?? true,
    renderSettings: { ...defaultRenderSettings(), manualQuality: 'low' },
    features: { terrainShading: true, terrainShadows: false, surfaceContours: false },
    surfaceStyle: surfaceStylePreset('natural-atlas'),
    colorLookup: () => '#6f9b5f',
    colorRevision: 'surface:off:default',
    yLevel: 320,
  };
  const controller = new CanvasMapController({
    inputs: () => inputs,
    surface: {
      measure: () => ({ ...box }),
      devicePixelRatio: () => options.devicePixelRatio ?? 1,
      setBackingStore: (width, height) => {
        const changed = store.width !== width || store.height !== height;
        Object.assign(store, { width, height });
        if (changed) storeChanges.push(ctx.draws);
        return changed;
      },
      context: () => ctx,
      setProgressive: () => undefined,
      setPendingRasters: (count) => pendingRasters.push(count),
      baselineContext: () => baselineCtx as never,
      setBaselineVisible: (ready) => baselineVisible.push(ready),
      overlayContext: () => overlayCtx as never,
    },
    native: {
      upload: async (revision) => {
        uploads.push(revision);
        if (options.uploadMs) await new Promise((resolve) => setTimeout(resolve, options.uploadMs));
        return {
          level: OVERWORLD_LEVEL,
          sourceKind: 'vanilla',
          sourceStackFingerprint: 'vanilla:1.21.1:minecraft:overworld',
          surfaceDensityFunctionId: '<none>',
          terrainDensityFunctionId: 'minecraft:vrl_next/default_terrain',
        };
      },
      sampleTile: (job) => {
        sampled.push(job);
        return options.sample ? options.sample(job) : Promise.resolve(sampledTile(job));
      },
      setCurrentRenderRun: async (layer, runId, revision) => {
        markers.push([layer, runId, revision]);
      },
      installStack: async (revision) => {
        installs.push(revision);
        await options.install?.(revision);
        return { level: OVERWORLD_LEVEL };
      },
    },
    ...(options.stored ? storedPorts(options.stored) : {
      persistentCache: { get: options.readStored ?? (async () => undefined) },
      writeQueue: { enqueue: () => undefined, clear: () => undefined },
    }),
    emit: (event) => events.push(event),
    writeClipboard: options.clipboard ?? (async () => undefined),
    frameScheduler: (callback) => setTimeout(callback, 16),
    createRasterCanvas: rasterCanvas,
    now: () => Date.now(),
  });
  const progress = () => events.flatMap((e) => (e.name === 'render-progress' ? [e.payload as MapRenderProgress] : []));
  const named = (name: CanvasMapEvent['name']) => events.filter((e) => e.name === name);
  return { controller, events, sampled, markers, uploads, installs, ctx, baselineCtx, overlayCtx, baselineVisible, pendingRasters, storeChanges, inputs, progress, named };
}

/** A 2D context that accepts every call and records the texts it fills. */
function recordingContext() {
  const texts: string[] = [];
  return new Proxy(
    { texts, fillText: (text: string) => texts.push(text) } as Record<string | symbol, unknown>,
    {
      get: (target, key) => (key in target ? target[key] : () => undefined),
      set: (target, key, value) => ((target[key] = value), true),
    },
  ) as unknown as { texts: string[] };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('CanvasMapController', () => {
  it('renders the view once mounted: marker, upload, tiles, complete', async () => {
    const h = harness();
    h.controller.mount();
    await vi.runAllTimersAsync();
    expect(h.named('viewport-change')).toHaveLength(1);
    expect(h.markers).toEqual([['main', 1, 'vrl-test:2']]);
    expect(h.uploads).toEqual(['vrl-test:2']);
    expect(h.sampled.length).toBeGreaterThan(0);
    expect(h.sampled.every((job) => job.renderLayer === 'main' && job.renderRunId === 1)).toBe(true);
    const last = h.progress().at(-1)!;
    expect(last.phase).toBe('complete');
    expect(last.targetCoverage).toBe(1);
    expect(h.named('first-tile').length).toBeGreaterThan(0);
    expect(h.named('visible-render-complete')).toHaveLength(1);
    expect(h.named('render-diagnostics').length).toBeGreaterThan(0);
    expect(h.ctx.draws).toBeGreaterThan(0);
  });

  it('keeps the rasters of stored tiles, and a restart draws them from the store without painting', async () => {
    const records = new Map<string, unknown>();
    const stored = {
      samples: { get: async (k: string) => records.get(k), put: async (k: string, v: unknown) => void records.set(k, structuredClone(v)) },
      rasters: new Map<string, StoredTileRaster>(),
    };
    const first = harness({ stored });
    first.controller.mount();
    await vi.runAllTimersAsync();
    const visible = first.progress().at(-1)!.visibleTiles;
    expect(first.controller.run.diagnostics.rasterMisses).toBeGreaterThan(0);
    expect(stored.rasters.size).toBe(visible);

    // Stored pixels go back into a raster as image data, which the page has and this runner lacks.
    vi.stubGlobal('ImageData', class {
      constructor(readonly data: Uint8ClampedArray, readonly width: number, readonly height: number) {}
    });
    const restarted = harness({ stored, uploadMs: 100 });
    restarted.inputs.revision = 'vrl-test:3';
    restarted.controller.mount();
    await vi.runAllTimersAsync();
    expect(restarted.sampled).toHaveLength(0);
    expect(restarted.progress().at(-1)).toMatchObject({ phase: 'complete', visibleTiles: visible });
    expect(restarted.controller.run.diagnostics.rasterMisses).toBe(0);
    expect(restarted.controller.rasterCache.size).toBe(visible);
  });

  it('reads the stored rasters of a restored view beside its stored samples, not after them', async () => {
    const records = new Map<string, unknown>();
    const order: string[] = [];
    const stored = {
      samples: {
        get: async (k: string) => {
          await new Promise((resolve) => setTimeout(resolve, 40));
          order.push('samples');
          return records.get(k);
        },
        put: async (k: string, v: unknown) => void records.set(k, structuredClone(v)),
      },
      rasters: new Map<string, StoredTileRaster>(),
    };
    const first = harness({ stored });
    first.controller.mount();
    await vi.runAllTimersAsync();
    const visible = first.progress().at(-1)!.visibleTiles;
    expect(stored.rasters.size).toBe(visible);

    vi.stubGlobal('ImageData', class {
      constructor(readonly data: Uint8ClampedArray, readonly width: number, readonly height: number) {}
    });
    order.length = 0;
    stored.rasters = new (class extends Map<string, StoredTileRaster> {
      override get(key: string) {
        order.push('raster');
        return super.get(key);
      }
    })(stored.rasters);
    const restarted = harness({ stored, uploadMs: 100 });
    restarted.inputs.revision = 'vrl-test:3';
    restarted.controller.mount();
    await vi.runAllTimersAsync();
    expect(restarted.sampled).toHaveLength(0);
    expect(order.filter((o) => o === 'raster')).toHaveLength(visible);
    expect(order.slice(0, visible)).toEqual(Array(visible).fill('raster'));
    expect(restarted.progress().at(-1)).toMatchObject({ phase: 'complete', visibleTiles: visible });
    expect(restarted.controller.run.diagnostics.rasterMisses).toBe(0);
  });

  it('with cast shadows, keeps only rasters made with every neighbour their shadows reach into, and a restart draws those', async () => {
    const records = new Map<string, unknown>();
    const stored = {
      samples: { get: async (k: string) => records.get(k), put: async (k: string, v: unknown) => void records.set(k, structuredClone(v)) },
      rasters: new Map<string, StoredTileRaster>(),
    };
    const shadows = (h: ReturnType<typeof harness>) => {
      h.inputs.features = { ...h.inputs.features, terrainShadows: true };
    };
    const first = harness({ stored });
    shadows(first);
    first.controller.mount();
    await vi.runAllTimersAsync();
    const visible = first.progress().at(-1)!.visibleTiles;
    // The tiles along the north and west edges have no neighbour there; all others keep their raster.
    expect(stored.rasters.size).toBeGreaterThan(0);
    expect(stored.rasters.size).toBeLessThan(visible);
    expect([...stored.rasters.keys()].every((key) => key.includes('::around:'))).toBe(true);

    vi.stubGlobal('ImageData', class {
      constructor(readonly data: Uint8ClampedArray, readonly width: number, readonly height: number) {}
    });
    const restarted = harness({ stored, uploadMs: 100 });
    shadows(restarted);
    restarted.inputs.revision = 'vrl-test:3';
    restarted.controller.mount();
    await vi.runAllTimersAsync();
    expect(restarted.sampled).toHaveLength(0);
    expect(restarted.progress().at(-1)).toMatchObject({ phase: 'complete', visibleTiles: visible });
    // Only the edge tiles are painted; the stored ones matched their neighbours before those reached the memory cache.
    expect(restarted.controller.run.diagnostics.rasterMisses).toBe(visible - stored.rasters.size);
  });

  it('shows the fallback grid and an error progress, without a map error, until native rendering is ready', async () => {
    const h = harness({ nativeReady: false });
    h.controller.mount();
    await vi.runAllTimersAsync();
    expect(h.progress().at(-1)!.phase).toBe('error');
    expect(h.named('map-error')).toHaveLength(0);
    expect(h.sampled).toHaveLength(0);
    expect(h.markers).toHaveLength(0);
  });

  it('paints the fallback grid once while it stays the picture', async () => {
    const h = harness({ nativeReady: false });
    h.controller.mount();
    await vi.runAllTimersAsync();
    const fills = h.ctx.fills;
    expect(fills).toBeGreaterThan(100);
    // Further runs that cannot render, and a repaint after an observed resize of the same size, keep it.
    h.controller.requestRender();
    h.controller.resized();
    await vi.runAllTimersAsync();
    expect(h.progress().at(-1)!.phase).toBe('error');
    expect(h.ctx.fills).toBe(fills);
    // Tiles paint over it; a later failure shows it again.
    h.inputs.nativeReady = true;
    h.controller.requestRender();
    await vi.runAllTimersAsync();
    expect(h.progress().at(-1)!.phase).toBe('complete');
    const painted = h.ctx.fills;
    h.inputs.nativeReady = false;
    h.controller.requestRender();
    await vi.runAllTimersAsync();
    expect(h.ctx.fills - painted).toBe(fills);
  });

  it('repaints a style change from the cached tiles without any native call', async () => {
    const h = harness();
    h.controller.mount();
    await vi.runAllTimersAsync();
    const calls = h.sampled.length;
    const draws = h.ctx.draws;
    h.inputs.features = { ...h.inputs.features, terrainShading: false };
    h.controller.stylesChanged();
    await vi.runAllTimersAsync();
    expect(h.sampled.length).toBe(calls);
    expect(h.ctx.draws).toBeGreaterThan(draws);
    expect(h.named('terrain-summary').at(-1)).toMatchObject({ payload: { isFlat: true } });
  });

  it('repaints style changes once, after the frame that follows them, with every raster of the view reported waiting at once', async () => {
    const h = harness();
    h.controller.mount();
    await vi.runAllTimersAsync();
    const visible = h.progress().at(-1)!.visibleTiles;
    const paints = h.controller.run.diagnostics.paintCount;
    const summaries = h.named('terrain-summary').length;
    // A slider drag: three moves before the next frame.
    for (const diffuseStrength of [0.3, 0.31, 0.32]) {
      h.inputs.surfaceStyle = { ...h.inputs.surfaceStyle, diffuseStrength };
      h.controller.stylesChanged();
    }
    expect(h.pendingRasters.at(-1)).toBe(visible);
    expect(h.controller.run.diagnostics.paintCount).toBe(paints);
    // The frame itself (16 ms) belongs to whatever else the move redraws; the map paints right after it.
    await vi.advanceTimersByTimeAsync(16);
    expect(h.controller.run.diagnostics.paintCount).toBe(paints);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.controller.run.diagnostics.paintCount).toBe(paints + 1);
    expect(h.controller.rasterCache.size).toBeGreaterThan(0);
    expect(h.named('terrain-summary')).toHaveLength(summaries + 1);
    await vi.runAllTimersAsync();
    expect(h.pendingRasters.at(-1)).toBe(0);
    expect(h.named('terrain-summary').at(-1)).toMatchObject({ payload: { isFlat: true, surfaceRange: 0 } });
  });

  it('pans with the pointer, renders at most once per 180 ms while dragging and refines 250 ms after release', async () => {
    const h = harness();
    h.controller.mount();
    await vi.runAllTimersAsync();
    const runsBefore = h.markers.length;
    h.controller.pointerDown({ x: 100, y: 100 });
    for (let i = 1; i <= 10; i += 1) {
      h.controller.pointerMove({ x: 100 + 4 * i, y: 100 + 2 * i });
      await vi.advanceTimersByTimeAsync(10);
    }
    // The world follows the pointer: dragging right and down moves the centre left and up.
    expect(h.controller.viewport.centerQuartX).toBeCloseTo(-40 * 0.35);
    expect(h.controller.viewport.centerQuartZ).toBeCloseTo(-20 * 0.35);
    expect(h.controller.interacting).toBe(true);
    expect(h.named('viewport-change')).toHaveLength(11);
    await vi.advanceTimersByTimeAsync(100);
    // One throttled marker for the first move, one when the 180 ms timer fired.
    expect(h.markers.length - runsBefore).toBe(2);
    h.controller.pointerUp();
    await vi.advanceTimersByTimeAsync(249);
    expect(h.controller.interacting).toBe(true);
    await vi.runAllTimersAsync();
    expect(h.controller.interacting).toBe(false);
    expect(h.progress().at(-1)!.phase).toBe('complete');
    expect(h.progress().at(-1)!.generation).toBe(h.controller.scheduler.generation);
  });

  it.each([
    ['a screen of one device pixel per CSS pixel', 1],
    // The drag's lower level caps the pixel ratio lower: its run gives the canvas a new, blank backing store.
    ['a screen of two device pixels per CSS pixel', 2],
  ])('keeps the cached tiles drawn while the map is dragged, also once the drag renders at its lower level, on %s', async (_name, ratio) => {
    let stored: () => Promise<undefined> = async () => undefined;
    const h = harness({ devicePixelRatio: ratio, readStored: () => stored() });
    // Small tiles at both levels keep the rasters cheap.
    const small = { tileSampleSize: 32 };
    h.inputs.renderSettings = { ...h.inputs.renderSettings, manualQuality: 'auto', qualityOverrides: { high: small, 'medium-low': small } };
    h.controller.mount();
    await vi.runAllTimersAsync();
    expect(h.ctx.draws).toBeGreaterThan(0);
    const stores = h.storeChanges.length;
    // The drag's run waits for its stored tiles here, before it paints anything itself.
    let release: () => void = () => undefined;
    const held = new Promise<undefined>((resolve) => (release = () => resolve(undefined)));
    stored = () => held;
    h.controller.pointerDown({ x: 160, y: 100 });
    h.controller.pointerMove({ x: 100, y: 100 });
    // The throttled render of the drag has started, at the lower level with its smaller rasters.
    await vi.advanceTimersByTimeAsync(181);
    expect(h.controller.readoutItems()[0]!.text).toBe('medium-low');
    expect(h.storeChanges.length - stores).toBe(ratio > 1 ? 1 : 0);
    if (ratio > 1) expect(h.ctx.draws).toBeGreaterThan(h.storeChanges.at(-1)!);
    h.controller.pointerMove({ x: 90, y: 100 });
    expect(h.ctx.lastPaintDraws).toBeGreaterThan(0);
    // The drag's run ends with the button still held: its tiles have no rasters yet, the cached ones still show.
    release();
    await vi.runAllTimersAsync();
    expect(h.progress().at(-1)).toMatchObject({ phase: 'complete', quality: 'medium-low' });
    expect(h.ctx.lastPaintDraws).toBeGreaterThan(0);
    h.controller.pointerUp();
    await vi.runAllTimersAsync();
    expect(h.progress().at(-1)).toMatchObject({ phase: 'complete', quality: 'high' });
  });

  it('counts replies refused as a stale render run as dropped, not failed', async () => {
    let refuse = true;
    const h = harness({
      sample: (job) =>
        refuse
          ? Promise.reject(
              new NativeCommandError(`stale render run '${job.renderRunId}' for layer 'main' (latest is 9)`, 'stale-render-run'),
            )
          : Promise.resolve(sampledTile(job)),
    });
    h.controller.mount();
    await vi.runAllTimersAsync();
    const partial = h.progress().at(-1)!;
    expect(partial.phase).toBe('partial');
    expect(partial.droppedStaleTiles).toBeGreaterThan(0);
    expect(partial.failedTiles).toBe(0);
    expect(h.named('map-error')).toHaveLength(0);
    expect(h.named('visible-render-complete')).toHaveLength(0);
    refuse = false;
    h.controller.requestRender();
    await vi.runAllTimersAsync();
    expect(h.progress().at(-1)!.phase).toBe('complete');
  });

  it('follows a new Y under a resting pointer: the cell of the new tiles once they arrive, nothing while the picture stays', async () => {
    const h = harness();
    const cave = (yLevel: number) => ({ ...VANILLA, snapshot: { ...VANILLA.snapshot, mapViewMode: 'cave-full' as const, yLevel } });
    h.inputs.sourceProfile = cave(40);
    h.inputs.yLevel = 40;
    h.controller.mount();
    await vi.runAllTimersAsync();
    h.controller.pointerMove({ x: 300, y: 20 });
    await vi.advanceTimersByTimeAsync(20);
    const hoveredY = () => (h.named('map-hover').at(-1) as Extract<CanvasMapEvent, { name: 'map-hover' }>).payload?.cell?.yLevel;
    expect(hoveredY()).toBe(40);
    const hovers = h.named('map-hover').length;
    // A repaint of the same tiles tells the readout nothing new.
    h.controller.colorsChanged();
    await vi.advanceTimersByTimeAsync(40);
    expect(h.named('map-hover')).toHaveLength(hovers);

    h.inputs.sourceProfile = cave(10);
    h.inputs.yLevel = 10;
    h.inputs.revision = 'vrl-test:3';
    h.controller.requestRender();
    await vi.runAllTimersAsync();
    expect(hoveredY()).toBe(10);
    expect(h.named('map-hover').at(-1)).toMatchObject({ payload: { point: { x: 300, y: 20 } } });
  });

  it('samples the view of the canvas size it finds at the start of a run, also when the resize is reported later', async () => {
    const box = { width: 320, height: 200 };
    const h = harness({ box });
    h.controller.mount();
    await vi.runAllTimersAsync();
    // The layout grows the canvas and a run starts (a new revision) before the resize is
    // reported; the report comes once that run has sized the canvas (a late ResizeObserver).
    Object.assign(box, { width: 1280, height: 720 });
    h.controller.requestRender();
    await vi.runAllTimersAsync();
    h.controller.resized();
    await vi.runAllTimersAsync();
    const view = h.controller.bounds;
    expect(view.maxX - view.minX).toBeCloseTo(1280 * 0.35);
    const covered = h.sampled.reduce(
      (all, job) => ({
        minX: Math.min(all.minX, job.boundsQuart.minX),
        minZ: Math.min(all.minZ, job.boundsQuart.minZ),
        maxX: Math.max(all.maxX, job.boundsQuart.maxX),
        maxZ: Math.max(all.maxZ, job.boundsQuart.maxZ),
      }),
      { minX: Infinity, minZ: Infinity, maxX: -Infinity, maxZ: -Infinity },
    );
    expect(covered.minX).toBeLessThanOrEqual(view.minX);
    expect(covered.minZ).toBeLessThanOrEqual(view.minZ);
    expect(covered.maxX).toBeGreaterThanOrEqual(view.maxX);
    expect(covered.maxZ).toBeGreaterThanOrEqual(view.maxZ);
    expect(h.progress().at(-1)).toMatchObject({ phase: 'complete', targetCoverage: 1 });
  });

  it('returns to the world origin keeping the scale and renders there', async () => {
    const h = harness();
    h.controller.mount();
    await vi.runAllTimersAsync();
    h.controller.pointerDown({ x: 0, y: 0 });
    h.controller.pointerMove({ x: 300, y: 150 });
    h.controller.pointerUp();
    await vi.runAllTimersAsync();
    const generation = h.controller.scheduler.generation;
    h.controller.centerOnWorldOrigin();
    expect(h.controller.viewport).toEqual({ centerQuartX: 0, centerQuartZ: 0, quartPerPixel: 0.35 });
    expect(h.named('viewport-change').at(-1)).toMatchObject({ payload: { centerQuartX: 0, centerQuartZ: 0 } });
    expect(h.controller.scheduler.generation).toBe(generation + 1);
    await vi.runAllTimersAsync();
    expect(h.progress().at(-1)!.phase).toBe('complete');
  });
});

describe('CanvasMapController overlays and comparison', () => {
  const baselineStack = {
    schema: 'veyra-relief-lab-next.preview-stack.v1',
    seed: '0',
    dimension: 'minecraft:overworld',
    sourceStackFingerprint: 'profile:baseline',
    selectedSourceKeys: ['a', 'b'],
    sourceProfilePath: '/p',
    densityFunctions: {},
    noises: {},
    noiseGeneratorSettingsJson: {},
    biomeSourceJson: {},
    y: 320,
    project_down: true,
    surface_biomes: true,
    cave_view: 'off',
    levelMinY: -64,
    levelMaxY: 320,
    mdfMode: false,
    warnings: [],
  };
  const overlay = {
    active: true,
    mode: 'mirror' as const,
    showDifference: true,
    showClipWarning: true,
    differenceFilter: 'all' as const,
    tone: 'source' as const,
    baselineRevision: 'vrl-test:1',
    baselineSourceStackFingerprint: 'profile:baseline',
    currentRevision: 'vrl-test:2',
    currentSourceStackFingerprint: 'vanilla:1.21.1:minecraft:overworld',
    baselineIsolated: true,
    changedFields: ['source selection'],
    label: 'Mirror Compare',
    caption: 'Diff all: source selection',
  };

  it('renders the baseline on the compare layer beside the main map and reports paired statistics', async () => {
    const h = harness();
    h.inputs.compare = overlay;
    h.inputs.baselineStack = baselineStack;
    h.controller.mount();
    await vi.runAllTimersAsync();
    expect(h.installs).toEqual(['vrl-test:2:baseline:profile:baseline']);
    const compare = h.sampled.filter((job) => job.renderLayer === 'compare');
    const main = h.sampled.filter((job) => job.renderLayer === 'main');
    expect(compare.length).toBeGreaterThan(0);
    expect(compare.every((job) => job.revision === 'vrl-test:2:baseline:profile:baseline' && job.renderRunId === 1)).toBe(true);
    expect(h.markers).toContainEqual(['compare', 1, 'vrl-test:2:baseline:profile:baseline']);
    expect(h.progress().at(-1)!.phase).toBe('complete');
    expect(h.baselineVisible.at(-1)).toBe(true);

    // A new filter: a new run, the statistics over both cached layers, no native sampling.
    const calls = h.sampled.length;
    h.inputs.compare = { ...overlay, differenceFilter: 'terrain' };
    h.controller.compareChanged();
    await vi.runAllTimersAsync();
    expect(h.sampled.length).toBe(calls);
    const stats = h.named('compare-difference-stats').at(-1) as { payload: { pairedTiles: number; changedPercent: number } };
    expect(stats.payload.pairedTiles).toBe(compare.length);
    expect(stats.payload.changedPercent).toBe(0);
    h.inputs.compare = { ...overlay, differenceFilter: 'caves' };
    h.controller.compareChanged();
    await vi.runAllTimersAsync();
    expect(h.sampled.length).toBe(calls);
    expect(h.named('compare-difference-stats').at(-1)).toMatchObject({ payload: { comparedCells: 0 } });
  });

  it('without a baseline stack shows no baseline picture and no statistics', async () => {
    const h = harness();
    h.inputs.compare = overlay;
    h.controller.mount();
    await vi.runAllTimersAsync();
    expect(h.installs).toEqual([]);
    expect(h.sampled.every((job) => job.renderLayer === 'main')).toBe(true);
    expect(h.named('compare-difference-stats').at(-1)).toMatchObject({ payload: undefined });
    expect(h.progress().at(-1)!.phase).toBe('complete');
  });

  describe('the statistics of the last run always arrive', () => {
    const after = <T,>(ms: number, value: () => T) => new Promise<T>((resolve) => setTimeout(() => resolve(value()), ms));
    const deferred = () => {
      let resolve!: () => void;
      let reject!: (error: unknown) => void;
      const promise = new Promise<void>((res, rej) => ((resolve = res), (reject = rej)));
      return { promise, resolve, reject };
    };
    const lastStats = (h: ReturnType<typeof harness>) =>
      (h.named('compare-difference-stats').at(-1) as { payload?: { pairedTiles: number } } | undefined)?.payload;
    const comparing = (options: Options) => {
      const h = harness(options);
      h.inputs.compare = overlay;
      h.inputs.baselineStack = baselineStack;
      return h;
    };
    /** The number of visible jobs of a first render, all of them paired. */
    const visibleJobs = (h: ReturnType<typeof harness>) => h.sampled.filter((job) => job.renderLayer === 'compare').length;

    it('when the baseline, its tiles all cached, ends before the main tiles of a new revision', async () => {
      let mainMs = 0;
      const h = comparing({ sample: (job) => after(job.renderLayer === 'main' ? mainMs : 0, () => sampledTile(job)) });
      h.controller.mount();
      await vi.runAllTimersAsync();
      const paired = visibleJobs(h);
      expect(lastStats(h)?.pairedTiles).toBe(paired);

      // A new source selection: the main cache starts empty, the baseline only installs its stack again.
      mainMs = 400;
      h.inputs.revision = 'vrl-test:3';
      h.controller.requestRender();
      await vi.runAllTimersAsync();
      expect(h.installs.at(-1)).toBe('vrl-test:3:baseline:profile:baseline');
      expect(h.progress().at(-1)!.phase).toBe('complete');
      expect(lastStats(h)?.pairedTiles).toBe(paired);
    });

    it('when a run superseded while its baseline installs is followed by one skipped and one run', async () => {
      const held = deferred();
      const h = comparing({ install: (revision) => (h.installs.length === 1 ? held.promise : Promise.resolve()) });
      h.controller.mount();
      await vi.advanceTimersByTimeAsync(100);
      h.controller.requestRender();
      h.controller.requestRender();
      held.resolve();
      await vi.runAllTimersAsync();
      expect(h.progress().at(-1)!.generation).toBe(3);
      expect(h.progress().at(-1)!.phase).toBe('complete');
      expect(lastStats(h)?.pairedTiles).toBeGreaterThan(0);
      expect(h.baselineVisible.at(-1)).toBe(true);
    });

    it('or, when the baseline install of the current run is refused, the reason in their place until a run reports', async () => {
      let refuse = true;
      const h = comparing({ install: async () => (refuse ? Promise.reject(new Error('preview stack exceeds the bytes kept')) : undefined) });
      h.controller.mount();
      await vi.runAllTimersAsync();
      expect(h.events.filter((e) => e.name.startsWith('compare-')).map((e) => [e.name, 'payload' in e ? e.payload : undefined])).toEqual([
        ['compare-difference-stats', undefined],
        ['compare-baseline-failure', 'baseline failed: preview stack exceeds the bytes kept'],
      ]);
      expect(h.progress().at(-1)!.phase).toBe('partial');

      refuse = false;
      h.controller.compareChanged();
      await vi.runAllTimersAsync();
      expect(h.events.at(-1)?.name === 'compare-baseline-failure').toBe(false);
      expect(lastStats(h)?.pairedTiles).toBe(visibleJobs(h));
      expect(h.progress().at(-1)!.phase).toBe('complete');
    });

    it.each(['resolves', 'rejects'] as const)('when the install of a superseded run %s after the current run has reported', async (outcome) => {
      const held = deferred();
      const h = comparing({
        sample: (job) => after(job.renderLayer === 'main' ? 400 : 0, () => sampledTile(job)),
        install: () => (h.installs.length === 1 ? held.promise : Promise.resolve()),
      });
      h.controller.mount();
      await vi.advanceTimersByTimeAsync(100);
      // The first run gives way while its main tiles and its baseline install are out.
      h.controller.requestRender();
      await vi.runAllTimersAsync();
      expect(h.progress().at(-1)!.phase).toBe('complete');
      const paired = lastStats(h)?.pairedTiles;
      expect(paired).toBeGreaterThan(0);

      if (outcome === 'resolves') held.resolve();
      else held.reject(new Error('stale preview revision'));
      await vi.runAllTimersAsync();
      expect(lastStats(h)?.pairedTiles).toBe(paired);
      expect(h.baselineVisible.at(-1)).toBe(true);

      // The next run (a new filter) still reports from both caches.
      h.inputs.compare = { ...overlay, differenceFilter: 'terrain' };
      h.controller.compareChanged();
      await vi.runAllTimersAsync();
      expect(lastStats(h)?.pairedTiles).toBe(paired);
    });
  });

  it('draws pins at the default zoom, opens a pop-up on a press instead of panning, hides pins beyond 1.5 quarts per pixel', async () => {
    const h = harness();
    h.inputs.structures = {
      enabled: true,
      selectedIds: ['mod:camp'],
      showFootprints: false,
      placementRules: [{ setId: 'mod:camps', structures: ['mod:camp'], spacing: 4, separation: 1, salt: 3, spreadType: 'linear' }],
    };
    h.controller.mount();
    await vi.runAllTimersAsync();
    const views = () => h.named('structure-overlay').map((e) => (e as { payload: unknown }).payload as { warnings: string[]; popup?: { label: string } });
    expect(views().at(-1)!.warnings).toEqual([]);
    expect(h.overlayCtx.texts.filter((t) => t === 'S').length).toBeGreaterThan(0);
    expect(h.overlayCtx.texts).toContain('WORLD ORIGIN');

    // Press the first pin drawn: find it through the hit test of a canvas sweep.
    let pin: { x: number; y: number } | undefined;
    for (let x = 0; x < 320 && !pin; x += 2) {
      for (let y = 0; y < 200 && !pin; y += 2) {
        if (!h.controller.pointerDown({ x, y })) pin = { x, y };
        else h.controller.pointerUp();
      }
    }
    expect(pin).toBeDefined();
    expect(h.controller.dragging).toBe(false);
    expect(views().at(-1)!.popup).toMatchObject({ label: 'Camp', structureId: 'mod:camp' });

    h.controller.wheel({ x: 160, y: 100 }, 1);
    for (let i = 0; i < 6; i++) h.controller.wheel({ x: 160, y: 100 }, 1);
    await vi.runAllTimersAsync();
    expect(h.controller.viewport.quartPerPixel).toBeGreaterThan(1.5);
    expect(views().at(-1)).toEqual({ warnings: ['Structure pins hidden at overview zoom'], popup: undefined });
  });

  /** An export canvas that records clips, shifts, tile draws with their opacity, shadow fills and contour strokes. */
  function exportCanvas() {
    const calls: string[] = [];
    const ctx = new Proxy({ globalAlpha: 1, fillStyle: '', strokeStyle: '' } as Record<string | symbol, unknown>, {
      get: (target, key) => {
        if (key in target) return target[key];
        if (key === 'rect') return (x: number, y: number, w: number, h: number) => calls.push(`rect ${x} ${y} ${w} ${h}`);
        if (key === 'translate') return (x: number, y: number) => calls.push(`translate ${x} ${y}`);
        if (key === 'drawImage') return () => calls.push(`draw alpha ${target.globalAlpha}`);
        if (key === 'fillRect') return () => calls.push(`fill ${String(target.fillStyle)}`);
        if (key === 'stroke') return () => calls.push(`stroke ${String(target.strokeStyle)}`);
        if (key === 'fillText') return (text: string) => calls.push(`text ${text}`);
        if (key === 'measureText') return (text: string) => ({ width: text.length * 7 });
        if (key === 'restore') return () => ((target.globalAlpha = 1), calls.push('restore'));
        return () => undefined;
      },
      set: (target, key, value) => ((target[key] = value), true),
    });
    const blob = new Blob(['png']);
    const options = {
      createCanvas: (width: number) => ({ context: ctx as never, readRows: (rows: number) => new Uint8ClampedArray(width * rows * 4) }),
      createPngSink: () => ({ addRows: async () => undefined, finish: async () => ({ png: blob }), abort: () => undefined }),
      pause: async () => undefined,
    };
    return { calls, blob, options };
  }

  /** The calls of each layer painted into a band, by the layer's shift to the right. */
  function layerCalls(calls: readonly string[], shift: number): string[] {
    const out: string[] = [];
    let inside = false;
    for (const call of calls) {
      if (call.startsWith('translate ')) inside = Number(call.split(' ')[1]) === shift;
      else if (call === 'restore') inside = false;
      else if (inside) out.push(call);
    }
    return out;
  }

  /** Tiles whose surface steps by 30 blocks from cell to cell: contour crossings and cast shadows everywhere. */
  const steepTile = async (job: TileJob): Promise<TimedTileResult> => {
    const result = sampledTile(job);
    result.tile.surface = result.tile.surface.map((_, i) => (i % 7) * 30);
    return result;
  };

  it('exports the mirror comparison: current left, the baseline of the same area right, shadows and contours on both', async () => {
    const h = harness({ sample: steepTile });
    h.inputs.compare = overlay;
    h.inputs.baselineStack = baselineStack;
    h.inputs.features = { terrainShading: true, terrainShadows: true, surfaceContours: true };
    h.controller.mount();
    await vi.runAllTimersAsync();
    const canvas = exportCanvas();
    const result = await h.controller.exportVisibleMapPng(1, canvas.options);
    // A 320 x 200 view at level low: 2560 x 1600.
    expect([result.width, result.height, result.blob]).toEqual([2560, 1600, canvas.blob]);
    // Painted in bands of 409 rows, each clipped to its half.
    expect(canvas.calls).toContain('rect 0 0 1280 409');
    expect(canvas.calls).toContain('rect 1280 0 1280 409');
    const [current, baseline] = [layerCalls(canvas.calls, 0), layerCalls(canvas.calls, 1280)];
    expect(current.filter((c) => c === 'draw alpha 1').length).toBeGreaterThan(0);
    expect(baseline.filter((c) => c === 'draw alpha 0.96').length).toBe(current.filter((c) => c === 'draw alpha 1').length);
    for (const part of [current, baseline]) {
      expect(part.some((c) => c.startsWith('fill rgba(0, 0, 0, '))).toBe(true);
      expect(part.some((c) => c.startsWith('stroke rgba(255, 242, 183, '))).toBe(true);
    }
  });

  it('exports the wipe comparison from the split, and leaves the overlays out when they are off', async () => {
    const h = harness({ sample: steepTile });
    h.inputs.compare = { ...overlay, mode: 'comparison', label: 'Comparison Wipe' };
    h.inputs.baselineStack = baselineStack;
    h.inputs.wipeSplit = 30;
    h.controller.mount();
    await vi.runAllTimersAsync();
    const canvas = exportCanvas();
    await h.controller.exportVisibleMapPng(1, canvas.options);
    expect(canvas.calls).toContain('rect 768 0 1792 409');
    expect(canvas.calls.some((c) => c.startsWith('translate 1280 '))).toBe(false);
    expect(canvas.calls.filter((c) => c === 'draw alpha 0.96').length).toBeGreaterThan(0);
    expect(canvas.calls.some((c) => c.startsWith('stroke') || c.startsWith('fill rgba(0, 0, 0, '))).toBe(false);
  });

  it('waits for a baseline that is not painted yet; a baseline without a stack does not block, and its side carries the map\'s note', async () => {
    const pending = harness({ sample: (job) => (job.renderLayer === 'compare' ? new Promise(() => undefined) : steepTile(job)) });
    pending.inputs.compare = overlay;
    pending.inputs.baselineStack = baselineStack;
    pending.controller.mount();
    await vi.runAllTimersAsync();
    await expect(pending.controller.exportVisibleMapPng(1, exportCanvas().options)).rejects.toThrow(
      'Wait for the Compare baseline to finish rendering before exporting PNG.',
    );

    const metadataOnly = harness();
    metadataOnly.inputs.compare = overlay;
    metadataOnly.controller.mount();
    await vi.runAllTimersAsync();
    const canvas = exportCanvas();
    const note = 'Baseline metadata captured; no source profile stack available for isolated render.';
    await metadataOnly.controller.exportVisibleMapPng(1, { ...canvas.options, baselineNote: note });
    expect(canvas.calls).toContain('rect 0 0 1280 409');
    expect(canvas.calls.filter((c) => c === 'draw alpha 1').length).toBeGreaterThan(0);
    expect(canvas.calls).not.toContain('draw alpha 0.96');
    // The note in each of the four bands.
    const text = canvas.calls.filter((c) => c.startsWith('text ')).map((c) => c.slice(5));
    expect(text.join(' ')).toBe(new Array(4).fill(note).join(' '));
  });

  it('switching shadows and contours repaints from the cache without a native call', async () => {
    const h = harness();
    h.controller.mount();
    await vi.runAllTimersAsync();
    const calls = h.sampled.length;
    const fills = h.ctx.fills;
    h.inputs.features = { ...h.inputs.features, terrainShadows: true, surfaceContours: true };
    h.controller.stylesChanged();
    await vi.runAllTimersAsync();
    expect(h.sampled.length).toBe(calls);
    expect(h.ctx.fills).toBeGreaterThan(fills);
  });
});
