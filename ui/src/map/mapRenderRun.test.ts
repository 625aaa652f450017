import { describe, expect, it } from 'vitest';
import { NativeCommandError } from '../bridge/nativeBridge';
import type { TimedTileResult } from '../render/renderSession';
import type { UploadSourceProfileState } from '../render/previewStackUpload';
import { createPreviewStackUploadGate } from '../render/previewStackUploadGate';
import { defaultRenderSettings, type ManualRenderQuality } from '../render/renderQuality';
import { createInitialRenderSession, type TileJob } from '../render/renderSession';
import { expectedStackLevel, OVERWORLD_LEVEL, type PreviewStackLevel } from '../render/stackLevel';
import type { MapRenderProgress } from './mapRenderProgress';
import { type MapRenderEvent, type MapRenderInputs, MapRenderRun } from './mapRenderRun';
import { PersistentSampleTileCache, PersistentSampleTileWriteQueue, type SampleTileStore } from './persistentSampleTileCache';
import { TileCache } from './tileCache';

const VANILLA_PROFILE: UploadSourceProfileState = {
  status: 'vanilla',
  snapshot: { seed: '0', dimension: 'minecraft:overworld', mapViewMode: 'surface', yLevel: 320, selectedPreviewSourceKeys: [] },
};

function sampledTile(job: TileJob): TimedTileResult {
  const stride = job.tileSize + 3;
  const step = (job.boundsQuart.maxX - job.boundsQuart.minX) / job.tileSize;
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
      stepQuart: step,
      tileSize: job.tileSize,
      palette: ['minecraft:plains'],
      biomes: new Uint16Array(stride * stride),
      surface: new Float64Array(stride * stride).fill(70 + job.boundsQuart.minX / 1000),
      terrain: new Float64Array(stride * stride).fill(Number.POSITIVE_INFINITY),
    },
    timing: { invokeMs: 1, decodeMs: 1 },
  };
}

interface HarnessOptions {
  manualQuality?: ManualRenderQuality;
  /** Viewport width in quarts at 0.5 quarts per pixel, centred on x = centerX. */
  widthQuarts?: number;
  centerX?: number;
  nativeReady?: boolean;
  store?: SampleTileStore;
  sample?: (job: TileJob, generation: () => number) => Promise<TimedTileResult>;
  /** Holds the stack upload until it resolves; the upload reports `uploadKind` ('vanilla' by default). */
  uploadHeld?: Promise<void>;
  uploadKind?: 'vanilla' | 'profile' | 'vanilla-fallback';
  /** The level the upload reports (the overworld's by default). */
  uploadLevel?: PreviewStackLevel;
  mapViewMode?: string;
  dimension?: string;
  /** Holds the run marker until it resolves. */
  markerHeld?: Promise<void>;
}

function memoryStore(): SampleTileStore {
  const records = new Map<string, unknown>();
  return { get: async (k) => records.get(k), put: async (k, v) => void records.set(k, structuredClone(v)) };
}

