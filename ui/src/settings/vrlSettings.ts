import {
  LIVE_RENDER_QUALITIES,
  type LiveRenderQuality,
  normalizeQualityOverride,
  type RenderCacheSettings,
  type RenderQualityPolicyOverride,
} from '../render/renderQuality';
import { DEFAULT_MINECRAFT_VERSION, normalizeMinecraftVersion, type MinecraftVersionId } from '../render/minecraftVersion';

export const VRL_SETTINGS_SCHEMA = 'veyra-vrl-settings';
export const VRL_SETTINGS_VERSION = 1;

export const VRL_WORKSPACE_IDS = [
  'meta',
  'map',
  'sources',
  'search',
  'tuning',
  'compare',
  'autotune',
  'structures',
  'path',
  'pregen',
  'diagnostics',
  'export',
  'settings',
] as const;
export type VrlWorkspaceId = (typeof VRL_WORKSPACE_IDS)[number];

export const SURFACE_STYLE_IDS = [
  'natural-atlas',
  'synthetic-xaero',
  'veyra-relief',
  'soft-relief',
  'dramatic-relief',
] as const;
export type SurfaceStyleId = (typeof SURFACE_STYLE_IDS)[number];

export const BIOME_PALETTE_MODES = ['original', 'surface', 'grass', 'foliage', 'water'] as const;
export type BiomePaletteMode = (typeof BIOME_PALETTE_MODES)[number];

export const MAP_VIEW_MODES = ['surface', 'cave-layered', 'cave-full'] as const;
export type MapViewMode = (typeof MAP_VIEW_MODES)[number];

export const RENDER_LEVELS = LIVE_RENDER_QUALITIES;
export const MANUAL_QUALITIES = ['auto', ...RENDER_LEVELS] as const;
export type ManualQuality = (typeof MANUAL_QUALITIES)[number];
export const QUALITY_OVERRIDE_LEVELS = [...RENDER_LEVELS, 'export'] as const;
export type QualityOverrideLevel = (typeof QUALITY_OVERRIDE_LEVELS)[number];

export const PREVIEW_HEIGHT_LIMITS = [320, 512, 2032] as const;
export type PreviewHeightLimit = (typeof PREVIEW_HEIGHT_LIMITS)[number];

export const LEGACY_VRL_SETTINGS_KEYS = [
  'veyra-vrl-next.active-tab',
  'veyra-vrl-next.dock-height',
  'veyra-relief-lab.tuning-auto-apply.v1',
  'veyra-relief-lab-next.render-settings.v1',
  'veyra-relief-lab-next.source-profile-session.v1',
] as const;


export interface VrlRenderSettings {
  manualQuality: ManualQuality;
  previewHeightLimit: PreviewHeightLimit;
  qualityOverrides: Partial<Record<QualityOverrideLevel, RenderQualityPolicyOverride>>;
  cache: RenderCacheSettings;
}

export interface VrlSafeSourceLocation {
  displayName: string;
  kind: 'directory' | 'file';
  path?: string;
}

export interface VrlSearchSettings {
  query: string;
  namespace: string;
  enabled: boolean;
  selectedIds: string[];
}

export interface VrlSettingsPayload {
  activeWorkspace: VrlWorkspaceId;
  activeSearchTab: 'biomes' | 'structures';
  dock: { height: number; collapsed: boolean };
  presentation: { surfaceStyleId: SurfaceStyleId; biomePaletteMode: BiomePaletteMode };
  map: {
    minecraftVersion: MinecraftVersionId;
    seed: string;
    dimension: string;
    viewMode: MapViewMode;
    yLevel: number;
  };
  render: VrlRenderSettings;
  autoApply: boolean;
  sources: {
    showAll: boolean;
    sortMode: 'natural';
    selectedSourceKeys: string[];
    lastSafeLocation?: VrlSafeSourceLocation;
  };
  search: { biome: VrlSearchSettings; structure: VrlSearchSettings };
  overlays: { structurePins: boolean; structureFootprints: boolean };
}

export interface VrlSettingsV1 {
  schema: typeof VRL_SETTINGS_SCHEMA;
  version: typeof VRL_SETTINGS_VERSION;
  settings: VrlSettingsPayload;
}

export const DOCK_HEIGHT_MIN = 160;
export const DOCK_HEIGHT_MAX = 900;
export const DEFAULT_DOCK_HEIGHT = 320;

const DEFAULT_ENTRY_MULTIPLIER = 2.5;

function defaultSearch(): VrlSearchSettings {
  return { query: '', namespace: 'all', enabled: false, selectedIds: [] };
}

