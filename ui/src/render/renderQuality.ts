/**
 * Render quality policy: the ten render levels, the user's render settings (LOD choice, preview
 * height limit, per-level overrides, memory cache sizing), the automatic level for a zoom, the
 * degradation while the user pans or zooms, and the sample spacing of a level at a zoom.
 *
 * Every level fixes a screen density (CSS pixels per sampled cell); the zoom only converts it
 * into world units through one quantised zoom base shared by all levels, so a hand-picked level
 * is never swapped for another as the user zooms.
 */
import type { PreviewHeightLimit } from './previewStackPayload';
import type { SurfaceAccuracy } from './renderSession';

export const LIVE_RENDER_QUALITIES = [
  'lowest',
  'low',
  'medium-low',
  'medium',
  'medium-high',
  'high',
  'very-high',
  'extreme',
  'max',
] as const;
export type LiveRenderQuality = (typeof LIVE_RENDER_QUALITIES)[number];
export type RenderQuality = LiveRenderQuality | 'export';
export type ManualRenderQuality = 'auto' | LiveRenderQuality;

export const RENDER_QUALITIES: readonly RenderQuality[] = [...LIVE_RENDER_QUALITIES, 'export'];

export interface RenderQualityPolicy {
  quality: RenderQuality;
  renderScale: number;
  sampleStepBlocks: number;
  tileSampleSize: number;
  maxConcurrentJobs: number;
  maxDevicePixelRatio: number;
  surfaceAccuracy: SurfaceAccuracy;
  computeTerrain: boolean;
  targetCellPixels: number;
}

export interface RenderQualityPolicyOverride {
  targetCellPixels?: number;
  tileSampleSize?: number;
  maxConcurrentJobs?: number;
  maxDevicePixelRatio?: number;
}

export interface RenderCacheSettings {
  entryMultiplier: number;
  minEntries: number;
  maxEntries: number;
}

export interface RenderSettingsState {
  manualQuality: ManualRenderQuality;
  previewHeightLimit: PreviewHeightLimit;
  qualityOverrides: Partial<Record<RenderQuality, RenderQualityPolicyOverride>>;
  cache: RenderCacheSettings;
}

export const DEFAULT_RENDER_CACHE_SETTINGS: Readonly<RenderCacheSettings> = Object.freeze({
  entryMultiplier: 2.5,
  minEntries: 128,
  maxEntries: 4096,
});

export const RENDER_SETTINGS_STORAGE_KEY = 'veyra-relief-lab-next.render-settings.v1';

type Row = [number, number, SurfaceAccuracy, boolean, number, number, number, number];
// tileSampleSize, targetCellPixels, surfaceAccuracy, computeTerrain, renderScale,
// maxDevicePixelRatio, maxConcurrentJobs, sampleStepBlocks
const LEVEL_TABLE: Record<RenderQuality, Row> = {
  lowest: [32, 8, 'estimate', false, 0.25, 1, 8, 32],
  low: [48, 6, 'estimate', false, 0.45, 1, 8, 24],
  'medium-low': [64, 4, 'estimate', false, 0.55, 1, 8, 16],
  medium: [96, 3, 'local', false, 0.65, 1, 8, 12],
  'medium-high': [128, 2, 'local', false, 0.8, 1.15, 8, 8],
  high: [256, 1.5, 'local', false, 1, 1.25, 8, 6],
  'very-high': [256, 1, 'local', false, 1, 1.35, 8, 4],
  extreme: [256, 0.75, 'local', false, 1, 1.5, 8, 3],
  max: [256, 0.5, 'local', false, 1, 2, 8, 2],
  export: [192, 1, 'exact', true, 1, 1.5, 8, 4],
};

function tablePolicy(quality: RenderQuality): RenderQualityPolicy {
  const [tileSampleSize, targetCellPixels, surfaceAccuracy, computeTerrain, renderScale, maxDevicePixelRatio, maxConcurrentJobs, sampleStepBlocks] =
    LEVEL_TABLE[quality];
  return {
    quality,
    renderScale,
    sampleStepBlocks,
    tileSampleSize,
    maxConcurrentJobs,
    maxDevicePixelRatio,
    surfaceAccuracy,
    computeTerrain,
    targetCellPixels,
  };
}

const clamp = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));
const finiteOr = (v: unknown, fallback: number): number => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

interface OverrideFieldRule {
  min: number;
  max: number;
  round: boolean;
  fallback: number;
}

