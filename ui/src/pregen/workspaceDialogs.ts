/** The Pregen workspace's dialogs and tabs: the confirmation asked before an action, the world setup's visibility. */
import type { PregenConsent, PregenConfirmationRequest, PregenTab, PregenWorkspaceContext } from './pregenWorkspaceState';

export function createWorkspaceDialogs({ state, guard }: PregenWorkspaceContext) {
  function openConfirmation(request: PregenConfirmationRequest) {
    state.confirmation = request;
  }

  function closeConfirmation() {
    state.confirmation = null;
  }

  function confirmAction(consent: PregenConsent) {
    const request = state.confirmation;
    if (!request) return Promise.resolve();
    state.confirmation = null;
    return guard.run(() => request.action(consent));
  }

  /** The world setup dialog's own state and steps come with it; this only shows it. */
  function openWorldSetup() {
    state.worldSetupOpen = true;
  }

  /** Starts a new managed world in the setup dialog. */
  function addManagedWorld() {
    openWorldSetup();
  }

  function closeWorldSetup() {
    state.worldSetupOpen = false;
  }

  function selectTab(tab: PregenTab) {
    state.tab = tab;
  }

  return { openConfirmation, closeConfirmation, confirmAction, openWorldSetup, addManagedWorld, closeWorldSetup, selectTab };
}
