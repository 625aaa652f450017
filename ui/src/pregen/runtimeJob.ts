/**
 * A queue job as the companion mod receives it: every chunk of its area listed in rows of
 * increasing z, each of increasing x. Staged right before the server starts.
 */
import { type ChunkCoordinate, enumerateChunkSelection } from './chunkSelection';
import type { PregenJobV2 } from './job';
import type { PregenRuntimeLimits } from './resourcePolicy';

export const PREGEN_RUNTIME_JOB_SCHEMA = 'veyra-relief-lab.pregen-runtime-job.v2';

export interface PregenRuntimeJobV2 {
  schema: string;
  jobId: string;
  profileId: string;
  profileFingerprint: string;
  dimensionId: string;
  /** A reset-then-generate job has had its reset by now. */
  operation: 'generate';
  stopServerOnComplete: false;
  resourceLimits: PregenRuntimeLimits;
  chunks: ChunkCoordinate[];
}

/** `chunks` is the job's area as already listed, when the caller has it. */
export function buildRuntimeJob(job: PregenJobV2, chunks: ChunkCoordinate[] = enumerateChunkSelection(job.selection)): PregenRuntimeJobV2 {
  return {
    schema: PREGEN_RUNTIME_JOB_SCHEMA,
    jobId: job.jobId,
    profileId: job.profileId,
    profileFingerprint: job.profileFingerprint,
    dimensionId: job.dimensionId,
    operation: 'generate',
    stopServerOnComplete: false,
    resourceLimits: { ...job.resourceLimits },
    chunks,
  };
}
