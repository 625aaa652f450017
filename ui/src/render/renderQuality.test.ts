import { describe, expect, it } from 'vitest';
import {
  createRenderSettingsStore,
  getRenderQualityPolicy,
  internalTilePixels,
  LIVE_RENDER_QUALITIES,
  normalizeRenderSettings,
  RENDER_SETTINGS_STORAGE_KEY,
  renderConcurrencyForInteraction,
  selectRenderQuality,
  stepQuartForViewport,
} from './renderQuality';

describe('level table', () => {
  it.each([
    ['lowest', 32, 8, 'estimate', 0.25, 1, 32],
    ['low', 48, 6, 'estimate', 0.45, 1, 24],
    ['medium-low', 64, 4, 'estimate', 0.55, 1, 16],
    ['medium', 96, 3, 'local', 0.65, 1, 12],
    ['medium-high', 128, 2, 'local', 0.8, 1.15, 8],
    ['high', 256, 1.5, 'local', 1, 1.25, 6],
    ['very-high', 256, 1, 'local', 1, 1.35, 4],
    ['extreme', 256, 0.75, 'local', 1, 1.5, 3],
    ['max', 256, 0.5, 'local', 1, 2, 2],
    ['export', 192, 1, 'exact', 1, 1.5, 4],
  ] as const)('%s', (quality, tileSampleSize, targetCellPixels, surfaceAccuracy, renderScale, maxDevicePixelRatio, sampleStepBlocks) => {
    expect(getRenderQualityPolicy(quality)).toEqual({
      quality,
      tileSampleSize,
      targetCellPixels,
      surfaceAccuracy,
      computeTerrain: quality === 'export',
      renderScale,
      maxDevicePixelRatio,
      maxConcurrentJobs: 8,
      sampleStepBlocks,
    });
  });

  it('applies and clamps overrides with the row as fallback', () => {
    const settings = { qualityOverrides: { high: { tileSampleSize: 300, maxConcurrentJobs: 2.6, targetCellPixels: Number.NaN } } };
    expect(getRenderQualityPolicy('high', settings)).toMatchObject({ tileSampleSize: 256, maxConcurrentJobs: 3, targetCellPixels: 1.5 });
    expect(getRenderQualityPolicy('low', settings).tileSampleSize).toBe(48);
  });
});

describe('selectRenderQuality', () => {
  it.each([
    [12, false, 'lowest'],
    [3, false, 'low'],
    [1, false, 'medium-low'],
    [0.5, false, 'medium'],
    [0.35, false, 'high'],
    [0.25, false, 'high'],
    [0.125, false, 'very-high'],
    [0.0625, false, 'extreme'],
    [0.04, false, 'max'],
    [Number.NaN, false, 'medium-low'],
    [0.35, true, 'medium-low'],
    [0.04, true, 'medium-low'],
    [0.5, true, 'low'],
    [1, true, 'low'],
    [3, true, 'lowest'],
    [24, true, 'lowest'],
  ])('auto at %d quarts per pixel, interacting %s: %s', (scale, interacting, expected) => {
    expect(selectRenderQuality(interacting, 'auto', scale)).toBe(expected);
  });

  it('never picks medium-high automatically and keeps a manual level while interacting', () => {
    const autos = new Set<string>();
    for (let q = 0.01; q < 30; q *= 1.01) autos.add(selectRenderQuality(false, 'auto', q));
    expect(autos.has('medium-high')).toBe(false);
    expect(selectRenderQuality(true, 'max', 10)).toBe('max');
    expect(renderConcurrencyForInteraction(8, true)).toBe(2);
    expect(renderConcurrencyForInteraction(1, true)).toBe(1);
    expect(renderConcurrencyForInteraction(12.4, false)).toBe(8);
  });
});