export function defaultVrlSettings(): VrlSettingsV1 {
  return {
    schema: VRL_SETTINGS_SCHEMA,
    version: VRL_SETTINGS_VERSION,
    settings: {
      activeWorkspace: 'sources',
      activeSearchTab: 'biomes',
      dock: { height: DEFAULT_DOCK_HEIGHT, collapsed: false },
      presentation: { surfaceStyleId: 'natural-atlas', biomePaletteMode: 'surface' },
      map: {
        minecraftVersion: DEFAULT_MINECRAFT_VERSION,
        seed: '0',
        dimension: 'minecraft:overworld',
        viewMode: 'surface',
        yLevel: 320,
      },
      render: {
        manualQuality: 'auto',
        previewHeightLimit: 320,
        qualityOverrides: {},
        cache: { entryMultiplier: DEFAULT_ENTRY_MULTIPLIER, minEntries: 128, maxEntries: 4096 },
      },
      autoApply: true,
      sources: { showAll: false, sortMode: 'natural', selectedSourceKeys: [] },
      search: { biome: defaultSearch(), structure: defaultSearch() },
      overlays: { structurePins: false, structureFootprints: true },
    },
  };
}

// ---- member rules ----------------------------------------------------------------------------

type Rec = Record<string, unknown>;

function isRecord(value: unknown): value is Rec {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function record(value: unknown): Rec {
  return isRecord(value) ? value : {};
}

function text(value: unknown, limit: number, fallback: string): string {
  return typeof value === 'string' && value.length <= limit ? value : fallback;
}

function wholeNumber(value: unknown, min: number, max: number, fallback: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, Math.round(value)));
}

function fraction(value: unknown, min: number, max: number, fallback: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, value));
}

function oneOf<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return typeof value === 'string' && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
}

function bool(value: unknown, fallback: boolean): boolean {
  return typeof value === 'boolean' ? value : fallback;
}

const LIST_MEMBER_LIMIT = 512;

export function normalizeTextList(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const kept = value.filter((v): v is string => typeof v === 'string' && v.length <= LIST_MEMBER_LIMIT);
  // Plain code-unit order, not locale order: the stored document must not depend on the machine.
  return [...new Set(kept)].sort();
}

function entryMultiplier(value: unknown): number {
  const n = Number(value);
  if (Number.isNaN(n) || n === 0) return DEFAULT_ENTRY_MULTIPLIER;
  return Math.min(5, Math.max(1, n));
}

function previewHeightLimit(value: unknown): PreviewHeightLimit {
  const n = Number(value);
  return (PREVIEW_HEIGHT_LIMITS as readonly number[]).includes(n) ? (n as PreviewHeightLimit) : 320;
}

function qualityOverrides(value: unknown): VrlRenderSettings['qualityOverrides'] {
  const stored = record(value);
  const out: VrlRenderSettings['qualityOverrides'] = {};
  for (const level of QUALITY_OVERRIDE_LEVELS) {
    if (!(level in stored)) continue;
    const override = normalizeQualityOverride(stored[level]);
    if (override) out[level] = override;
  }
  return out;
}

function normalizeRender(value: unknown): VrlRenderSettings {
  const r = record(value);
  const cache = record(r.cache);
  return {
    manualQuality: oneOf(r.manualQuality, MANUAL_QUALITIES, 'auto'),
    previewHeightLimit: previewHeightLimit(r.previewHeightLimit),
    qualityOverrides: qualityOverrides(r.qualityOverrides),
    cache: {
      entryMultiplier: entryMultiplier(cache.entryMultiplier),
      minEntries: wholeNumber(cache.minEntries, 64, 2048, 128),
      maxEntries: wholeNumber(cache.maxEntries, 128, 4096, 4096),
    },
  };
}

function normalizeLocation(value: unknown): VrlSafeSourceLocation | undefined {
  if (!isRecord(value)) return undefined;
  const displayName = text(value.displayName, 256, '');
  if (displayName === '') return undefined;
  const location: VrlSafeSourceLocation = { displayName, kind: value.kind === 'file' ? 'file' : 'directory' };
  const path = text(value.path, 2048, '');
  if (path !== '') location.path = path;
  return location;
}

function normalizeSearch(value: unknown): VrlSearchSettings {
  const s = record(value);
  return {
    query: text(s.query, 512, ''),
    namespace: text(s.namespace, 256, 'all'),
    enabled: bool(s.enabled, false),
    selectedIds: normalizeTextList(s.selectedIds),
  };
}

