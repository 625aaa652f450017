// The Tuning workspace's switches: kinds and resources held back, Auto Apply, expert mode and slider ranges.
import { tuningResourceKey, type TuningKind, type TuningResource } from './tuningCatalog';
import type { TuningApplyActions } from './tuningApplyActions';
import type { TuningWorkbenchState } from './tuningWorkbenchState';
import { TUNING_KIND_LABELS, type TuningWorkbenchViews } from './tuningWorkbenchViews';

export const EXPERT_ON_MESSAGE =
  'EXPERT MODE ON: slider ranges are now editable. Ranges only limit the slider, not the engine - values far outside the discovered safe ranges can break worldgen or crash previews. Make sure you know what you are doing.';
export const EXPERT_OFF_MESSAGE = 'Expert mode off. Range overrides from this session stay active.';

export function createTuningSwitchActions(state: TuningWorkbenchState, views: TuningWorkbenchViews, applying: TuningApplyActions) {
  function setKindEnabled(kind: TuningKind, enabled: boolean): void {
    state.enabledKinds = { ...state.enabledKinds, [kind]: enabled };
    state.message = `${TUNING_KIND_LABELS[kind]} ${enabled ? 'enabled' : 'suspended'}.`;
  }

  function setResourceSuspended(resource: TuningResource, suspended: boolean): void {
    const key = tuningResourceKey(resource);
    const keys = new Set(state.suspendedKeys);
    if (suspended) keys.add(key);
    else keys.delete(key);
    state.suspendedKeys = [...keys].sort();
    state.message = `${resource.title} ${suspended ? 'suspended' : 'enabled'}.`;
  }

  function onAutoApplyChanged(enabled: boolean): void {
    if (enabled && views.activeChanges().length > 0) applying.apply();
    else state.message = enabled ? 'Auto Apply enabled.' : 'Auto Apply disabled; tuning edits collect until Apply Pending.';
  }

  function toggleExpert(): void {
    state.expert = !state.expert;
    state.message = state.expert ? EXPERT_ON_MESSAGE : EXPERT_OFF_MESSAGE;
  }

  /** A finite entry bounds that setting's slider; anything else is ignored. */
  function setRangeOverride(settingKey: string, bound: 'min' | 'max', text: string): void {
    if (!state.loaded || text.trim() === '') return;
    const number = Number(text);
    if (!Number.isFinite(number)) return;
    const key = `${tuningResourceKey(state.loaded.resource)}|${settingKey}`;
    state.rangeOverrides = { ...state.rangeOverrides, [key]: { ...state.rangeOverrides[key], [bound]: number } };
  }

  return { setKindEnabled, setResourceSuspended, onAutoApplyChanged, toggleExpert, setRangeOverride };
}
