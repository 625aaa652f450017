/**
 * Applying tuning to the map: the active changes become the applied stack, a reset shows the
 * baseline again, and an edit or reset is applied at once with Auto Apply on, else staged.
 */
import { errorText } from '../shared/errorText';
import type { TuningStack } from './tuningCatalog';
import { buildCompleteResetState, buildTuningPayloadFromChanges, type TuningAppliedChange } from './tuningEdits';
import type { TuningStackRefresh } from './tuningStackRefresh';
import type { TuningWorkbenchPorts } from './tuningWorkbenchPorts';
import type { TuningWorkbenchState } from './tuningWorkbenchState';
import type { TuningWorkbenchViews } from './tuningWorkbenchViews';

export const VALUE_RESTORED_MESSAGE = 'Tuning value reset; live preview restored to baseline.';

export function createTuningApplyActions(
  ports: TuningWorkbenchPorts,
  state: TuningWorkbenchState,
  views: TuningWorkbenchViews,
  refresh: TuningStackRefresh,
) {
  function recordApplied(working: TuningStack, applied: TuningStack, changes: TuningAppliedChange[]): void {
    state.working = working;
    state.applied = applied;
    state.lastApplyResult = { payload: applied, changes, sourceStackFingerprint: applied.sourceStackFingerprint };
    refresh.rebuildCatalog();
    refresh.reloadLoaded();
    ports.showOnMap(applied);
  }

  function applyTuningChangesToLive(working: TuningStack, changes: TuningAppliedChange[]): TuningStack {
    if (!state.baseline) throw new Error('Tuning baseline is not loaded.');
    const applied = buildTuningPayloadFromChanges(state.baseline, working, changes);
    recordApplied(working, applied, [...changes]);
    return applied;
  }

  function apply(): void {
    const changes = views.activeChanges();
    if (!state.baseline || !state.working || changes.length === 0) {
      state.message = 'No pending tuning changes to apply.';
      return;
    }
    try {
      applyTuningChangesToLive(state.working, changes);
      state.message = `${changes.length} tuning changes applied to native preview stack.`;
    } catch (error) {
      state.message = errorText(error);
    }
  }

  /**
   * Working and applied stacks become copies of the baseline, the map shows it again, and the
   * AutoTune workspace lets go of what it applied and stacked on. The copies share the baseline's
   * resources, which nothing changes in place.
   */
  function completeReset(message: string): void {
    if (!state.baseline) return;
    const reset = buildCompleteResetState(state.baseline);
    recordApplied(reset.working, reset.applied, []);
    ports.applyCompleteResetState(reset);
    state.message = message;
  }

  /**
   * After an edit or preset: apply with Auto Apply on and something to apply, else stage it. Edits
   * that came back to the baseline while the map shows applied changes bring the baseline back as
   * a reset does, whatever Auto Apply says: staged, they would leave the map on values the
   * workspace no longer holds, with nothing left to apply or reset.
   */
  function afterEdit(stagedMessage: string): void {
    if (views.stackChanges().length === 0 && (state.lastApplyResult?.changes.length ?? 0) > 0) {
      completeReset(VALUE_RESTORED_MESSAGE);
      return;
    }
    if (ports.autoApply() && views.activeChanges().length > 0) apply();
    else {
      refresh.rebuildCatalog();
      state.message = stagedMessage;
    }
  }

  /** After a reset: back to the baseline when nothing is left to apply, else as after an edit. */
  function afterReset(restoredMessage: string, stagedMessage: string): void {
    if (views.activeChanges().length === 0) {
      completeReset(restoredMessage);
      return;
    }
    if (ports.autoApply()) {
      apply();
      return;
    }
    refresh.rebuildCatalog();
    state.message = stagedMessage;
  }

  return { apply, applyTuningChangesToLive, completeReset, afterEdit, afterReset };
}

export type TuningApplyActions = ReturnType<typeof createTuningApplyActions>;
