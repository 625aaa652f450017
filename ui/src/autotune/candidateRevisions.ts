/**
 * The revisions candidate stacks are installed under. Each begins "autotune-", which the sampling
 * service evicts first, and each job (in discovery each control) uploads into a lane of its own,
 * the lane being the text before the last ":".
 */
export function seedScanRevision(jobId: string, seedIndex: number): string {
  return `autotune-seed:${jobId}:${seedIndex}`;
}

export function discoveryBaselineRevision(jobId: string): string {
  return `autotune-discovery:${jobId}:baseline`;
}

export function discoveryValueRevision(jobId: string, controlIndex: number, valueIndex: number): string {
  return `autotune-discovery:${jobId}:${controlIndex}:${valueIndex}`;
}

export function tunerBaselineRevision(jobId: string): string {
  return `autotune-mix:${jobId}:baseline`;
}

export function tunerStepRevision(jobId: string, pass: number, control: number, value: number): string {
  return `autotune-mix:${jobId}:r${pass}-c${control}-${value}`;
}

export function tunerInteractionAnchorRevision(jobId: string): string {
  return `autotune-mix:${jobId}:discovery-interaction-anchor`;
}

export function tunerLearningRevision(jobId: string, evaluationsDone: number): string {
  return `autotune-mix:${jobId}:learning-${evaluationsDone}`;
}
