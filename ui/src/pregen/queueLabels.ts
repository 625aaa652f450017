/** How the Queue panel names a job's status, operation and resource profile. */
import type { PregenJobStatus, PregenOperation } from './job';
import type { ResourceProfileName } from './resourcePolicy';

const STATUS_LABELS: Record<PregenJobStatus, string> = {
  queued: 'Queued',
  active: 'Active',
  paused: 'Paused',
  completed: 'Completed',
  failed: 'Failed',
  aborted: 'Cancelled',
};

const OPERATION_LABELS: Record<PregenOperation, string> = {
  generate: 'Generate missing chunks',
  reset: 'Reset selected chunks',
  reset_then_generate: 'Reset and regenerate',
};

const RESOURCE_LABELS: Record<ResourceProfileName, string> = {
  low_impact: 'Quiet / Low impact',
  balanced: 'Balanced',
  high_throughput: 'Fast / High throughput',
  extreme: 'Extreme',
  custom: 'Custom / Expert',
};

/** A stored document may carry a value this page does not know; it is shown as it is. */
function labelOf<K extends string>(labels: Record<K, string>, value: string): string {
  return Object.hasOwn(labels, value) ? labels[value as K] : value;
}

export function jobStatusLabel(status: PregenJobStatus): string {
  if (Object.hasOwn(STATUS_LABELS, status)) return STATUS_LABELS[status];
  const text = String(status);
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export function operationLabel(operation: PregenOperation): string {
  return labelOf(OPERATION_LABELS, operation);
}

export function resourceProfileLabel(profile: ResourceProfileName): string {
  return labelOf(RESOURCE_LABELS, profile);
}
