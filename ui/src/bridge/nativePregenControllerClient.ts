// The Pregen workspace's native calls. For now the path picker: the native side shows the dialog of
// the kind and answers the chosen path, or null when the user cancelled.
import { getNativeBridge, type CommandInvoker } from './nativeBridge';
import { invokeNativeCommand } from './nativeCommands.generated';

export type PregenPickerKind = 'server-jar' | 'server-folder' | 'world-folder' | 'instance-folder' | 'java-executable';

let invokerOverride: CommandInvoker | null = null;

/** Test hook: replaces the command invoker (null restores the page's bridge). */
export function setNativePregenControllerInvoker(invoker: CommandInvoker | null): void {
  invokerOverride = invoker;
}

function invoker(): CommandInvoker {
  return invokerOverride ?? getNativeBridge().invoke;
}

/** The chosen path, or nothing when the dialog was cancelled; a native failure rejects with its text. */
export async function selectPregenPath(kind: PregenPickerKind): Promise<string | undefined> {
  const path = await invokeNativeCommand(invoker(), 'select_pregen_path', { kind });
  return path ?? undefined;
}
