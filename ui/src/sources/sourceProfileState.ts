// The page's one current source profile: its snapshot, the snapshot store, the profile
// fingerprint the render session carries, and the biome colours a palette mode picks.
import { minecraftVersionNumber } from '../render/minecraftVersion';
import type { RenderSession } from '../render/renderSession';
import { normalizePreviewYLevel } from '../render/previewStackPayload';
import type { BiomePaletteMode, MapViewMode } from '../settings/vrlSettings';
import type { BiomeColorMap, NativeSourceProfileSummary } from '../bridge/nativeSourceProfileSummary';
import { errorText } from '../shared/errorText';

export const SOURCE_PROFILE_SNAPSHOT_SCHEMA = 'veyra-relief-lab-next.source-profile-session.v1';
/** The snapshot store keeps its one snapshot under the schema id. */
export const SOURCE_PROFILE_STORAGE_KEY = SOURCE_PROFILE_SNAPSHOT_SCHEMA;
export const DEVELOPMENT_SOURCE_PROFILE_PATH = 'development/references/current_instance';

/** The profile a start without a saved location falls back to: the development one, in developer builds only. */
export function startupFallbackProfilePath(developerBuild: boolean): string | undefined {
  return developerBuild ? DEVELOPMENT_SOURCE_PROFILE_PATH : undefined;
}
export const DEVELOPMENT_PREVIEW_SOURCE_FILTERS = ['lithosphere', 'still-life'] as const;

export interface SourceProfileSnapshot {
  schema: typeof SOURCE_PROFILE_SNAPSHOT_SCHEMA;
  profileName?: string;
  sourcePath?: string;
  seed: string;
  dimension: string;
  mapViewMode: MapViewMode;
  yLevel: number;
  mdfMode?: boolean;
  selectedPreviewSourceKeys: string[];
  updatedAt: number;
}

export interface SourceProfileState {
  status: 'vanilla' | 'restored' | 'invalid';
  snapshot: SourceProfileSnapshot;
  nativeSummary?: NativeSourceProfileSummary;
  message?: string;
}

/** A key-value text store; the shell hands the service one that lives in memory. */
export interface SourceProfileStorage {
  get(key: string): string | null | undefined;
  set(key: string, value: string): void;
  remove(key: string): void;
}

export function createMemorySourceProfileStorage(): SourceProfileStorage {
  const values = new Map<string, string>();
  return {
    get: (key) => values.get(key),
    set: (key, value) => void values.set(key, value),
    remove: (key) => void values.delete(key),
  };
}

export function createDefaultSourceProfileState(now = 0): SourceProfileState {
  return {
    status: 'vanilla',
    snapshot: {
      schema: SOURCE_PROFILE_SNAPSHOT_SCHEMA,
      seed: '0',
      dimension: 'minecraft:overworld',
      mapViewMode: 'surface',
      yLevel: 320,
      mdfMode: false,
      selectedPreviewSourceKeys: [],
      updatedAt: now,
    },
  };
}

/** Unique, in plain code-unit order. */
export function uniqueSorted(keys: readonly string[]): string[] {
  return [...new Set(keys)].sort();
}

/** The Y level of a map target: clamped to -64..2031, halves rounded up. */
export function clampProfileYLevel(value: number): number {
  return normalizePreviewYLevel(value);
}

export function normalizeMapViewMode(value: unknown): MapViewMode {
  if (value === 'cave-layered') return 'cave-layered';
  if (value === 'cave-full' || value === 'cave') return 'cave-full';
  return 'surface';
}

function nonEmptyText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

