/**
 * The Pregen workspace's run control: Start with its confirmation, the execution (reset, staging,
 * launch), the queue actions, the graceful stop and the reading of the companion mod's status
 * while the Live tab is shown. Nothing here starts a job by itself.
 */
import type { PregenWorkspace } from './pregenWorkspace';
import { createJobQueueActions } from './jobQueueActions';
import { createJobStart } from './jobStart';
import { createLiveTelemetry } from './liveTelemetry';
import { GLOBAL_TIMERS, watchRunPolling, type RunControlTimers } from './runPolling';
import { createWorldServerWatch } from './worldServerWatch';

export type { PregenQueueAction } from './jobQueueActions';
export { TELEMETRY_PERIOD_MS } from './runPolling';

export function createRunControl(workspace: PregenWorkspace, timers: RunControlTimers = GLOBAL_TIMERS) {
  const openConfirmation = workspace.openConfirmation;
  const serverWatch = createWorldServerWatch(workspace, workspace.activeJob);
  const { requestRun, execute } = createJobStart(workspace, { openConfirmation, noteLaunch: serverWatch.noteLaunch });
  const { queueAction } = createJobQueueActions(workspace, openConfirmation);
  const { readTelemetry } = createLiveTelemetry(workspace, serverWatch.watchedProfileId);

  /** One read of the companion mod's status document, and of what runs its world. */
  async function refreshTelemetry() {
    await Promise.all([serverWatch.observeServer(), readTelemetry()]);
  }

  const stopPolling = watchRunPolling(
    workspace.state,
    { activeJob: workspace.activeJob, watchedProfileId: serverWatch.watchedProfileId, refreshTelemetry, observeServer: serverWatch.observeServer },
    timers,
  );

  return { requestRun, execute, queueAction, stopRunner: serverWatch.stopRunner, refreshTelemetry, observeServer: serverWatch.observeServer, stopPolling };
}