const OVERRIDE_FIELDS: Record<keyof RenderQualityPolicyOverride, OverrideFieldRule> = {
  targetCellPixels: { min: 0.25, max: 16, round: false, fallback: 1 },
  tileSampleSize: { min: 32, max: 256, round: true, fallback: 128 },
  maxConcurrentJobs: { min: 1, max: 8, round: true, fallback: 4 },
  maxDevicePixelRatio: { min: 1, max: 2, round: false, fallback: 1.25 },
};

function normalizeField(value: unknown, rule: OverrideFieldRule, fallback: number): number {
  const clamped = clamp(finiteOr(value, fallback), rule.min, rule.max);
  return rule.round ? Math.round(clamped) : clamped;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** One level's overrides, each field clamped to its range; none when no field is present. */
export function normalizeQualityOverride(value: unknown): RenderQualityPolicyOverride | undefined {
  if (!isRecord(value)) return undefined;
  const out: RenderQualityPolicyOverride = {};
  for (const field of Object.keys(OVERRIDE_FIELDS) as (keyof RenderQualityPolicyOverride)[]) {
    if (field in value) out[field] = normalizeField(value[field], OVERRIDE_FIELDS[field], OVERRIDE_FIELDS[field].fallback);
  }
  return Object.keys(out).length > 0 ? out : undefined;
}

export function normalizeRenderCacheSettings(value: unknown): RenderCacheSettings {
  const input = isRecord(value) ? value : {};
  return {
    entryMultiplier: clamp(finiteOr(input.entryMultiplier, DEFAULT_RENDER_CACHE_SETTINGS.entryMultiplier), 1, 5),
    minEntries: Math.round(clamp(finiteOr(input.minEntries, DEFAULT_RENDER_CACHE_SETTINGS.minEntries), 64, 2048)),
    maxEntries: Math.round(clamp(finiteOr(input.maxEntries, DEFAULT_RENDER_CACHE_SETTINGS.maxEntries), 128, 4096)),
  };
}

export function isLiveRenderQuality(value: unknown): value is LiveRenderQuality {
  return typeof value === 'string' && (LIVE_RENDER_QUALITIES as readonly string[]).includes(value);
}

export function normalizeRenderSettings(value: unknown): RenderSettingsState {
  const input = isRecord(value) ? value : {};
  const manual = input.manualQuality;
  const limit = input.previewHeightLimit;
  const overridesInput = isRecord(input.qualityOverrides) ? input.qualityOverrides : {};
  const qualityOverrides: RenderSettingsState['qualityOverrides'] = {};
  for (const quality of RENDER_QUALITIES) {
    const normalized = normalizeQualityOverride(overridesInput[quality]);
    if (normalized) qualityOverrides[quality] = normalized;
  }
  return {
    manualQuality: manual === 'auto' || isLiveRenderQuality(manual) ? manual : 'auto',
    previewHeightLimit: limit === 320 || limit === 512 || limit === 2032 ? limit : 512,
    qualityOverrides,
    cache: normalizeRenderCacheSettings(input.cache),
  };
}

export function defaultRenderSettings(): RenderSettingsState {
  return normalizeRenderSettings({});
}

export function getRenderQualityPolicy(
  quality: RenderQuality,
  settings?: Pick<RenderSettingsState, 'qualityOverrides'>,
): RenderQualityPolicy {
  const row = tablePolicy(quality);
  const override = settings?.qualityOverrides?.[quality] ?? {};
  const merged = { ...row, ...override };
  for (const field of Object.keys(OVERRIDE_FIELDS) as (keyof RenderQualityPolicyOverride)[]) {
    merged[field] = normalizeField(merged[field], OVERRIDE_FIELDS[field], row[field]);
  }
  return merged;
}

export function selectRenderQuality(
  interacting: boolean,
  manualQuality: ManualRenderQuality,
  quartPerPixel: number,
): LiveRenderQuality {
  if (manualQuality !== 'auto' && isLiveRenderQuality(manualQuality)) return manualQuality;
  const b = 4 * (Number.isFinite(quartPerPixel) ? quartPerPixel : 1);
  let level: LiveRenderQuality;
  if (b >= 48) level = 'lowest';
  else if (b >= 12) level = 'low';
  else if (b >= 4) level = 'medium-low';
  else if (b >= 2) level = 'medium';
  else if (b >= 1) level = 'high';
  else if (b >= 0.5) level = 'very-high';
  else if (b >= 0.25) level = 'extreme';
  else level = 'max';
  return interacting ? degradedWhileInteracting(level) : level;
}

function degradedWhileInteracting(level: LiveRenderQuality): LiveRenderQuality {
  switch (level) {
    case 'max':
    case 'extreme':
    case 'very-high':
    case 'high':
      return 'medium-low';
    case 'medium-high':
    case 'medium':
    case 'medium-low':
      return 'low';
    case 'low':
    case 'lowest':
      return 'lowest';
  }
  return level satisfies never;
}

export function renderConcurrencyForInteraction(maxConcurrentJobs: number, interacting: boolean): number {
  const n = clamp(Math.round(finiteOr(maxConcurrentJobs, 1)), 1, 8);
  return interacting ? Math.min(2, n) : n;
}

/** The smallest 2^n or 3 x 2^n at least q. */
export function zoomBaseForScale(q: number): number {
  const lower = 2 ** Math.floor(Math.log2(q));
  if (q <= lower) return lower;
  if (q <= 1.5 * lower) return 1.5 * lower;
  return 2 * lower;
}

export function stepQuartForViewport(
  quality: RenderQuality,
  quartPerPixel: number,
  settings?: Pick<RenderSettingsState, 'qualityOverrides'>,
): number {
  const q = Number.isFinite(quartPerPixel) && quartPerPixel > 0 ? quartPerPixel : 1;
  return Math.max(0.25, zoomBaseForScale(q) * getRenderQualityPolicy(quality, settings).targetCellPixels);
}

export interface InternalTilePixels {
  devicePixelRatio: number;
  width: number;
  height: number;
  samples: number;
}

export function internalTilePixels(
  cssTileSize: number,
  devicePixelRatio: number | undefined,
  quality: RenderQuality,
  settings?: Pick<RenderSettingsState, 'qualityOverrides'>,
): InternalTilePixels {
  const policy = getRenderQualityPolicy(quality, settings);
  const ratio = Math.min(Math.max(1, devicePixelRatio || 1), policy.maxDevicePixelRatio);
  const side = Math.max(1, Math.round(cssTileSize * ratio * policy.renderScale));
  return { devicePixelRatio: ratio, width: side, height: side, samples: side * side };
}

/** Key-value storage the settings store persists to (the page's local storage by default). */
export interface RenderSettingsStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface RenderSettingsStoreOptions {
  storage?: RenderSettingsStorage | null;
  initialState?: unknown;
}

export interface RenderSettingsPatch {
  manualQuality?: ManualRenderQuality;
  previewHeightLimit?: number;
  qualityOverrides?: Partial<Record<RenderQuality, RenderQualityPolicyOverride>>;
  cache?: Partial<RenderCacheSettings>;
}

export interface RenderSettingsStore {
  get(): RenderSettingsState;
  update(patch: RenderSettingsPatch): RenderSettingsState;
  reset(): RenderSettingsState;
}

function copySettings(state: RenderSettingsState): RenderSettingsState {
  return normalizeRenderSettings(JSON.parse(JSON.stringify(state)));
}

function defaultStorage(): RenderSettingsStorage | null {
  try {
    return typeof window !== 'undefined' && window.localStorage ? window.localStorage : null;
  } catch {
    return null;
  }
}

export function createRenderSettingsStore(options: RenderSettingsStoreOptions = {}): RenderSettingsStore {
  const storage = options.storage === undefined ? defaultStorage() : options.storage;
  let initial: unknown = options.initialState;
  if (initial === undefined && storage) {
    try {
      const text = storage.getItem(RENDER_SETTINGS_STORAGE_KEY);
      initial = text ? JSON.parse(text) : undefined;
    } catch {
      initial = undefined;
    }
  }
  let state = normalizeRenderSettings(initial);

  function persist(): void {
    if (!storage) return;
    try {
      storage.setItem(RENDER_SETTINGS_STORAGE_KEY, JSON.stringify(state));
    } catch {
      // Rendering never depends on persistence.
    }
  }

  return {
    get: () => copySettings(state),
    update(patch) {
      const next: Record<string, unknown> = { ...state, ...patch };
      next.qualityOverrides = { ...state.qualityOverrides, ...(patch.qualityOverrides ?? {}) };
      next.cache = { ...state.cache, ...(patch.cache ?? {}) };
      state = normalizeRenderSettings(next);
      persist();
      return copySettings(state);
    },
    reset() {
      state = defaultRenderSettings();
      persist();
      return copySettings(state);
    },
  };
}
