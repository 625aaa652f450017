// The page's one current source profile, as far as the shell needs it at start-up. The Sources
// workspace builds the full profile service on top of these types.
import { minecraftVersionNumber } from './minecraftVersion';
import type { RenderSession } from '../render/renderSession';
import type { MapViewMode } from './vrlSettings';

export const SOURCE_PROFILE_SNAPSHOT_SCHEMA = 'veyra-relief-lab-next.source-profile-session.v1';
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

export interface NativeSourceProfilePreviewSource {
  key: string;
  name?: string;
  kind?: string;
  relativePath?: string;
  namespaces?: string[];
  dimensions?: string[];
  worldgenEntries?: number;
  structureEntries?: number;
  customDimensions?: string[];
  version?: string;
  contentFingerprint?: string;
}

/** The summary's counts; the page reads them only where a scan reported them. */
export interface NativeSourceProfileInventoryCounts {
  mods: number;
  datapacks?: number;
  resourcepacks?: number;
  configs?: number;
  namespaces?: number;
  dimensions?: number;
  structures?: number;
  structureSets?: number;
  densityFunctions?: number;
  noises?: number;
  biomes?: number;
  templatePools?: number;
  previewSources: number;
  warnings?: number;
}

export interface NativeSourceProfileWorldgenCatalog {
  structures: string[];
  structureSets: string[];
  templatePools: string[];
  placementRules?: unknown[];
}

export interface NativeSourceProfileSummary {
  profileName: string;
  sourcePath?: string;
  sourceKind?: 'directory' | 'file';
  fingerprint?: string;
  warnings: string[];
  inventory: NativeSourceProfileInventoryCounts;
  previewSources: NativeSourceProfilePreviewSource[];
  worldgen?: NativeSourceProfileWorldgenCatalog;
}

export interface SourceProfileState {
  status: 'vanilla' | 'restored' | 'invalid';
  snapshot: SourceProfileSnapshot;
  nativeSummary?: NativeSourceProfileSummary;
  message?: string;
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

export function uniqueSorted(keys: readonly string[]): string[] {
  return [...new Set(keys)].sort();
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
