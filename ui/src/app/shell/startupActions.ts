// The start-up's marks on the application state, and the stored settings taken into the live ones.
import type { ShallowRef } from 'vue';
import { markDegraded, markNativeCoreLoading, markNativeCoreReady, type VeyraApplicationState } from '../startup/veyraApplicationApi';
import { surfaceShadowPreset } from '../../render/surfaceStyleOptions';
import type { ShellUiState } from './shellUiState';
import type { VrlSettingsLiveState } from './vrlSettingsCompose';

export function createStartupActions(app: ShallowRef<VeyraApplicationState>, live: VrlSettingsLiveState, ui: ShellUiState) {
  // ---- start-up state ----------------------------------------------------------------------
  function markCoreLoading() {
    app.value = markNativeCoreLoading(app.value);
  }

  function markCoreReady() {
    app.value = markNativeCoreReady(app.value);
  }

  function markAppDegraded(error: string) {
    app.value = markDegraded(app.value, error);
  }

  function applySettingsToLive(next: VrlSettingsLiveState) {
    Object.assign(live, next);
    if (!next.storedLocation) delete live.storedLocation;
    ui.shadow = surfaceShadowPreset(next.surfaceStyleId);
    ui.labStyle = null;
    app.value = { ...app.value, session: { ...app.value.session, minecraftVersion: next.mapTarget.minecraftVersion } };
  }

  return { markCoreLoading, markCoreReady, markAppDegraded, applySettingsToLive };
}