/** A snapshot read from the store or about to be written; null when it is not one. */
export function normalizeSourceProfileSnapshot(value: unknown, now: number): SourceProfileSnapshot | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const raw = value as Record<string, unknown>;
  if (raw.schema !== SOURCE_PROFILE_SNAPSHOT_SCHEMA || typeof raw.seed !== 'string' || typeof raw.dimension !== 'string') {
    return null;
  }
  // Written in this field order.
  const snapshot: SourceProfileSnapshot = { schema: SOURCE_PROFILE_SNAPSHOT_SCHEMA } as SourceProfileSnapshot;
  const profileName = nonEmptyText(raw.profileName);
  if (profileName) snapshot.profileName = profileName;
  const sourcePath = nonEmptyText(raw.sourcePath);
  if (sourcePath) snapshot.sourcePath = sourcePath;
  snapshot.seed = raw.seed;
  snapshot.dimension = raw.dimension;
  snapshot.mapViewMode = normalizeMapViewMode(raw.mapViewMode);
  snapshot.yLevel = normalizePreviewYLevel(raw.yLevel);
  snapshot.mdfMode = raw.mdfMode === true;
  const keys = Array.isArray(raw.selectedPreviewSourceKeys) ? raw.selectedPreviewSourceKeys : [];
  snapshot.selectedPreviewSourceKeys = uniqueSorted(keys.filter((k): k is string => typeof k === 'string' && k !== ''));
  snapshot.updatedAt = typeof raw.updatedAt === 'number' ? raw.updatedAt : now;
  return snapshot;
}

export function saveSourceProfileSnapshot(store: SourceProfileStorage, snapshot: SourceProfileSnapshot): void {
  const normalized = normalizeSourceProfileSnapshot(snapshot, snapshot.updatedAt);
  if (!normalized) throw new Error('Cannot persist invalid source profile snapshot.');
  store.set(SOURCE_PROFILE_STORAGE_KEY, JSON.stringify(normalized));
}

export function loadSourceProfileState(store: SourceProfileStorage, now: number): SourceProfileState {
  const text = store.get(SOURCE_PROFILE_STORAGE_KEY);
  if (!text) return createDefaultSourceProfileState(now);
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    store.remove(SOURCE_PROFILE_STORAGE_KEY);
    const reason = errorText(error);
    return {
      ...createDefaultSourceProfileState(now),
      status: 'invalid',
      message: `Stored source profile snapshot was invalid: ${reason}`,
    };
  }
  const snapshot = normalizeSourceProfileSnapshot(parsed, now);
  if (!snapshot) {
    store.remove(SOURCE_PROFILE_STORAGE_KEY);
    return {
      ...createDefaultSourceProfileState(now),
      status: 'invalid',
      message: 'Stored source profile snapshot used an unsupported schema.',
    };
  }
  return {
    status: 'restored',
    snapshot,
    message: snapshot.sourcePath ? `Restored ${snapshot.sourcePath}` : 'Restored saved source profile state.',
  };
}

export function sourceProfileFingerprint(snapshot: SourceProfileSnapshot, version: string): string {
  const y = snapshot.mapViewMode === 'surface' ? 'surface' : String(snapshot.yLevel);
  return [
    'profile',
    minecraftVersionNumber(version),
    snapshot.dimension,
    snapshot.seed,
    snapshot.sourcePath || 'vanilla',
    uniqueSorted(snapshot.selectedPreviewSourceKeys).join(','),
  ].join(':') + `:view:${snapshot.mapViewMode}:y:${y}`;
}

export function applySourceProfileToSession(
  session: RenderSession,
  snapshot: SourceProfileSnapshot,
  now: number,
): RenderSession {
  return {
    ...session,
    seed: snapshot.seed,
    dimension: snapshot.dimension,
    sourceStackFingerprint: sourceProfileFingerprint(snapshot, session.minecraftVersion),
    createdAt: now,
  };
}

export function profileWarnings(state: SourceProfileState): string[] {
  return state.nativeSummary?.warnings ?? [];
}

/** The colour of each biome under a palette mode; "original" reads the surface colours. */
export function biomeColorsForMode(summary: NativeSourceProfileSummary | undefined, mode: BiomePaletteMode): BiomeColorMap {
  if (!summary) return {};
  const sourceMode = mode === 'original' ? 'surface' : mode;
  const modes = summary.biomeColorModes;
  const chosen = modes?.[sourceMode];
  if (chosen && Object.keys(chosen).length > 0) return chosen;
  if (sourceMode === 'surface') return summary.biomeColors ?? {};
  return modes ? modes.surface : (summary.biomeColors ?? {});
}
