// The settings document kept in the program and the browser: saved whenever the composed settings change.
import { watch } from 'vue';
import { loadNativeVrlSettings, saveNativeVrlSettings } from '../bridge/nativeSettingsClient';
import { createVrlSettingsPersistence } from '../settings/vrlSettingsPersistence';
import type { ShellStore } from './shell/shellStore';

export function useShellSettingsPersistence(store: ShellStore) {
  const persistence = createVrlSettingsPersistence({
    load: loadNativeVrlSettings,
    save: saveNativeVrlSettings,
    storage: window.localStorage,
    setMessage: store.setSettingsMessage,
  });
  watch(
    () => store.composedSettings.value,
    (document) => persistence.scheduleSave(document),
    { deep: true },
  );
  return persistence;
}
