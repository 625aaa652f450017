/** Starting a queued job: the confirmation (and the EULA), then the reset, staging and launch. */
import { enumerateChunkSelection, formatChunkCount, isSelectionLarge } from './chunkSelection';
import { findJob } from './jobLookup';
import { assertJobFitsBridge } from './jobRequestSize';
import { assertProfileAcceptsJob } from './managedWorldProfile';
import type { PregenConfirmationRequest, PregenWorkspaceContext } from './pregenWorkspaceState';
import { buildRuntimeJob } from './runtimeJob';
import { onManagedWorld } from './worldServer';
import { errorText } from '../shared/errorText';

/** The protection zone ids typed in the form, comma separated. */
function overrideIdsOf(text: string): string[] {
  return text
    .split(',')
    .map((id) => id.trim())
    .filter((id) => id !== '');
}

export interface JobStartParts {
  openConfirmation(request: PregenConfirmationRequest): void;
  /** Records the server launched for the world. */
  noteLaunch(profileId: string, pid: number, startedAt: number): void;
}

export function createJobStart(context: PregenWorkspaceContext, parts: JobStartParts) {
  const { state, client, store, guard, setMessage, takeSnapshot } = context;

  function worldNameOf(profileId: string): string {
    return Object.hasOwn(state.snapshot.profiles, profileId) ? state.snapshot.profiles[profileId]!.displayName : profileId;
  }

  async function requestRun(jobId: string) {
    const job = findJob(state.snapshot, jobId);
    if (!job) return;
    const destructive = job.operation !== 'generate';
    let accepted: boolean;
    try {
      accepted = (await client.readPregenEulaState(job.profileId)).accepted;
    } catch (error) {
      setMessage(errorText(error));
      return;
    }
    const name = worldNameOf(job.profileId);
    const large = isSelectionLarge(job.selection) ? 'This is a large operation and may use substantial time and disk space. ' : '';
    const tail = destructive ? 'Terrain, entities, and POI data are backed up before reset.' : 'The configured server runtime will be launched.';
    parts.openConfirmation({
      kind: destructive ? 'reset' : 'start',
      title: destructive ? `Reset and run for ${name}?` : `Start pregeneration for ${name}?`,
      message: `${formatChunkCount(job.chunkCount)} chunks in ${job.dimensionId}. ${large}${tail}`,
      phrase: `${destructive ? 'RESET' : 'START'} ${job.profileId}`,
      confirmLabel: destructive ? 'Reset and run' : 'Start',
      danger: destructive,
      requireEula: !accepted,
      action: async (consent) => {
        if (!accepted) await client.acceptPregenEula(job.profileId, consent.eulaAccepted);
        await execute(jobId);
      },
    });
  }

  function execute(jobId: string) {
    return guard.run(async () => {
      const job = findJob(state.snapshot, jobId);
      if (!job) return;
      const profile = Object.hasOwn(state.snapshot.profiles, job.profileId) ? state.snapshot.profiles[job.profileId] : undefined;
      if (!profile) throw new Error(`Managed world ${job.profileId} is no longer available.`);
      assertProfileAcceptsJob(profile, job.dimensionId, job.profileFingerprint);
      const overrides = overrideIdsOf(state.form.overrideIds);
      assertJobFitsBridge(job, overrides);
      const chunks = enumerateChunkSelection(job.selection);
      // The steps that need the world free say, when they fail on a held world, what holds it.
      const onWorld = <T>(step: () => Promise<T>) => onManagedWorld(client, job.profileId, step);
      if (job.operation !== 'generate') {
        await onWorld(() => client.resetManagedWorldChunks(job.profileId, job.dimensionId, `reset-${jobId}`, chunks, overrides));
        if (job.operation === 'reset') {
          await store.setJobStatus(jobId, 'completed');
          takeSnapshot();
          setMessage(`Reset job ${jobId} completed with a restorable backup.`);
          return;
        }
      }
      await onWorld(() => client.stageManagedPregenJob(job.profileId, buildRuntimeJob(job, chunks)));
      const startedAt = context.now();
      const launched = await onWorld(() => client.launchManagedPregenRunner(job.profileId));
      parts.noteLaunch(job.profileId, launched.pid ?? 0, startedAt);
      await store.setJobStatus(jobId, 'active');
      takeSnapshot();
      setMessage(`Runner started with PID ${launched.pid}.`);
      state.tab = 'live';
    });
  }

  return { requestRun, execute };
}
