import { getNativeBridge, type CommandInvoker } from './nativeBridge';
import { invokeNativeCommand, type NativeCommandArgs } from './nativeCommands.generated';

export type NativeVrlSettingsLoadStatus = 'missing' | 'loaded' | 'recovered_corrupt' | 'recovered_unsupported';

export interface NativeVrlSettingsLoadResult {
  status: NativeVrlSettingsLoadStatus;
  document: unknown;
  path: string;
  diagnosticPath: string | null;
}

export interface NativeVrlSettingsSaveResult {
  path: string;
  backupPath: string | null;
}

function invoker(): CommandInvoker {
  return getNativeBridge().invoke;
}

export async function loadNativeVrlSettings(): Promise<NativeVrlSettingsLoadResult> {
  return invokeNativeCommand(invoker(), 'load_vrl_settings', {});
}

/** The settings document is the page's own (its shape and checks live with the settings); the bridge carries it as JSON. */
export async function saveNativeVrlSettings(document: NativeCommandArgs['save_vrl_settings']['document']): Promise<NativeVrlSettingsSaveResult> {
  return invokeNativeCommand(invoker(), 'save_vrl_settings', { document });
}
