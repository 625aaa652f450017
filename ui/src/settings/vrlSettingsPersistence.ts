// Loading the settings document at start and writing it back 180 ms after each change.
import type { NativeVrlSettingsLoadResult, NativeVrlSettingsSaveResult } from '../bridge/nativeSettingsClient';
import { BridgeUnavailableError, LaunchTokenError } from '../bridge/nativeBridge';
import {
  clearLegacyVrlSettings,
  defaultVrlSettings,
  migrateLegacyVrlSettings,
  normalizeVrlSettings,
  type LegacySettingsStorage,
  type VrlSettingsV1,
} from './vrlSettings';
import { errorText } from '../shared/errorText';

export const SETTINGS_SAVE_DELAY_MS = 180;
/** Waits between tries of a load that never reached the native side (it may still be starting). */
export const SETTINGS_LOAD_RETRY_DELAYS_MS = [250, 500, 1000, 2000, 4000] as const;

export type LoadedSettingsOrigin = 'loaded' | 'migrated' | 'recovered' | 'unreadable';

export interface LoadedVrlSettings {
  document: VrlSettingsV1;
  origin: LoadedSettingsOrigin;
  /** Why the native side could not be reached, when it never answered the load. */
  bridgeFailure?: BridgeUnavailableError;
}

export interface VrlSettingsPersistenceOptions {
  load: () => Promise<NativeVrlSettingsLoadResult>;
  save: (document: VrlSettingsV1) => Promise<NativeVrlSettingsSaveResult>;
  storage: LegacySettingsStorage;
  setMessage: (message: string) => void;
  retryDelaysMs?: readonly number[];
}

export interface VrlSettingsPersistence {
  load(): Promise<LoadedVrlSettings>;
  /** After the loaded document has been applied to the live state; nothing is saved before. */
  markHydrated(): void;
  readonly hydrated: boolean;
  readonly initialSavePending: boolean;
  readonly migrationPending: boolean;
  /** Restarts the 180 ms delay with the newest composed document. */
  scheduleSave(document: VrlSettingsV1): void;
  /** Saves at once (cancelling a pending delayed save); true on success. */
  saveNow(document: VrlSettingsV1): Promise<boolean>;
  dispose(): void;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function createVrlSettingsPersistence(options: VrlSettingsPersistenceOptions): VrlSettingsPersistence {
  const retryDelays = options.retryDelaysMs ?? SETTINGS_LOAD_RETRY_DELAYS_MS;
  let hydrated = false;
  let initialSavePending = false;
  let migrationPending = false;
  // A file the native side could not read stays where it is: saving would replace it.
  let savesBlocked = false;
  let stored: string | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let disposed = false;

  async function loadReachingNative(): Promise<NativeVrlSettingsLoadResult> {
    for (let attempt = 0; ; attempt++) {
      try {
        return await options.load();
      } catch (error) {
        // Only a request that never reached the program is repeated; it cannot have moved anything.
        // The page's token stays what it is, so a request without one the program takes never will.
        const retry = error instanceof BridgeUnavailableError && !(error instanceof LaunchTokenError);
        if (!retry || attempt >= retryDelays.length || disposed) throw error;
        await sleep(retryDelays[attempt]!);
      }
    }
  }

  function migrate(): VrlSettingsV1 {
    migrationPending = true;
    initialSavePending = true;
    return migrateLegacyVrlSettings(options.storage);
  }

  async function load(): Promise<LoadedVrlSettings> {
    let result: NativeVrlSettingsLoadResult;
    try {
      result = await loadReachingNative();
    } catch (error) {
      if (error instanceof BridgeUnavailableError) {
        return { document: migrate(), origin: 'migrated', bridgeFailure: error };
      }
      // The program answered but could not read its file: show what the old keys hold, keep the file.
      savesBlocked = true;
      options.setMessage(`Settings load unavailable: ${errorText(error)}; changes are not saved this session.`);
      return { document: migrateLegacyVrlSettings(options.storage), origin: 'unreadable' };
    }
    if (result?.status === 'loaded' && result.document != null) {
      const document = normalizeVrlSettings(result.document);
      stored = JSON.stringify(document);
      return { document, origin: 'loaded' };
    }
    if (result?.status === 'missing') return { document: migrate(), origin: 'migrated' };
    initialSavePending = true;
    options.setMessage(
      result?.diagnosticPath
        ? `Invalid settings preserved at ${result.diagnosticPath}; safe defaults loaded.`
        : 'Invalid settings preserved; safe defaults loaded.',
    );
    return { document: defaultVrlSettings(), origin: 'recovered' };
  }

  function cancelTimer() {
    if (timer !== null) {
      clearTimeout(timer);
      timer = null;
    }
  }

  async function saveNow(document: VrlSettingsV1): Promise<boolean> {
    cancelTimer();
    if (!hydrated || savesBlocked || disposed) return false;
    const normalized = normalizeVrlSettings(document);
    const text = JSON.stringify(normalized);
    if (text === stored && !initialSavePending) return true;
    try {
      await options.save(normalized);
    } catch (error) {
      options.setMessage(`Settings save unavailable: ${errorText(error)}`);
      return false;
    }
    stored = text;
    initialSavePending = false;
    if (migrationPending) {
      clearLegacyVrlSettings(options.storage);
      migrationPending = false;
    }
    return true;
  }

  function scheduleSave(document: VrlSettingsV1) {
    if (!hydrated || savesBlocked || disposed) return;
    cancelTimer();
    const snapshot = JSON.parse(JSON.stringify(document)) as VrlSettingsV1;
    timer = setTimeout(() => {
      timer = null;
      void saveNow(snapshot);
    }, SETTINGS_SAVE_DELAY_MS);
  }

  return {
    load,
    markHydrated: () => {
      hydrated = true;
    },
    get hydrated() {
      return hydrated;
    },
    get initialSavePending() {
      return initialSavePending;
    },
    get migrationPending() {
      return migrationPending;
    },
    scheduleSave,
    saveNow,
    dispose: () => {
      disposed = true;
      cancelTimer();
    },
  };
}
