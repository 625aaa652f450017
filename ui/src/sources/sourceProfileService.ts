// The profile operations: load, reload, restore and reset a profile, switch its preview sources
// and set the map target. Framework-free; the native summary loader, the snapshot store and the
// clock are injected.
import {
  SOURCE_PROFILE_SNAPSHOT_SCHEMA,
  SOURCE_PROFILE_STORAGE_KEY,
  clampProfileYLevel,
  createDefaultSourceProfileState,
  loadSourceProfileState,
  saveSourceProfileSnapshot,
  uniqueSorted,
  type SourceProfileSnapshot,
  type SourceProfileState,
  type SourceProfileStorage,
} from './sourceProfileState';
import { type NativeSourceProfileSummary } from '../bridge/nativeSourceProfileSummary';
import { MAP_VIEW_MODES, type MapViewMode } from '../settings/vrlSettings';
import { errorText } from '../shared/errorText';

export { clampProfileYLevel } from './sourceProfileState';

export interface MapTargetInput {
  seed: string;
  dimension: string;
  mapViewMode?: string;
  yLevel?: number;
}

export interface SourceProfileServiceOptions {
  storage: SourceProfileStorage;
  loadNativeSummary: (path: string) => Promise<NativeSourceProfileSummary>;
  defaultProfilePath?: string;
  defaultPreviewSourceNameIncludes?: readonly string[];
  now?: () => number;
}

/**
 * A profile load, reload or restore that a later replacement of the profile (another load,
 * reload, restore or a reset) overtook: its result is dropped, neither stored nor installed.
 */
export class SupersededProfileOperationError extends Error {
  constructor() {
    super('source profile operation superseded by a newer one');
    this.name = 'SupersededProfileOperationError';
  }
}

export function isSupersededProfileOperation(error: unknown): boolean {
  return error instanceof SupersededProfileOperationError;
}

export interface SourceProfileService {
  restoreSavedProfile(): Promise<SourceProfileState>;
  loadProfile(path: string): Promise<SourceProfileState>;
  reloadProfile(current: SourceProfileState): Promise<SourceProfileState>;
  resetProfile(): SourceProfileState;
  setPreviewSourceEnabled(current: SourceProfileState, key: string, enabled: boolean): SourceProfileState;
  setMapTarget(current: SourceProfileState, target: MapTargetInput): SourceProfileState;
}

// ---- default preview-source choice -----------------------------------------------------------

/** Trimmed, lower-cased, every run of "_" and white space made one "-". */
export function searchToken(text: string): string {
  return text.trim().toLowerCase().replace(/[_\s]+/g, '-');
}

function rankText(source: NativeSourceProfileSummary['previewSources'][number], filterToken: string): string {
  const namespaceExact = (source.namespaces ?? []).some((ns) => searchToken(ns) === filterToken) ? '0' : '1';
  const name = searchToken(source.name ?? '');
  const nameExact = name === `${filterToken}.jar` || name.startsWith(`${filterToken}-`) ? '0' : '1';
  return `${namespaceExact}:${nameExact}:${String(source.key.length).padStart(5, '0')}:${source.key}`;
}

/** At most one key per name filter: the best-ranked source whose text contains the filter. */
export function defaultPreviewSourceChoice(
  filters: readonly string[] | undefined,
  summary: NativeSourceProfileSummary,
): string[] {
  const needles = uniqueSorted((filters ?? []).map((f) => f.trim().toLowerCase()).filter((f) => f !== ''));
  const chosen: string[] = [];
  for (const needle of needles) {
    const token = searchToken(needle);
    const matches = summary.previewSources.filter((source) => {
      const haystack = [source.key, source.name ?? '', source.relativePath ?? '', ...(source.namespaces ?? [])]
        .join(' ')
        .toLowerCase();
      return haystack.includes(needle) || searchToken(haystack).includes(token);
    });
    if (matches.length === 0) continue;
    const ranked = matches
      .map((source) => ({ source, rank: rankText(source, token) }))
      .sort((a, b) => a.rank.localeCompare(b.rank));
    chosen.push(ranked[0]!.source.key);
  }
  return uniqueSorted(chosen);
}

/** Kept keys against a new summary: only those it offers, unless it offers none at all. */
export function reconcileSourceKeys(keys: readonly string[], summary: NativeSourceProfileSummary): string[] {
  if (summary.previewSources.length === 0) return uniqueSorted(keys);
  const offered = new Set(summary.previewSources.map((s) => s.key));
  return uniqueSorted(keys.filter((key) => offered.has(key)));
}

function allSourceKeys(summary: NativeSourceProfileSummary | undefined): string[] {
  return uniqueSorted((summary?.previewSources ?? []).map((s) => s.key));
}

// ---- the service --------------------------------------------------------------------------

