// The Pregen workspace's calls of native commands.
import { getNativeBridge, type CommandInvoker } from './nativeBridge';

export const PREGEN_PICKER_KINDS = ['server-jar', 'server-folder', 'world-folder', 'instance-folder', 'java-executable'] as const;
export type PregenPickerKind = (typeof PREGEN_PICKER_KINDS)[number];

export function createNativePregenControllerClient(loadInvoke: () => CommandInvoker) {
  let invoke: CommandInvoker | undefined;
  return {
    /** The path chosen in the kind's dialog; no value when the dialog was cancelled. */
    async selectPregenPath(kind: PregenPickerKind): Promise<string | undefined> {
      const reply = await (invoke ??= loadInvoke())('select_pregen_path', { kind });
      return typeof reply === 'string' ? reply : undefined;
    },
  };
}

export const nativePregenControllerClient = createNativePregenControllerClient(() => getNativeBridge().invoke);
export const { selectPregenPath } = nativePregenControllerClient;
