/**
 * The world setup's operations, run by the Pregen workspace: opening the dialog, the two ways to
 * a server (scanning a server folder, or provisioning one beside a launcher instance), the two
 * checks and the save. The workspace hands in its form, its guard, its status line and its store;
 * the dialog only raises the events these answer.
 */
import { reactive, watch } from 'vue';
import type { PregenWorkspace } from './pregenWorkspace';
import { createSetupChecksAndSave } from './setupChecksAndSave';
import { createSetupServerDiscovery } from './setupServerDiscovery';
import { createSetupServerProvisioning } from './setupServerProvisioning';
import { createSetupWorldNaming } from './setupWorldNaming';
import { blankPregenForm } from './workspaceForm';
import type { WorldSetupHost } from './worldSetupHost';
import { initialSetupState, type PregenSetupState } from './worldSetupState';

export function createWorldSetupActions(host: WorldSetupHost) {
  return {
    ...createSetupWorldNaming(host),
    ...createSetupServerDiscovery(host),
    ...createSetupServerProvisioning(host),
    ...createSetupChecksAndSave(host),
  };
}

/**
 * The world setup of a Pregen workspace: its own state (lost with the workspace) and the
 * operations on the workspace's form, guard, status line and store.
 */
export function worldSetupOf(pregen: PregenWorkspace) {
  const { state } = pregen;
  const setup: PregenSetupState = reactive(initialSetupState());
  const actions = createWorldSetupActions({
    client: pregen.client,
    get form() {
      return state.form;
    },
    setup,
    profiles: () => state.snapshot.profiles,
    registerProfile: async (profile) => {
      await pregen.store.registerProfile(profile);
      pregen.takeSnapshot();
    },
    guard: async (action) => {
      await pregen.guard.run(action);
    },
    say: pregen.setMessage,
    setWorldVerified: (verified) => (state.worldVerified = verified),
    setRuntimeVerified: (verified) => (state.runtimeVerified = verified),
    clearArea: (text) => pregen.clearArea(text),
    startBlankWorld: (profileId) => {
      state.form = blankPregenForm(profileId);
      state.worldVerified = false;
      state.runtimeVerified = false;
      state.areaSelected = false;
      state.presence = [];
    },
    setDialogOpen: (open) => (state.worldSetupOpen = open),
    confirm: pregen.openConfirmation,
  });
  watch(
    () => state.form.displayName,
    (name, previous) => {
      if (state.worldSetupOpen) actions.followDisplayName(name, previous);
    },
    { flush: 'sync' },
  );
  return { setup, ...actions };
}
