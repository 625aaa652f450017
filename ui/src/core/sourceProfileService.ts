// The profile operations the shell's start-up restore needs: load a path, restore the saved
// profile (falling back to the development profile) and set the map target.
import { errorText } from '../bridge/nativeBridge';
import {
  SOURCE_PROFILE_SNAPSHOT_SCHEMA,
  createDefaultSourceProfileState,
  uniqueSorted,
  type NativeSourceProfileSummary,
  type SourceProfileSnapshot,
  type SourceProfileState,
} from './sourceProfileState';
import { MAP_VIEW_MODES, type MapViewMode } from './vrlSettings';

export interface MapTargetInput {
  seed: string;
  dimension: string;
  mapViewMode?: string;
  yLevel?: number;
}

export interface SourceProfileServiceOptions {
  loadNativeSummary: (path: string) => Promise<NativeSourceProfileSummary>;
  defaultProfilePath?: string;
  now?: () => number;
}

export interface SourceProfileService {
  restoreSavedProfile(): Promise<SourceProfileState>;
  loadProfile(path: string): Promise<SourceProfileState>;
  setMapTarget(current: SourceProfileState, target: MapTargetInput): SourceProfileState;
}

export function clampProfileYLevel(value: number): number {
  return Math.floor(Math.min(2031, Math.max(-64, value)) + 0.5);
}

export function createSourceProfileService(options: SourceProfileServiceOptions): SourceProfileService {
  const now = options.now ?? Date.now;
  // Kept in memory only: the settings document is what restores a profile after a restart.
  let stored: SourceProfileSnapshot | null = null;

  function loadedState(
    summary: NativeSourceProfileSummary,
    keys: readonly string[],
    message: string,
    base: Partial<SourceProfileSnapshot>,
  ): SourceProfileState {
    const snapshot: SourceProfileSnapshot = {
      ...createDefaultSourceProfileState(now()).snapshot,
      ...base,
      schema: SOURCE_PROFILE_SNAPSHOT_SCHEMA,
      selectedPreviewSourceKeys: uniqueSorted(keys),
      updatedAt: now(),
    };
    if (summary.profileName) snapshot.profileName = summary.profileName;
    const path = summary.sourcePath ?? base.sourcePath;
    if (path) snapshot.sourcePath = path;
    stored = snapshot;
    return { status: 'restored', snapshot, nativeSummary: summary, message };
  }

  const allKeys = (summary: NativeSourceProfileSummary) => summary.previewSources.map((s) => s.key);

  async function loadProfile(rawPath: string): Promise<SourceProfileState> {
    const path = rawPath.trim();
    if (path === '') throw new Error('source profile path must not be empty');
    const summary = await options.loadNativeSummary(path);
    return loadedState(summary, allKeys(summary), `Loaded ${summary.profileName}`, { sourcePath: path });
  }

  async function restoreSavedProfile(): Promise<SourceProfileState> {
    const current: SourceProfileState = stored
      ? { status: 'restored', snapshot: stored }
      : createDefaultSourceProfileState(now());
    const path = current.status === 'restored' ? current.snapshot.sourcePath : undefined;
    if (!path) {
      if (!options.defaultProfilePath) return current;
      try {
        const summary = await options.loadNativeSummary(options.defaultProfilePath);
        return loadedState(summary, [], `Loaded development source profile ${summary.profileName}`, {
          ...current.snapshot,
          sourcePath: options.defaultProfilePath,
        });
      } catch {
        return current;
      }
    }
    try {
      const summary = await options.loadNativeSummary(path);
      const available = new Set(allKeys(summary));
      const kept = current.snapshot.selectedPreviewSourceKeys.filter((k) => available.size === 0 || available.has(k));
      return loadedState(summary, kept, `Restored ${summary.profileName}`, current.snapshot);
    } catch (error) {
      stored = null;
      return {
        ...createDefaultSourceProfileState(now()),
        status: 'invalid',
        message: `Could not restore saved source profile: ${errorText(error)}`,
      };
    }
  }

  function setMapTarget(current: SourceProfileState, target: MapTargetInput): SourceProfileState {
    const previous = current.snapshot;
    const seed = target.seed.trim() || previous.seed || '0';
    const dimension = target.dimension.trim() || previous.dimension || 'minecraft:overworld';
    const mode = target.mapViewMode === 'cave' ? 'cave-full' : target.mapViewMode;
    const mapViewMode: MapViewMode = (MAP_VIEW_MODES as readonly string[]).includes(mode ?? '')
      ? (mode as MapViewMode)
      : previous.mapViewMode;
    const yLevel =
      typeof target.yLevel === 'number' && Number.isFinite(target.yLevel)
        ? clampProfileYLevel(target.yLevel)
        : previous.yLevel;
    const snapshot = { ...previous, seed, dimension, mapViewMode, yLevel, updatedAt: now() };
    if (current.status === 'restored') stored = snapshot;
    return {
      ...current,
      snapshot,
      message: `Map target set to ${dimension} seed ${seed} (${mapViewMode}, Y ${yLevel})`,
    };
  }

  return { restoreSavedProfile, loadProfile, setMapTarget };
}