describe('stepQuartForViewport', () => {
  it.each([
    [0.04, 'max', 0.25, 64],
    [0.35, 'high', 0.5625, 144],
    [0.5, 'medium', 1.5, 144],
    [1, 'medium-low', 4, 256],
    [3, 'low', 18, 864],
    [24, 'lowest', 192, 6144],
  ] as const)('at %d quarts per pixel the auto level %s samples every %d quarts', (scale, level, step, span) => {
    expect(selectRenderQuality(false, 'auto', scale)).toBe(level);
    const stepQuart = stepQuartForViewport(level, scale);
    expect(stepQuart).toBe(step);
    expect(stepQuart * getRenderQualityPolicy(level).tileSampleSize).toBe(span);
  });

  it.each([
    [0.75, 0.75],
    [0.76, 1],
    [1.5, 1.5],
    [1.51, 2],
    [0.375, 0.375],
    [-1, 1],
  ])('scale %d has zoom base %d', (scale, base) => {
    expect(stepQuartForViewport('very-high', scale)).toBe(Math.max(0.25, base));
  });

  it('gives the floor step at the closest zoom to every level but the two coarsest', () => {
    // The zoom base of 0.04 is 0.046875; only densities above 5.33 cells per pixel clear the floor.
    const steps = LIVE_RENDER_QUALITIES.map((level) => stepQuartForViewport(level, 0.04));
    expect(steps).toEqual([0.375, 0.28125, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25]);
  });
});

describe('internalTilePixels', () => {
  it.each([
    [2, 'high', 1.25, 320],
    [1, 'lowest', 1, 64],
    [0, 'max', 1, 256],
    [3, 'max', 2, 512],
    [1.5, 'medium', 1, 166],
  ] as const)('ratio %d at %s', (ratio, level, capped, side) => {
    expect(internalTilePixels(256, ratio, level)).toEqual({ devicePixelRatio: capped, width: side, height: side, samples: side * side });
  });
});

describe('render settings', () => {
  it('normalises stored settings', () => {
    expect(
      normalizeRenderSettings({
        manualQuality: 'export',
        previewHeightLimit: 400,
        qualityOverrides: { high: { tileSampleSize: 'x', bogus: 1 }, unknown: { tileSampleSize: 64 }, low: {} },
        cache: { minEntries: 2048, maxEntries: 128, entryMultiplier: 0 },
      }),
    ).toEqual({
      manualQuality: 'auto',
      previewHeightLimit: 512,
      qualityOverrides: { high: { tileSampleSize: 128 } },
      cache: { entryMultiplier: 1, minEntries: 2048, maxEntries: 128 },
    });
  });

  it('merges overrides and cache fields on update and persists the whole state', () => {
    const stored = new Map<string, string>();
    const storage = { getItem: (k: string) => stored.get(k) ?? null, setItem: (k: string, v: string) => void stored.set(k, v) };
    stored.set(RENDER_SETTINGS_STORAGE_KEY, JSON.stringify({ qualityOverrides: { high: { tileSampleSize: 200 } } }));
    const store = createRenderSettingsStore({ storage });
    store.update({ qualityOverrides: { low: { maxConcurrentJobs: 3 } }, cache: { minEntries: 256 } });
    const state = store.update({ manualQuality: 'max' });
    expect(state).toEqual({
      manualQuality: 'max',
      previewHeightLimit: 512,
      qualityOverrides: { high: { tileSampleSize: 200 }, low: { maxConcurrentJobs: 3 } },
      cache: { entryMultiplier: 2.5, minEntries: 256, maxEntries: 4096 },
    });
    expect(JSON.parse(stored.get(RENDER_SETTINGS_STORAGE_KEY)!)).toEqual(state);
    state.qualityOverrides.high!.tileSampleSize = 32;
    expect(store.get().qualityOverrides.high).toEqual({ tileSampleSize: 200 });
    expect(store.reset().qualityOverrides).toEqual({});
  });

  it('survives unreadable storage and failing writes', () => {
    const storage = {
      getItem: () => '{not json',
      setItem: () => {
        throw new Error('quota');
      },
    };
    const store = createRenderSettingsStore({ storage });
    expect(store.get().manualQuality).toBe('auto');
    expect(store.update({ previewHeightLimit: 2032 }).previewHeightLimit).toBe(2032);
    expect(createRenderSettingsStore({ storage: null }).get().previewHeightLimit).toBe(512);
  });
});
