/**
 * The Tuning workspace's state and actions, framework-free, put together from their parts: the
 * state, the views derived from it, and the actions of selection, loading, applying, editing,
 * resets, switches and exports.
 */
import { createTuningCatalogFromPreviewStack } from './tuningCatalog';
import { createTuningApplyActions } from './tuningApplyActions';
import { createTuningEditActions } from './tuningEditActions';
import { createTuningExportActions } from './tuningExportActions';
import { createTuningLoadActions } from './tuningLoadActions';
import { createTuningResetActions } from './tuningResetActions';
import { createTuningSelectionActions } from './tuningSelectionActions';
import { createTuningStackRefresh } from './tuningStackRefresh';
import { createTuningSwitchActions } from './tuningSwitchActions';
import type { TuningWorkbenchPorts } from './tuningWorkbenchPorts';
import type { TuningWorkbenchState } from './tuningWorkbenchState';
import { createTuningWorkbenchViews } from './tuningWorkbenchViews';

export { TUNING_NO_PROFILE_MESSAGE } from './tuningLoadActions';
export { EXPERT_ON_MESSAGE } from './tuningSwitchActions';
export type { TuningWorkbenchPorts } from './tuningWorkbenchPorts';
export { createTuningWorkbenchState, type TuningWorkbenchState } from './tuningWorkbenchState';
export { TUNING_MAX_ROWS, sliderFillPercent, tuningValueText, visibleTuningSettings } from './tuningWorkbenchViews';

export function createTuningWorkbench(ports: TuningWorkbenchPorts, state: TuningWorkbenchState) {
  const views = createTuningWorkbenchViews(state);
  const refresh = createTuningStackRefresh(state, ports.buildCatalog ?? createTuningCatalogFromPreviewStack);
  const selection = createTuningSelectionActions(state, views);
  const loading = createTuningLoadActions(ports, state, views, refresh, selection.selectFirstGroup);
  const applying = createTuningApplyActions(ports, state, views, refresh);
  const edits = createTuningEditActions(state, refresh, applying);
  const resets = createTuningResetActions(state, views, refresh, applying, edits.writeLoaded);
  const switches = createTuningSwitchActions(state, views, applying);
  const exports = createTuningExportActions(ports, state, views, refresh, applying);

  return {
    state,
    stackChanges: views.stackChanges,
    activeChanges: views.activeChanges,
    activeStack: views.activeStack,
    applyState: views.applyState,
    counters: views.counters,
    visibleGroups: views.visibleGroups,
    activeGroup: views.activeGroup,
    categoryTabs: views.categoryTabs,
    functionTree: views.functionTree,
    effectiveRange: views.effectiveRange,
    clear: loading.clear,
    load: loading.load,
    selectResource: selection.selectResource,
    selectGroup: selection.selectGroup,
    selectCategory: selection.selectCategory,
    apply: applying.apply,
    applyTuningChangesToLive: applying.applyTuningChangesToLive,
    completeReset: applying.completeReset,
    editValue: edits.editValue,
    setSliderText: edits.setSliderText,
    releaseSlider: edits.releaseSlider,
    clearTuningSliderDraft: edits.clearTuningSliderDraft,
    resetSetting: resets.resetSetting,
    resetResource: resets.resetResource,
    resetGroup: resets.resetGroup,
    ...switches,
    ...exports,
  };
}

export type TuningWorkbench = ReturnType<typeof createTuningWorkbench>;