export function createSourceProfileService(options: SourceProfileServiceOptions): SourceProfileService {
  const now = options.now ?? Date.now;
  const store = options.storage;
  // Every replacement of the profile takes a ticket; only the newest may finish.
  let latestTicket = 0;
  const takeTicket = () => ++latestTicket;
  /** The summary, or its failure, only while the ticket is the newest. */
  function summaryFor(ticket: number, path: string): Promise<NativeSourceProfileSummary> {
    const newest = () => {
      if (ticket !== latestTicket) throw new SupersededProfileOperationError();
    };
    return options.loadNativeSummary(path).then(
      (summary) => (newest(), summary),
      (error: unknown) => {
        newest();
        throw error;
      },
    );
  }

  function newProfileKeys(summary: NativeSourceProfileSummary): string[] {
    const choice = defaultPreviewSourceChoice(options.defaultPreviewSourceNameIncludes, summary);
    return choice.length > 0 ? choice : allSourceKeys(summary);
  }

  function loadedState(
    summary: NativeSourceProfileSummary,
    keys: readonly string[],
    message: string,
    base: Partial<SourceProfileSnapshot>,
  ): SourceProfileState {
    const snapshot: SourceProfileSnapshot = {
      ...createDefaultSourceProfileState(0).snapshot,
      ...base,
      schema: SOURCE_PROFILE_SNAPSHOT_SCHEMA,
    };
    if (summary.profileName) snapshot.profileName = summary.profileName;
    const path = summary.sourcePath || base.sourcePath;
    if (path) snapshot.sourcePath = path;
    snapshot.selectedPreviewSourceKeys = uniqueSorted(keys);
    snapshot.updatedAt = now();
    saveSourceProfileSnapshot(store, snapshot);
    return { status: 'restored', snapshot, nativeSummary: summary, message };
  }

  async function loadProfile(rawPath: string): Promise<SourceProfileState> {
    const path = rawPath.trim();
    if (path === '') throw new Error('source profile path must not be empty');
    const summary = await summaryFor(takeTicket(), path);
    return loadedState(summary, newProfileKeys(summary), `Loaded ${summary.profileName}`, { sourcePath: path });
  }

  async function reloadProfile(current: SourceProfileState): Promise<SourceProfileState> {
    const path = (current.snapshot.sourcePath || current.nativeSummary?.sourcePath || '').trim();
    if (path === '') return current;
    const summary = await summaryFor(takeTicket(), path);
    const kept = current.snapshot.selectedPreviewSourceKeys;
    const keys = kept.length > 0 ? reconcileSourceKeys(kept, summary) : newProfileKeys(summary);
    return loadedState(summary, keys, `Reloaded ${summary.profileName}`, current.snapshot);
  }

  async function restoreSavedProfile(): Promise<SourceProfileState> {
    const ticket = takeTicket();
    const stored = loadSourceProfileState(store, now());
    const storedPath = stored.status === 'restored' ? stored.snapshot.sourcePath : undefined;
    if (!storedPath) {
      if (!options.defaultProfilePath) return stored;
      let summary: NativeSourceProfileSummary;
      try {
        summary = await summaryFor(ticket, options.defaultProfilePath);
      } catch (error) {
        if (isSupersededProfileOperation(error)) throw error;
        return stored;
      }
      return loadedState(
        summary,
        defaultPreviewSourceChoice(options.defaultPreviewSourceNameIncludes, summary),
        `Loaded development source profile ${summary.profileName}`,
        { ...stored.snapshot, sourcePath: options.defaultProfilePath },
      );
    }
    let summary: NativeSourceProfileSummary;
    try {
      summary = await summaryFor(ticket, storedPath);
    } catch (error) {
      if (isSupersededProfileOperation(error)) throw error;
      store.remove(SOURCE_PROFILE_STORAGE_KEY);
      return {
        ...createDefaultSourceProfileState(now()),
        status: 'invalid',
        message: `Could not restore saved source profile: ${errorText(error)}`,
      };
    }
    const kept = stored.snapshot.selectedPreviewSourceKeys;
    const keys =
      kept.length > 0
        ? reconcileSourceKeys(kept, summary)
        : defaultPreviewSourceChoice(options.defaultPreviewSourceNameIncludes, summary);
    return loadedState(summary, keys, `Restored ${summary.profileName}`, stored.snapshot);
  }

  function resetProfile(): SourceProfileState {
    takeTicket();
    store.remove(SOURCE_PROFILE_STORAGE_KEY);
    return createDefaultSourceProfileState(now());
  }

  function setPreviewSourceEnabled(current: SourceProfileState, rawKey: string, enabled: boolean): SourceProfileState {
    const key = rawKey.trim();
    if (key === '' || current.status !== 'restored') return current;
    const available = allSourceKeys(current.nativeSummary);
    const selected = current.snapshot.selectedPreviewSourceKeys;
    const base = selected.length > 0 ? uniqueSorted(selected) : available;
    let next = enabled ? uniqueSorted([...base, key]) : base.filter((k) => k !== key);
    // A toggle never empties the selection: the last enabled source stays on.
    if (next.length === 0 && base.length > 0) next = base;
    if (available.length > 0 && current.nativeSummary) next = reconcileSourceKeys(next, current.nativeSummary);
    const snapshot = { ...current.snapshot, selectedPreviewSourceKeys: next, updatedAt: now() };
    saveSourceProfileSnapshot(store, snapshot);
    return { ...current, snapshot, message: `${enabled ? 'Enabled' : 'Disabled'} ${key}` };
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
    saveSourceProfileSnapshot(store, snapshot);
    return {
      ...current,
      snapshot,
      message: `Map target set to ${dimension} seed ${seed} (${mapViewMode}, Y ${yLevel})`,
    };
  }

  return { restoreSavedProfile, loadProfile, reloadProfile, resetProfile, setPreviewSourceEnabled, setMapTarget };
}
