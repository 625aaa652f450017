/**
 * The updater's commands and its progress event. Only a page inside the desktop program (one that
 * holds its launch token) reaches them, and only once the program has answered the page's first
 * command, so a page whose token the program refuses adds no refused calls; elsewhere nothing is
 * called.
 */
import { getNativeBridge, type NativeBridge } from './nativeBridge';
import {
  invokeNativeCommand,
  type PendingUpdateStartup,
  type UpdateManifest,
  type UpdateProgress,
} from './nativeCommands.generated';

export type UpdateManifestDto = UpdateManifest & {
  schema: 'nxo.vrl.update-manifest.v1';
  product: 'veyra-relief-lab';
  channel: 'beta';
};
export type PendingUpdateStartupDto = PendingUpdateStartup;

/** The payload of "vrl-update-progress"; each phase carries its own message. */
export type UpdateProgressDto = UpdateProgress;

export const DESKTOP_ONLY_UPDATE_MESSAGE = 'Updates are only available in the desktop application';

export interface NativeUpdateClient {
  checkForVrlUpdate(): Promise<UpdateManifestDto | null>;
  installVrlUpdate(version: string): Promise<void>;
  confirmPendingVrlUpdate(): Promise<PendingUpdateStartupDto | null>;
  listenForVrlUpdateProgress(handler: (progress: UpdateProgressDto) => void): () => void;
}

type UpdateBridge = Pick<NativeBridge, 'invoke' | 'listen'>;

/** `bridge` is asked on each use; null means the page runs outside the desktop program. */
export function createNativeUpdateClient(
  bridge: () => UpdateBridge | null | Promise<UpdateBridge | null>,
): NativeUpdateClient {
  return {
    async checkForVrlUpdate() {
      const native = await bridge();
      if (!native) return null;
      return (await invokeNativeCommand(native.invoke, 'check_for_update', {})) as UpdateManifestDto | null;
    },
    async installVrlUpdate(version) {
      const native = await bridge();
      if (!native) throw new Error(DESKTOP_ONLY_UPDATE_MESSAGE);
      await invokeNativeCommand(native.invoke, 'download_and_install_update', { expectedVersion: version });
    },
    async confirmPendingVrlUpdate() {
      const native = await bridge();
      if (!native) return null;
      const pending = await invokeNativeCommand(native.invoke, 'pending_update_startup', {});
      if (pending) await invokeNativeCommand(native.invoke, 'confirm_update_startup', { sessionId: pending.sessionId });
      return pending;
    },
    listenForVrlUpdateProgress(handler) {
      let stopListening: (() => void) | null = null;
      let stopped = false;
      void Promise.resolve(bridge()).then((native) => {
        if (native && !stopped) {
          stopListening = native.listen('vrl-update-progress', (payload) => handler(payload as UpdateProgressDto));
        }
      });
      return () => {
        stopped = true;
        stopListening?.();
      };
    },
  };
}

export const nativeUpdateClient = createNativeUpdateClient(async () => {
  const native = getNativeBridge();
  if (!native.hasLaunchToken()) return null;
  await native.whenAnswered();
  return native;
});
