// Loading the profile's stack into the Tuning workspace, and clearing it again.
import { errorText } from '../shared/errorText';
import { prepareTuningFingerprint } from './tuningFingerprint';
import type { TuningStackRefresh } from './tuningStackRefresh';
import type { TuningWorkbenchPorts } from './tuningWorkbenchPorts';
import { clearedTuningFields, type TuningWorkbenchState } from './tuningWorkbenchState';
import type { TuningWorkbenchViews } from './tuningWorkbenchViews';

export const TUNING_NO_PROFILE_MESSAGE = 'Load a source profile before opening tuning controls.';

export function createTuningLoadActions(
  ports: TuningWorkbenchPorts,
  state: TuningWorkbenchState,
  views: TuningWorkbenchViews,
  refresh: TuningStackRefresh,
  selectFirstGroup: () => void,
) {
  // A load started before a clear must not fill the cleared workbench.
  let clearEpoch = 0;

  function clear(): void {
    clearEpoch += 1;
    views.forgetChanges();
    Object.assign(state, clearedTuningFields());
  }

  async function load(): Promise<void> {
    if (!ports.profileSourcePath()) {
      state.message = TUNING_NO_PROFILE_MESSAGE;
      return;
    }
    const epoch = clearEpoch;
    state.busy = true;
    try {
      const held = state.working ?? state.applied;
      const stack = held ?? (await ports.loadProfileStack());
      if (epoch !== clearEpoch) return;
      if (!held) prepareTuningFingerprint(stack);
      state.baseline ??= stack;
      state.working = stack;
      refresh.rebuildCatalog();
      selectFirstGroup();
    } catch (error) {
      if (epoch === clearEpoch) state.message = errorText(error);
    } finally {
      if (epoch === clearEpoch) state.busy = false;
    }
  }

  return { clear, load };
}
