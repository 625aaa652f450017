// The page's start-up: settings load, native readiness, first save and the profile restore,
// ordered so that the map renders only once all of them are settled.
import { errorText } from '../../bridge/nativeBridge';
import type { LoadedVrlSettings } from '../../core/vrlSettingsPersistence';
import type { VrlSettingsV1 } from '../../core/vrlSettings';

export const NATIVE_READY_DELAY_MS = 80;

export interface StartupHost {
  loadSettings(): Promise<LoadedVrlSettings>;
  /** Applies the document to the live state and marks the settings hydrated. */
  applySettings(loaded: LoadedVrlSettings): void;
  startAttachedControl?: () => Promise<() => void>;
  setAttachedControlStop(stop: () => void): void;
  setSettingsMessage(message: string): void;
  markNativeCoreLoading(): void;
  markNativeCoreReady(): void;
  markDegraded(error: string): void;
  /** True once the native side has answered any command. */
  nativeAnswered(): boolean;
  initialSavePending(): boolean;
  saveSettingsNow(): Promise<boolean>;
  restoreConfiguredProfile(document: VrlSettingsV1): Promise<void>;
  setProfileBootstrapped(): void;
}

const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export async function runStartup(host: StartupHost): Promise<void> {
  const settings = host.loadSettings().then((loaded) => {
    host.applySettings(loaded);
    return loaded;
  });

  if (host.startAttachedControl) {
    host.startAttachedControl().then(
      (stop) => host.setAttachedControlStop(stop),
      (error) => host.setSettingsMessage(`Attached control unavailable: ${errorText(error)}`),
    );
  }

  host.markNativeCoreLoading();

  // The core counts as ready only once the program has answered a real command (the settings
  // load, which is retried while the program cannot be reached); a timer alone proves nothing.
  const nativeCore = (async () => {
    await delay(NATIVE_READY_DELAY_MS);
    const loaded = await settings;
    if (host.nativeAnswered()) {
      host.markNativeCoreReady();
      return true;
    }
    host.markDegraded(`Native core unavailable: ${loaded.bridgeFailure ?? 'no answer from the desktop program'}`);
    return false;
  })();

  await nextTurn();
  try {
    const loaded = await settings;
    // Restoring before the core is marked ready would run the phases backwards.
    await nativeCore;
    if (host.initialSavePending()) await host.saveSettingsNow();
    await host.restoreConfiguredProfile(loaded.document);
  } catch (error) {
    host.setSettingsMessage(`Startup profile restore unavailable: ${errorText(error)}`);
  } finally {
    host.setProfileBootstrapped();
  }
}
