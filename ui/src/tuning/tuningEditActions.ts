// Editing the loaded resource's numbers: typed values, and slider drafts committed on release.
import { tuningResourceKey, withTuningResourceJson } from './tuningCatalog';
import { applyTuningNumber, type LoadedTuningResource } from './tuningEdits';
import { jsonCopy } from '../shared/jsonCopy';
import type { TuningApplyActions } from './tuningApplyActions';
import type { TuningStackRefresh } from './tuningStackRefresh';
import type { TuningWorkbenchState } from './tuningWorkbenchState';

export function createTuningEditActions(state: TuningWorkbenchState, refresh: TuningStackRefresh, applying: TuningApplyActions) {
  /**
   * The loaded resource's JSON goes into the working stack. Its fingerprint is left for the
   * applied stack to make: nothing reads the working stack's, and hashing a large stack twice
   * per edit would slow every slider release.
   */
  function writeLoaded(next: LoadedTuningResource): void {
    if (!state.working) return;
    state.working = withTuningResourceJson(state.working, next.resource.kind, next.resource.id, jsonCopy(next.working));
    state.loaded = next;
    refresh.reloadLoaded();
  }

  function editValue(settingKey: string, value: number | string): void {
    const loaded = state.loaded;
    if (!loaded || !state.working || !state.baseline) return;
    const next = applyTuningNumber(loaded, settingKey, value);
    if (next === loaded) return;
    writeLoaded(next);
    applying.afterEdit('Tuning value staged locally.');
  }

  function setSliderText(settingKey: string, text: string): void {
    if (!state.loaded) return;
    state.sliderTexts = { ...state.sliderTexts, [`${tuningResourceKey(state.loaded.resource)}|${settingKey}`]: text };
  }

  function clearTuningSliderDraft(key?: string): void {
    if (key === undefined) state.sliderTexts = {};
    else {
      const { [key]: _dropped, ...rest } = state.sliderTexts;
      state.sliderTexts = rest;
    }
  }

  /** The slider's release commits its text as an edit. */
  function releaseSlider(settingKey: string): void {
    if (!state.loaded) return;
    const draftKey = `${tuningResourceKey(state.loaded.resource)}|${settingKey}`;
    const text = state.sliderTexts[draftKey];
    clearTuningSliderDraft(draftKey);
    if (text !== undefined) editValue(settingKey, text);
  }

  return { writeLoaded, editValue, setSliderText, clearTuningSliderDraft, releaseSlider };
}
