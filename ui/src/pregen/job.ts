/**
 * One pregen job: an area of chunks in one dimension of one managed world, with its operation,
 * priority and runtime limits, as the queue document stores it.
 */
import { type ChunkSelection, chunkSelectionKey, countChunkSelection, normalizeChunkSelection } from './chunkSelection';
import { type PregenRuntimeLimits, presetLimits, type ResourceProfileName, runtimeLimitsInBounds } from './resourcePolicy';

export const PREGEN_JOB_SCHEMA = 'veyra-relief-lab.pregen-job.v2';

export type PregenOperation = 'generate' | 'reset' | 'reset_then_generate';
export type PregenJobStatus = 'queued' | 'active' | 'paused' | 'completed' | 'failed' | 'aborted';

export const PREGEN_OPERATIONS: readonly PregenOperation[] = ['generate', 'reset', 'reset_then_generate'];

export interface PregenJobV2 {
  schema: string;
  jobId: string;
  profileId: string;
  profileFingerprint: string;
  dimensionId: string;
  operation: PregenOperation;
  selection: ChunkSelection;
  selectionKey: string;
  chunkCount: number;
  priority: number;
  createdAt: number;
  status: PregenJobStatus;
  resourceProfile: ResourceProfileName;
  resourceLimits: PregenRuntimeLimits;
}

export interface PregenJobInput {
  jobId: string;
  profileId: string;
  profileFingerprint: string;
  dimensionId: string;
  operation: PregenOperation;
  selection: ChunkSelection;
  priority: number;
  createdAt: number;
  resourceProfile?: ResourceProfileName;
  resourceLimits?: PregenRuntimeLimits;
}

export function isFinishedStatus(status: PregenJobStatus): boolean {
  return status === 'completed' || status === 'aborted' || status === 'failed';
}

export function isWaitingStatus(status: PregenJobStatus): boolean {
  return status === 'queued' || status === 'paused';
}

export function createJob(input: PregenJobInput): PregenJobV2 {
  const texts: [unknown, string][] = [
    [input.jobId, 'job id'],
    [input.profileId, 'profile id'],
    [input.profileFingerprint, 'profile fingerprint'],
    [input.dimensionId, 'dimension id'],
  ];
  for (const [value, label] of texts) {
    if (typeof value !== 'string' || value.trim() === '') throw new Error(`Pregen ${label} must not be empty.`);
  }
  if (!PREGEN_OPERATIONS.includes(input.operation)) throw new Error(`Unsupported pregen operation: ${input.operation}`);
  if (!Number.isFinite(input.priority)) throw new Error('Pregen job priority must be finite.');
  if (!Number.isFinite(input.createdAt) || input.createdAt < 0) {
    throw new Error('Pregen job creation time must be finite and non-negative.');
  }
  const selection = normalizeChunkSelection(input.selection);
  const resourceProfile = input.resourceProfile ?? 'balanced';
  const resourceLimits = input.resourceLimits ?? presetLimits('balanced');
  if (!runtimeLimitsInBounds(resourceLimits)) throw new Error('Pregen job resource limits are invalid.');
  return {
    schema: PREGEN_JOB_SCHEMA,
    ...input,
    selection,
    selectionKey: chunkSelectionKey(selection),
    chunkCount: countChunkSelection(selection),
    resourceProfile,
    resourceLimits: { ...resourceLimits },
    status: 'queued',
  };
}