function harness(options: HarnessOptions = {}) {
  const events: MapRenderEvent[] = [];
  const sampled: TileJob[] = [];
  const painted: string[][] = [];
  const written: string[] = [];
  const prepared: string[] = [];
  let generation = 0;
  let fallbackPaints = 0;
  const session = { ...createInitialRenderSession(1_700_000_000_000), dimension: options.dimension ?? 'minecraft:overworld' };
  const inputs: MapRenderInputs = {
    session,
    sourceProfile: { ...VANILLA_PROFILE, snapshot: { ...VANILLA_PROFILE.snapshot, mapViewMode: options.mapViewMode ?? 'surface', yLevel: 20 } },
    revision: `${session.id}:1`,
    nativeReady: options.nativeReady ?? true,
    renderSettings: { ...defaultRenderSettings(), manualQuality: options.manualQuality ?? 'medium', previewHeightLimit: 320 },
    viewport: { centerQuartX: options.centerX ?? 72, centerQuartZ: 72, quartPerPixel: 0.5 },
    canvasSize: { width: (options.widthQuarts ?? 300) / 0.5, height: 100 },
    devicePixelRatio: 1,
    compareActive: false,
  };
  const store = options.store ?? memoryStore();
  const persistentCache = new PersistentSampleTileCache({ openStore: async () => store });
  const writeQueue = new PersistentSampleTileWriteQueue(
    async (key, tile) => {
      written.push(tile.tileKey);
      await persistentCache.put(key, tile);
    },
    (turn) => turn(),
    64,
  );
  let uploads = 0;
  const gate = createPreviewStackUploadGate(async () => {
    uploads += 1;
    await options.uploadHeld;
    return {
      level: options.uploadLevel ?? OVERWORLD_LEVEL,
      sourceKind: options.uploadKind ?? 'vanilla',
      ...(options.uploadKind === 'vanilla-fallback' ? { fallbackReason: 'profile stack failed' } : {}),
      sourceStackFingerprint: 'vanilla:1.21.1:minecraft:overworld',
      surfaceDensityFunctionId: '<none>',
      terrainDensityFunctionId: 'minecraft:vrl_next/default_terrain',
    };
  });
  const memoryCache = new TileCache();
  const runner = new MapRenderRun({
    inputs: () => inputs,
    interacting: () => false,
    isCurrent: (g) => g === generation,
    markerFor: async () => options.markerHeld,
    sampleTile: async (job) => {
      sampled.push(job);
      return options.sample ? options.sample(job, () => generation) : sampledTile(job);
    },
    uploadGate: gate,
    memoryCache,
    persistentCache,
    writeQueue,
    canvas: {
      resizeCanvas: () => undefined,
      paintTiles: (tiles) => painted.push(tiles.map((t) => t.tileKey)),
      paintCachedView: () => undefined,
      paintFallbackGrid: () => void (fallbackPaints += 1),
      scheduleRepaint: () => undefined,
      cancelRepaint: () => undefined,
      flushRepaint: () => undefined,
      setProgressive: () => undefined,
      clearMainRasterCache: () => undefined,
      prepareRasters: (tiles) => prepared.push(...tiles.map((t) => t.tileKey)),
      dropBaselinePicture: () => undefined,
    },
    emit: (event) => events.push(event),
  });
  const render = async () => {
    generation += 1;
    await runner.run(generation);
  };
  const names = () => events.map((e) => e.name);
  const lastProgress = () => [...events].reverse().find((e) => e.name === 'render-progress')?.payload as MapRenderProgress;
  return {
    runner, inputs, events, sampled, painted, written, prepared, memoryCache, store, render, names, lastProgress,
    bump: () => (generation += 1),
    fallbackPaints: () => fallbackPaints,
    uploads: () => uploads,
    reset: () => {
      events.length = 0;
      sampled.length = 0;
      painted.length = 0;
    },
  };
}

