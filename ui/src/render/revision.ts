/**
 * Revisions name the preview stacks the page installs: "{lane}:{generation}". The sampler reads the
 * text before the last ":" as the lane, which only ever moves forward, and the number after it as
 * the generation that orders the revisions of that lane (contract/cases/revision.json).
 */

/** The revision of `generation` in `lane`. */
export function revisionText(lane: string, generation: number): string {
  return `${lane}:${generation}`;
}

/** The text before the last ":", or the whole revision when it has none. */
export function revisionLane(revision: string): string {
  const colon = revision.lastIndexOf(':');
  return colon < 0 ? revision : revision.slice(0, colon);
}

/** The same revision moved to `lane`: its generation, if it has one, is kept. */
export function revisionInLane(revision: string, lane: string): string {
  return lane + revision.slice(revisionLane(revision).length);
}
