// The Sources actions on the shell's state: the path field, the busy flag, and the error line a
// failed action leaves on the application state and on the Sources status line.
import type { ShallowRef } from 'vue';
import { clearLastError, markDegraded, type VeyraApplicationState } from '../startup/veyraApplicationApi';
import { createSourceProfileActions, type SourceActionPorts } from '../workspaces/sourceProfileActions';
import type { ShellUiState } from './shellUiState';

export interface ShellSourceActionsHost extends Pick<SourceActionPorts, 'service' | 'client' | 'install' | 'setMdfMode' | 'setTuningMessage'> {
  app: ShallowRef<VeyraApplicationState>;
  ui: ShellUiState;
}

export function createShellSourceActions({ app, ui, ...host }: ShellSourceActionsHost) {
  // The error line a Sources action's failure set, taken down by a later action's success
  // unless another error has replaced it meanwhile.
  let sourcesFailure: string | undefined;
  return createSourceProfileActions({
    service: host.service,
    client: host.client,
    profile: () => app.value.sourceProfile,
    install: host.install,
    pathField: () => ui.profilePathField,
    setPathField: (path) => {
      ui.profilePathField = path;
    },
    busy: () => ui.sourcesBusy,
    setBusy: (busy) => {
      ui.sourcesBusy = busy;
    },
    markDegraded: (error) => {
      const degraded = markDegraded(app.value, error);
      // The profile stays as it was, but its status line says why the action failed.
      app.value = { ...degraded, sourceProfile: { ...degraded.sourceProfile, message: degraded.lastError } };
      sourcesFailure = degraded.lastError;
    },
    clearFailure: () => {
      if (sourcesFailure !== undefined && app.value.lastError === sourcesFailure) app.value = clearLastError(app.value);
      sourcesFailure = undefined;
    },
    setMdfMode: host.setMdfMode,
    setTuningMessage: host.setTuningMessage,
  });
}
