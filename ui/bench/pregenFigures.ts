// The pregen page figures: a drag frame over a huge area, the runtime job of a million chunks as
// the text the bridge sends, and the queue's display order of a thousand jobs. Bundled and run by
// pregen-bench.mjs; each figure is the median of runs.
import { type Timing, timed } from './benchTiming';
import { createJob, type PregenJobStatus, type PregenJobV2 } from '../src/pregen/job';
import { createQueue, orderedJobs } from '../src/pregen/jobQueue';
import { buildRuntimeJob } from '../src/pregen/runtimeJob';
import { deriveSelectionFromDrag } from '../src/pregen/selectionDrag';
import { selectionOverlayGeometry } from '../src/pregen/selectionOverlayGeometry';
import { toolbarSummary } from '../src/pregen/selectionToolbarText';
import { createPregenMapSelectionState, beginPregenAreaSelection, updatePregenAreaSelection } from '../src/pregen/selectionDraft';

export const DRAG_RADIUS = 100_000;

/**
 * One drag frame of a circle reaching 100,000 chunks: the selection from the pointer, the shell's
 * update, the toolbar's count and summary and the overlay's geometry. The radius changes every
 * run, as it does while the pointer moves.
 */
export function dragFrameMs(runs = 41): Timing {
  const scope = { profileId: 'world-1', profileFingerprint: 'f'.repeat(64), dimensionId: 'minecraft:overworld' };
  const state = beginPregenAreaSelection(createPregenMapSelectionState(), scope, null, 'circle', 'plan');
  const view = { centerQuartX: 0, centerQuartZ: 0, quartPerPixel: 24 };
  const size = { width: 1366, height: 768 };
  let sink = 0;
  const ms = timed(runs, (run) => {
    const selection = deriveSelectionFromDrag('circle', { x: 0, z: 0 }, { x: DRAG_RADIUS - (run & 7), z: 0 }, false);
    const next = updatePregenAreaSelection(state, selection);
    const summary = toolbarSummary(next.draft!.selection);
    const geometry = selectionOverlayGeometry(next.draft!.selection, view, size);
    sink += summary.count.length + geometry!.marks.length;
  });
  if (sink < 0) throw new Error('unreachable');
  return ms;
}

export const RUNTIME_JOB_CHUNKS = 1_000_000;

/** A 1,000 x 1,000 chunk job enumerated into the runtime job and written as its JSON text. */
export function runtimeJobTextMs(runs = 7): Timing & { bytes: number } {
  const job = createJob({
    jobId: 'job-1',
    profileId: 'world-1',
    profileFingerprint: 'f'.repeat(64),
    dimensionId: 'minecraft:overworld',
    operation: 'generate',
    selection: { kind: 'rectangle', from: { x: -500, z: -500 }, to: { x: 499, z: 499 } },
    priority: 0,
    createdAt: 0,
  });
  let bytes = 0;
  const timing = timed(runs, () => {
    const text = JSON.stringify(buildRuntimeJob(job));
    bytes = text.length;
  });
  return { ...timing, bytes };
}

const STATUSES: PregenJobStatus[] = ['queued', 'paused', 'active', 'completed', 'aborted', 'queued'];

/** The display order of 1,000 jobs of mixed status, priority and age. */
export function orderedJobsMs(runs = 101): Timing {
  const jobs: PregenJobV2[] = [];
  for (let i = 0; i < 1000; i++) {
    const job = createJob({
      jobId: `job-${(i * 7919) % 1000}`,
      profileId: `world-${i % 5}`,
      profileFingerprint: 'f'.repeat(64),
      dimensionId: 'minecraft:overworld',
      operation: 'generate',
      selection: { kind: 'square', center: { x: i, z: -i }, radiusChunks: i % 40 },
      priority: i % 9,
      createdAt: 1_700_000_000_000 + ((i * 104729) % 5000),
    });
    jobs.push({ ...job, status: STATUSES[i % STATUSES.length]! });
  }
  const queue = { ...createQueue(), jobs };
  let sink = 0;
  const ms = timed(runs, () => {
    sink += orderedJobs(queue).length;
  });
  if (sink < 0) throw new Error('unreachable');
  return ms;
}
