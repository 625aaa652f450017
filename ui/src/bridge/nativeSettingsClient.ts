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

let invokerOverride: CommandInvoker | null = null;

/** Test hook: replaces the command invoker of both calls (null restores the page's bridge). */
export function setNativeSettingsInvoker(invoker: CommandInvoker | null): void {
  invokerOverride = invoker;
}

function invoker(): CommandInvoker {
  return invokerOverride ?? getNativeBridge().invoke;
}

export async function loadNativeVrlSettings(): Promise<NativeVrlSettingsLoadResult> {
  return invokeNativeCommand(invoker(), 'load_vrl_settings', {});
}

/** The settings document is the page's own (its shape and checks live with the settings); the bridge carries it as JSON. */
export async function saveNativeVrlSettings(document: NativeCommandArgs['save_vrl_settings']['document']): Promise<NativeVrlSettingsSaveResult> {
  return invokeNativeCommand(invoker(), 'save_vrl_settings', { document });
}