async function flushWrites() {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

describe('map render run', () => {
  it('samples a fresh view, stores it and ends complete', async () => {
    const h = harness();
    await h.render();
    expect(h.sampled.filter((j) => j.tileSize === 96)).toHaveLength(3);
    expect(h.lastProgress()).toMatchObject({ phase: 'complete', visibleTiles: 3, targetTiles: 3, targetCoverage: 1 });
    expect(h.names()).toContain('visible-render-complete');
    expect(h.names()[0]).toBe('render-progress');
  });

  it('ends complete from the memory cache without sampling and paints only the target tiles', async () => {
    const h = harness({ manualQuality: 'high' });
    await h.render();
    h.reset();
    await h.render();
    expect(h.sampled).toHaveLength(0);
    expect(h.names()).toEqual(['render-progress', 'stack-level', 'render-progress', 'terrain-summary', 'first-tile', 'visible-render-complete']);
    expect(h.painted.at(-1)).toHaveLength(h.lastProgress().visibleTiles);
  });

  it.each([
    ['a layered cave view', 'cave-layered', true],
    ['a full cave view', 'cave-full', true],
    ['the surface view (the live levels leave terrain out)', 'surface', false],
  ])('asks every tile of %s, coarse pass included, for the terrain value: %s', async (_name, mapViewMode, terrain) => {
    const h = harness({ manualQuality: 'high', mapViewMode });
    await h.render();
    expect(h.sampled.length).toBeGreaterThan(0);
    expect(new Set(h.sampled.map((job) => job.tileSize)).size).toBe(2);
    expect(h.sampled.every((job) => (job.computeTerrain === true) === terrain)).toBe(true);
    expect(h.runner.diagnostics.computeTerrain).toBe(terrain);
  });

  it('paints with the level the dimension is expected to have until the upload answers with its own', async () => {
    let release!: () => void;
    const uploadHeld = new Promise<void>((resolve) => (release = resolve));
    const tuned = { ...expectedStackLevel('minecraft:the_nether'), seaLevel: 40 };
    const h = harness({ dimension: 'minecraft:the_nether', uploadHeld, uploadLevel: tuned });
    const done = h.render();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(h.runner.stackLevel).toEqual(expectedStackLevel('minecraft:the_nether'));
    release();
    await done;
    expect(h.runner.stackLevel).toEqual(tuned);
    expect(h.events.find((e) => e.name === 'stack-level')).toEqual({
      name: 'stack-level',
      payload: { dimension: 'minecraft:the_nether', level: tuned },
    });
  });

  it.each([
    ['medium-low', 300, 72, 0],
    ['medium', 300, 72, 3],
    ['medium', 200, 144, 0],
  ] as const)('at %s with a %d-quart view centred on x %d, the coarse pass samples %d tiles', async (quality, width, centerX, coarse) => {
    const h = harness({ manualQuality: quality, widthQuarts: width, centerX });
    await h.render();
    const fineSize = quality === 'medium' ? 96 : 64;
    expect(h.sampled.filter((j) => j.tileSize !== fineSize)).toHaveLength(coarse);
    for (const job of h.sampled.filter((j) => j.tileSize !== fineSize)) {
      expect(job).toMatchObject({ tileSize: 24, surfaceAccuracy: 'estimate', computeTerrain: false, renderLayer: 'main' });
    }
  });

  it('requests full-detail tiles while coarse ones are still out, never more than the level allows at once', async () => {
    let release = () => undefined as void;
    const coarseHeld = new Promise<void>((resolve) => (release = resolve));
    let out = 0;
    let most = 0;
    const h = harness({
      manualQuality: 'medium',
      widthQuarts: 300,
      sample: async (job) => {
        out += 1;
        most = Math.max(most, out);
        if (job.tileSize === 24) await coarseHeld;
        out -= 1;
        return sampledTile(job);
      },
    });
    const running = h.render();
    for (let i = 0; i < 50 && h.sampled.filter((j) => j.tileSize === 96).length < 3; i++) {
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    expect(h.sampled.filter((j) => j.tileSize === 96)).toHaveLength(3);
    expect(h.memoryCache.values().filter((t) => t.tileSize === 96)).toHaveLength(3);
    release();
    await running;
    expect(most).toBeLessThanOrEqual(8);
    expect(h.lastProgress()).toMatchObject({ phase: 'complete', visibleTiles: 3, targetTiles: 3 });
  });

  it('never stores coarse tiles; a restart restores every full-detail tile without sampling', async () => {
    const store = memoryStore();
    const first = harness({ store });
    await first.render();
    await flushWrites();
    expect(first.written.every((key) => key.split(':')[2] === '96')).toBe(true);
    expect(first.written).toHaveLength(3);

    const restarted = harness({ store });
    restarted.inputs.revision = `${restarted.inputs.session.id}:8`;
    await restarted.render();
    expect(restarted.sampled).toHaveLength(0);
    expect(restarted.runner.diagnostics).toMatchObject({ persistentHits: 3, persistentMisses: 0 });
    expect(restarted.lastProgress().phase).toBe('complete');
    const restored = restarted.memoryCache.values();
    expect(restored.every((t) => t.revision === restarted.inputs.revision && t.sessionId === restarted.inputs.session.id)).toBe(true);
  });

  it('reads the stored tiles while the stack upload is still out, and keeps them only for the kind it reports', async () => {
    const store = memoryStore();
    const first = harness({ store });
    await first.render();
    await flushWrites();

    for (const [uploadKind, hits] of [['vanilla', 3], ['vanilla-fallback', 0]] as const) {
      const reads: string[] = [];
      const counting: SampleTileStore = { get: (k) => (reads.push(k), store.get(k)), put: (k, v) => store.put(k, v) };
      let release = () => undefined as void;
      const uploadHeld = new Promise<void>((resolve) => (release = resolve));
      const restarted = harness({ store: counting, uploadHeld, uploadKind });
      const running = restarted.render();
      for (let i = 0; i < 50 && reads.length < 3; i++) await new Promise((resolve) => setTimeout(resolve, 0));
      expect(reads).toHaveLength(3);
      release();
      await running;
      expect(restarted.runner.diagnostics.persistentHits).toBe(hits);
      expect(restarted.runner.diagnostics.stackFallbackReason).toBe(uploadKind === 'vanilla' ? '' : 'profile stack failed');
      expect(restarted.sampled.filter((j) => j.tileSize === 96)).toHaveLength(3 - hits);
    }
  });

  it('uploads the stack and reads the stored tiles while the run marker is out, and samples only after it', async () => {
    const reads: string[] = [];
    const store = memoryStore();
    const counting: SampleTileStore = { get: (k) => (reads.push(k), store.get(k)), put: (k, v) => store.put(k, v) };
    let release = () => undefined as void;
    const markerHeld = new Promise<void>((resolve) => (release = resolve));
    const h = harness({ store: counting, markerHeld });
    const running = h.render();
    for (let i = 0; i < 50 && reads.length < 3; i++) await new Promise((resolve) => setTimeout(resolve, 0));
    expect(h.uploads()).toBe(1);
    expect(reads).toHaveLength(3);
    expect(h.sampled).toHaveLength(0);
    release();
    await running;
    expect(h.sampled.filter((j) => j.tileSize === 96)).toHaveLength(3);
    expect(h.lastProgress().phase).toBe('complete');
  });

  it('hands the stored tiles to the rasteriser while the stack upload is still out', async () => {
    const store = memoryStore();
    const first = harness({ store });
    await first.render();
    await flushWrites();
    expect(first.prepared).toEqual([]);

    let release = () => undefined as void;
    const uploadHeld = new Promise<void>((resolve) => (release = resolve));
    const restarted = harness({ store, uploadHeld });
    const running = restarted.render();
    for (let i = 0; i < 50 && restarted.prepared.length < 3; i++) await new Promise((resolve) => setTimeout(resolve, 0));
    expect(restarted.prepared).toHaveLength(3);
    expect(restarted.painted).toEqual([]);
    release();
    await running;
    expect([...restarted.prepared].sort()).toEqual([...restarted.painted.at(-1)!].sort());
  });

  it('restores nothing after the seed changed', async () => {
    const store = memoryStore();
    const first = harness({ store });
    await first.render();
    await flushWrites();
    const other = harness({ store });
    other.inputs.session = { ...other.inputs.session, seed: '42' };
    await other.render();
    expect(other.runner.diagnostics.persistentHits).toBe(0);
    expect(other.sampled.filter((j) => j.tileSize === 96)).toHaveLength(3);
  });

  // The readout's Y: a surface view samples from the top of the world, whatever Y a cave view left behind.
  it.each([
    ['surface', 40, 320, 320],
    ['surface', 40, 2032, 2032],
    ['cave-full', 40, 320, 40],
    ['cave-layered', -20, 512, -20],
  ] as const)('records that a %s view with the Y input %d under the height limit %d samples from Y %d', async (mapViewMode, yLevel, limit, sampledFrom) => {
    const h = harness();
    h.inputs.sourceProfile = { ...VANILLA_PROFILE, snapshot: { ...VANILLA_PROFILE.snapshot, mapViewMode, yLevel } };
    h.inputs.renderSettings = { ...h.inputs.renderSettings, previewHeightLimit: limit };
    await h.render();
    expect(h.runner.diagnostics).toMatchObject({ yLevel: sampledFrom, previewHeightLimit: limit });
  });

  it.each([
    ['stale render run', new NativeCommandError("stale render run '1' for layer 'main' (latest is 2)", 'stale-render-run')],
    ['stale preview revision', new NativeCommandError("stale preview revision 's:1' (latest is 's:2')", 'stale-preview-revision')],
  ])('counts a %s refusal of the current run as dropped and ends partial', async (_name, refusal) => {
    const h = harness({
      widthQuarts: 200,
      centerX: 144,
      sample: async (job) => {
        if (job.tileKey.startsWith('0:')) throw refusal;
        return sampledTile(job);
      },
    });
    await h.render();
    expect(h.lastProgress()).toMatchObject({ phase: 'partial', droppedStaleTiles: 1, failedTiles: 0 });
    expect(h.names()).not.toContain('visible-render-complete');
    expect(h.names()).not.toContain('map-error');
  });

  it('counts a failure as failed by its kind, whatever its text says', async () => {
    const h = harness({
      widthQuarts: 200,
      centerX: 144,
      sample: async (job) => {
        if (job.tileKey.startsWith('0:')) throw new NativeCommandError("stale render run '1' for layer 'main' (latest is 2)");
        return sampledTile(job);
      },
    });
    await h.render();
    expect(h.lastProgress()).toMatchObject({ droppedStaleTiles: 0, failedTiles: 1 });
  });

  it('fails a fresh view whose every tile failed', async () => {
    const h = harness({
      sample: async () => {
        throw new Error('native sampler panicked: boom');
      },
    });
    await h.render();
    expect(h.lastProgress().phase).toBe('error');
    const error = h.events.find((e) => e.name === 'map-error');
    expect((error as { payload: Error }).payload.message).toBe('native sampler panicked: boom');
    expect(h.fallbackPaints()).toBe(1);
  });

  it('shows the fallback grid without a map error while native rendering is not ready', async () => {
    const h = harness({ nativeReady: false });
    await h.render();
    expect(h.names()).toEqual(['render-progress']);
    expect(h.lastProgress().phase).toBe('error');
    expect(h.fallbackPaints()).toBe(1);
    expect(h.sampled).toHaveLength(0);
  });

  it('stops a superseded run silently and drops its late replies', async () => {
    let release: () => void = () => undefined;
    const gateOpen = new Promise<void>((resolve) => (release = resolve));
    const h = harness({
      widthQuarts: 200,
      centerX: 144,
      sample: async (job) => {
        await gateOpen;
        return sampledTile(job);
      },
    });
    const running = h.render();
    await flushWrites();
    h.bump();
    release();
    await running;
    expect(h.memoryCache.size).toBe(0);
    expect(h.names().filter((n) => n === 'render-progress')).toHaveLength(2);
    expect(h.names()).not.toContain('first-tile');
  });
});