/** Any value to a valid settings document; never fails. */
export function normalizeVrlSettings(value: unknown): VrlSettingsV1 {
  if (!isRecord(value) || value.schema !== VRL_SETTINGS_SCHEMA || value.version !== VRL_SETTINGS_VERSION) {
    return defaultVrlSettings();
  }
  const p = record(value.settings);
  const dock = record(p.dock);
  const presentation = record(p.presentation);
  const map = record(p.map);
  const sources = record(p.sources);
  const search = record(p.search);
  const overlays = record(p.overlays);

  const normalizedSources: VrlSettingsPayload['sources'] = {
    showAll: bool(sources.showAll, false),
    sortMode: 'natural',
    selectedSourceKeys: normalizeTextList(sources.selectedSourceKeys),
  };
  const location = normalizeLocation(sources.lastSafeLocation);
  if (location) normalizedSources.lastSafeLocation = location;

  return {
    schema: VRL_SETTINGS_SCHEMA,
    version: VRL_SETTINGS_VERSION,
    settings: {
      activeWorkspace: oneOf(p.activeWorkspace, VRL_WORKSPACE_IDS, 'sources'),
      activeSearchTab: p.activeSearchTab === 'structures' ? 'structures' : 'biomes',
      dock: {
        height: wholeNumber(dock.height, DOCK_HEIGHT_MIN, DOCK_HEIGHT_MAX, DEFAULT_DOCK_HEIGHT),
        collapsed: bool(dock.collapsed, false),
      },
      presentation: {
        surfaceStyleId: oneOf(presentation.surfaceStyleId, SURFACE_STYLE_IDS, 'natural-atlas'),
        biomePaletteMode: oneOf(presentation.biomePaletteMode, BIOME_PALETTE_MODES, 'surface'),
      },
      map: {
        minecraftVersion: normalizeMinecraftVersion(map.minecraftVersion),
        seed: text(map.seed, 256, '0'),
        dimension: text(map.dimension, 256, 'minecraft:overworld'),
        viewMode: oneOf(map.viewMode, MAP_VIEW_MODES, 'surface'),
        yLevel: wholeNumber(map.yLevel, -4096, 4095, 320),
      },
      render: normalizeRender(p.render),
      autoApply: bool(p.autoApply, true),
      sources: normalizedSources,
      search: { biome: normalizeSearch(search.biome), structure: normalizeSearch(search.structure) },
      overlays: {
        structurePins: bool(overlays.structurePins, false),
        structureFootprints: bool(overlays.structureFootprints, true),
      },
    },
  };
}

// ---- legacy local-storage keys ---------------------------------------------------------------

export interface LegacySettingsStorage {
  getItem(key: string): string | null;
  removeItem(key: string): void;
}

function readKey(storage: LegacySettingsStorage, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null; // storage can be disabled or refuse access
  }
}

function readJsonObject(storage: LegacySettingsStorage, key: string): Rec {
  const raw = readKey(storage, key);
  if (raw === null) return {};
  try {
    return record(JSON.parse(raw));
  } catch {
    return {};
  }
}

function lastPathComponent(path: string): string {
  const parts = path.split(/[\\/]/).filter((part) => part !== '');
  return parts.length ? parts[parts.length - 1]! : '';
}

function legacyDockHeight(raw: string | null): number {
  if (raw === null || raw.trim() === '') return DEFAULT_DOCK_HEIGHT;
  const n = Number(raw);
  return Number.isFinite(n) ? n : DEFAULT_DOCK_HEIGHT;
}

/** Builds a settings document from the five keys an older page kept in local storage; never fails. */
export function migrateLegacyVrlSettings(storage: LegacySettingsStorage): VrlSettingsV1 {
  const [activeTabKey, dockHeightKey, autoApplyKey, renderKey, sessionKey] = LEGACY_VRL_SETTINGS_KEYS;
  const render = readJsonObject(storage, renderKey);
  const session = readJsonObject(storage, sessionKey);

  const sourcePath = text(session.sourcePath, 2048, '');
  const profileName = text(session.profileName, 256, '') || lastPathComponent(sourcePath);

  const document = defaultVrlSettings() as unknown as { schema: string; version: number; settings: Record<string, unknown> };
  const sources: Rec = {
    showAll: false,
    sortMode: 'natural',
    selectedSourceKeys: session.selectedPreviewSourceKeys,
  };
  if (sourcePath !== '' && profileName !== '') {
    sources.lastSafeLocation = { displayName: profileName, kind: 'directory', path: sourcePath };
  }
  document.settings = {
    ...document.settings,
    activeWorkspace: readKey(storage, activeTabKey) ?? 'sources',
    dock: { height: legacyDockHeight(readKey(storage, dockHeightKey)), collapsed: false },
    map: {
      minecraftVersion: DEFAULT_MINECRAFT_VERSION,
      seed: session.seed,
      dimension: session.dimension,
      viewMode: session.mapViewMode,
      yLevel: session.yLevel,
    },
    render,
    autoApply: readKey(storage, autoApplyKey) !== 'false',
    sources,
  };
  return normalizeVrlSettings(document);
}

export function clearLegacyVrlSettings(storage: LegacySettingsStorage): void {
  for (const key of LEGACY_VRL_SETTINGS_KEYS) {
    try {
      storage.removeItem(key);
    } catch {
      // a storage that refuses access holds nothing to clear
    }
  }
}
