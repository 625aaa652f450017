// Resetting a setting, the loaded resource or the active group back to the baseline.
import { errorText } from '../shared/errorText';
import { tuningResourceKey } from './tuningCatalog';
import { resetTuningGroupInPreviewStack, resetTuningResourceInPreviewStack, resetTuningSetting, type LoadedTuningResource } from './tuningEdits';
import { VALUE_RESTORED_MESSAGE, type TuningApplyActions } from './tuningApplyActions';
import type { TuningStackRefresh } from './tuningStackRefresh';
import type { TuningWorkbenchState } from './tuningWorkbenchState';
import type { TuningWorkbenchViews } from './tuningWorkbenchViews';

export function createTuningResetActions(
  state: TuningWorkbenchState,
  views: TuningWorkbenchViews,
  refresh: TuningStackRefresh,
  applying: TuningApplyActions,
  writeLoaded: (next: LoadedTuningResource) => void,
) {
  function resetSetting(settingKey: string): void {
    const loaded = state.loaded;
    if (!loaded || !state.working || !state.baseline) return;
    writeLoaded(resetTuningSetting(loaded, settingKey));
    applying.afterReset(
      VALUE_RESTORED_MESSAGE,
      state.loaded?.pendingApply ? 'Tuning value reset.' : 'Tuning resource is back to defaults.',
    );
  }

  function resetResource(): void {
    const loaded = state.loaded;
    if (!loaded || !state.working || !state.baseline) return;
    try {
      state.working = resetTuningResourceInPreviewStack(state.baseline, state.working, tuningResourceKey(loaded.resource)).payload;
      refresh.reloadLoaded();
      applying.afterReset('Tuning resource reset; live preview restored to baseline.', 'Tuning resource reset to baseline.');
    } catch (error) {
      state.message = errorText(error);
    }
  }

  function resetGroup(): void {
    const group = views.activeGroup();
    if (!group || !state.working || !state.baseline) return;
    state.working = resetTuningGroupInPreviewStack(state.baseline, state.working, group.id).payload;
    refresh.reloadLoaded();
    applying.afterReset(`${group.title} reset; live preview restored to baseline.`, `${group.title} reset to baseline.`);
  }

  return { resetSetting, resetResource, resetGroup };
}
