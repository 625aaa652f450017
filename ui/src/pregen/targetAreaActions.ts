/**
 * The target area of the Pregen workspace: clearing and editing it, and the watchers that drop
 * what was verified when the paths it was verified from change.
 */
import { watch } from 'vue';
import type { PregenWorkspaceContext } from './pregenWorkspaceState';
import type { PregenSelectionShape } from './selectionDraft';

export function createTargetAreaActions({ state, setMessage }: PregenWorkspaceContext) {
  function clearArea(text = 'Target area cleared.') {
    state.areaSelected = false;
    state.presence = [];
    setMessage(text);
  }

  function markAreaEdited() {
    if (state.form.profileId === '') return;
    state.areaSelected = true;
    state.presence = [];
  }

  function setShape(shape: PregenSelectionShape) {
    if (state.form.shape === shape) return;
    state.form.shape = shape;
    if (state.areaSelected) state.presence = [];
  }

  return { clearArea, markAreaEdited, setShape };
}

/** Synchronous, so they run before anything an action awaits. */
export function watchVerifiedPaths({ state }: PregenWorkspaceContext, clearArea: (text: string) => void) {
  watch(
    () => state.form.worldRoot,
    (next, previous) => {
      if (previous === '' || next === previous) return;
      state.worldVerified = false;
      state.form.fingerprint = '';
      clearArea('World folder changed. Verify the world and review the target area again.');
    },
    { flush: 'sync' },
  );
  watch(
    () => [state.form.serverRoot, state.form.runtimeArtifact],
    () => {
      state.runtimeVerified = false;
      state.form.runtimeSha256 = '';
    },
    { flush: 'sync' },
  );
}
