/** Reading the companion mod's status document for the Live tab; a job it reports completed is marked so. */
import { markRaw } from 'vue';
import { findJob } from './jobLookup';
import type { PregenWorkspaceContext } from './pregenWorkspaceState';
import { errorText } from '../shared/errorText';

function textOf(value: unknown): string {
  return value === undefined || value === null ? '' : String(value);
}

/** `watchedProfileId` names the world whose status is read (the active job's, else the selected one). */
export function createLiveTelemetry({ state, client, store, setMessage, takeSnapshot }: PregenWorkspaceContext, watchedProfileId: () => string) {
  let telemetryText = '';

  async function readTelemetry() {
    const profileId = watchedProfileId();
    if (profileId === '') return;
    try {
      const reply = await client.readManagedPregenStatus(profileId);
      const document = typeof reply === 'object' && reply !== null && !Array.isArray(reply) ? reply : {};
      // A read that changes nothing keeps the object, so the Live panel is not drawn again.
      const text = JSON.stringify(document);
      if (text !== telemetryText) {
        telemetryText = text;
        state.telemetry = markRaw(document);
      }
      const jobId = textOf(document.jobId);
      const job = findJob(state.snapshot, jobId);
      if (job && textOf(document.state) === 'completed' && job.status !== 'completed') {
        await store.setJobStatus(jobId, 'completed');
        takeSnapshot();
      }
      state.lastTelemetryError = '';
    } catch (error) {
      const message = errorText(error);
      if (message === state.lastTelemetryError) return;
      setMessage(message);
      state.lastTelemetryError = message;
    }
  }

  return { readTelemetry };
}
