/**
 * Whether a job's chunk list fits one request to the program, told from its chunk count and the
 * extent of its area before the list is built: a job far too large must not cost the page the
 * memory and time of listing millions of chunks only to be refused by the bridge.
 */
import { BRIDGE_MAX_BODY_BYTES } from '../bridge/programVersion.generated';
import { countChunkSelection, formatChunkCount, normalizeChunkSelection } from './chunkSelection';
import type { PregenJobV2 } from './job';
import { buildRuntimeJob } from './runtimeJob';

const MB = 1024 * 1024;
const encoder = new TextEncoder();

function jsonBytes(value: unknown): number {
  return encoder.encode(JSON.stringify(value)).length;
}

/** The longest decimal text of any integer between the two (a minus sign counts). */
function longestDigits(low: number, high: number): number {
  return Math.max(String(low).length, String(high).length);
}

/** The most bytes one chunk {"x":…,"z":…} and its comma can take in this job's list. */
function chunkBytesBound(job: PregenJobV2): number {
  const area = normalizeChunkSelection(job.selection);
  const [minX, maxX, minZ, maxZ] =
    area.kind === 'rectangle'
      ? [area.from.x, area.to.x, area.from.z, area.to.z]
      : [area.center.x - area.radiusChunks, area.center.x + area.radiusChunks, area.center.z - area.radiusChunks, area.center.z + area.radiusChunks];
  return '{"x":,"z":},'.length + longestDigits(minX, maxX) + longestDigits(minZ, maxZ);
}

/**
 * An upper bound of the larger of the job's two requests that carry its chunk list: the staging
 * of its runtime job and, for a reset, the reset with the protection overrides.
 */
export function jobRequestBytesBound(job: PregenJobV2, protectionOverrideIds: readonly string[]): number {
  const staging = jsonBytes({ profileId: job.profileId, job: buildRuntimeJob(job, []) });
  const reset = jsonBytes({
    profileId: job.profileId,
    dimensionId: job.dimensionId,
    operationId: `reset-${job.jobId}`,
    chunks: [],
    protectionOverrideIds,
  });
  return Math.max(staging, reset) + countChunkSelection(job.selection) * chunkBytesBound(job);
}

export function assertJobFitsBridge(job: PregenJobV2, protectionOverrideIds: readonly string[], limit = BRIDGE_MAX_BODY_BYTES): void {
  const bytes = jobRequestBytesBound(job, protectionOverrideIds);
  if (bytes <= limit) return;
  throw new Error(
    `${job.jobId} is too large to hand to the program in one request: its ${formatChunkCount(countChunkSelection(job.selection))} chunks ` +
      `need up to ${(bytes / MB).toFixed(0)} MB, the limit is ${(limit / MB).toFixed(0)} MB. Split the area into smaller jobs.`,
  );
}
