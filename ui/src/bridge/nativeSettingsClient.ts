import { getNativeBridge, type CommandInvoker } from './nativeBridge';
import {
  invokeNativeCommand,
  type NativeCommandArgs,
  type NativeVrlSettingsLoadResult,
  type NativeVrlSettingsSaveResult,
} from './nativeCommands.generated';

export type {
  NativeVrlSettingsLoadResult,
  NativeVrlSettingsLoadStatus,
  NativeVrlSettingsSaveResult,
} from './nativeCommands.generated';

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
