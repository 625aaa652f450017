// The page's start-up: settings load, native readiness, first save and the profile restore,
// ordered so that the map renders only once all of them are settled.
import { LaunchTokenError } from '../../bridge/nativeBridge';
import type { LoadedVrlSettings } from '../../settings/vrlSettingsPersistence';
import type { VrlSettingsV1 } from '../../settings/vrlSettings';
import { errorText } from '../../shared/errorText';

export const NATIVE_READY_DELAY_MS = 80;
/** Pause between further settings loads while the program has not answered (each load retries too). */
export const NATIVE_RECOVERY_RETRY_MS = 2000;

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
  /** True once the shell has been taken down: the start-up waits for nothing more. */
  stopped(): boolean;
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
  // A page degraded for want of an answer keeps loading the settings and recovers with the
  // program's own document as soon as it answers. A page without a token the program takes
  // says so as soon as the load is refused, and asks no more: no answer can ever come to it.
  const nativeCore = (async (): Promise<LoadedVrlSettings | undefined> => {
    const readyTimer = delay(NATIVE_READY_DELAY_MS);
    let loaded = await settings;
    const tokenFailure = () => (loaded.bridgeFailure instanceof LaunchTokenError ? loaded.bridgeFailure : undefined);
    if (!tokenFailure()) await readyTimer;
    let shown: string | undefined;
    while (!host.nativeAnswered()) {
      const refused = tokenFailure();
      if (refused) {
        host.markDegraded(refused.message);
        return undefined;
      }
      const failure = `Native core unavailable: ${loaded.bridgeFailure?.message ?? 'no answer from the desktop program'}`;
      if (failure !== shown) host.markDegraded(failure);
      shown = failure;
      await delay(NATIVE_RECOVERY_RETRY_MS);
      if (host.stopped()) return undefined;
      loaded = await host.loadSettings();
      if (host.nativeAnswered()) host.applySettings(loaded);
    }
    host.markNativeCoreReady();
    return loaded;
  })();

  await nextTurn();
  try {
    await settings;
    // Restoring before the core is marked ready would run the phases backwards.
    const loaded = await nativeCore;
    if (!loaded) return;
    if (host.initialSavePending()) await host.saveSettingsNow();
    await host.restoreConfiguredProfile(loaded.document);
  } catch (error) {
    host.setSettingsMessage(`Startup profile restore unavailable: ${errorText(error)}`);
  } finally {
    host.setProfileBootstrapped();
  }
}
