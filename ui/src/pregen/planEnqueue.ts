/** Adding the planned area of the selected world to the queue as a generate job. */
import type { ComputedRef } from 'vue';
import { formatChunkCount } from './chunkSelection';
import type { PregenWorkspaceContext } from './pregenWorkspaceState';
import { selectedCount } from './workspaceDerived';
import { formArea, formRuntimeLimits } from './workspaceForm';

export function createPlanEnqueue({ state, store, guard, now, setMessage, takeSnapshot }: PregenWorkspaceContext, canQueue: ComputedRef<boolean>) {
  function enqueue() {
    if (!canQueue.value || !state.areaSelected) return Promise.resolve();
    return guard.run(async () => {
      const form = state.form;
      const jobId = `job-${now()}`;
      const area = formArea(form);
      await store.enqueue({
        jobId,
        profileId: form.profileId,
        profileFingerprint: form.fingerprint,
        dimensionId: form.dimensionId,
        operation: 'generate',
        selection: area,
        priority: Number(form.priority),
        createdAt: now(),
        resourceProfile: form.resources,
        resourceLimits: formRuntimeLimits(form),
      });
      takeSnapshot();
      setMessage(`${jobId} added to the queue (${formatChunkCount(selectedCount(form, true))} chunks).`);
      state.tab = 'queue';
    });
  }

  return { enqueue };
}
