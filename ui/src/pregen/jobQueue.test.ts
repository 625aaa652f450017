import { describe, expect, it } from 'vitest';
import { reactive } from 'vue';
import type { ChunkSelection } from './chunkSelection';
import { createJob, type PregenJobInput, type PregenJobStatus, type PregenJobV2 } from './job';
import {
  buildWorkGraph,
  createQueue,
  duplicateQueuedJob,
  enqueueJob,
  orderedJobs,
  type PregenQueueV2,
  removeFinishedJobs,
  removeJob,
  reprioritizeQueuedJob,
  setJobStatus,
} from './jobQueue';
import { PREGEN_RUNTIME_PRESETS, resolvePregenRuntimeLimits } from './resourcePolicy';
import { buildRuntimeJob } from './runtimeJob';

const square = (r: number, x = 0, z = 0): ChunkSelection => ({ kind: 'square', center: { x, z }, radiusChunks: r });

function input(change: Partial<PregenJobInput> = {}): PregenJobInput {
  return {
    jobId: 'job-1',
    profileId: 'world-1',
    profileFingerprint: 'f'.repeat(64),
    dimensionId: 'minecraft:overworld',
    operation: 'generate',
    selection: square(1),
    priority: 0,
    createdAt: 1000,
    ...change,
  };
}

function job(jobId: string, change: Partial<PregenJobInput> & { status?: PregenJobStatus } = {}): PregenJobV2 {
  const { status, ...rest } = change;
  return { ...createJob(input({ jobId, ...rest })), status: status ?? 'queued' };
}

function queueOf(...jobs: PregenJobV2[]): PregenQueueV2 {
  return { ...createQueue(), jobs };
}

describe('runtime limits', () => {
  it('offers the four presets in order', () => {
    expect(PREGEN_RUNTIME_PRESETS.map((p) => [p.profile, p.label, p.limits.maxWorkers, p.limits.chunksPerTick, p.limits.minTicksBetweenBatches])).toEqual([
      ['low_impact', 'Quiet', 8, 2, 1],
      ['balanced', 'Balanced', 24, 4, 0],
      ['high_throughput', 'Fast / Chunky-like', 50, 4, 0],
      ['extreme', 'Extreme', 100, 8, 0],
    ]);
  });

  it.each([
    ['extreme', undefined, { maxWorkers: 100, chunksPerTick: 8, minTicksBetweenBatches: 0 }],
    ['custom', { maxWorkers: 256, chunksPerTick: 1024, minTicksBetweenBatches: 1200 }, { maxWorkers: 256, chunksPerTick: 1024, minTicksBetweenBatches: 1200 }],
    ['custom', undefined, 'Custom pregen runtime profile requires explicit limits.'],
    ['custom', { maxWorkers: 257, chunksPerTick: 4, minTicksBetweenBatches: 0 }, 'Pregen runtime limits are outside the protocol bounds.'],
    ['custom', { maxWorkers: 50, chunksPerTick: 0, minTicksBetweenBatches: 0 }, 'Pregen runtime limits are outside the protocol bounds.'],
    ['custom', { maxWorkers: 50, chunksPerTick: 4, minTicksBetweenBatches: 0.5 }, 'Pregen runtime limits are outside the protocol bounds.'],
  ] as const)('%s with %j gives %j', (profile, custom, expected) => {
    const call = () => resolvePregenRuntimeLimits(profile, custom);
    if (typeof expected === 'string') expect(call).toThrow(expected);
    else expect(call()).toEqual(expected);
  });
});

describe('createJob', () => {
  it('normalises, counts and keys the area, and defaults to the balanced limits', () => {
    const created = createJob(input({ selection: { kind: 'rectangle', from: { x: 8, z: 8 }, to: { x: 0, z: 0 } } }));
    expect(created).toMatchObject({
      schema: 'veyra-relief-lab.pregen-job.v2',
      selection: { kind: 'rectangle', from: { x: 0, z: 0 }, to: { x: 8, z: 8 } },
      selectionKey: '{"kind":"rectangle","from":{"x":0,"z":0},"to":{"x":8,"z":8}}',
      chunkCount: 81,
      resourceProfile: 'balanced',
      resourceLimits: { maxWorkers: 24, chunksPerTick: 4, minTicksBetweenBatches: 0 },
      status: 'queued',
    });
  });

  it.each([
    [{ jobId: ' ', profileId: '' }, 'Pregen job id must not be empty.'],
    [{ profileId: '' }, 'Pregen profile id must not be empty.'],
    [{ profileFingerprint: '\n' }, 'Pregen profile fingerprint must not be empty.'],
    [{ dimensionId: '' }, 'Pregen dimension id must not be empty.'],
    [{ operation: 'delete' }, 'Unsupported pregen operation: delete'],
    [{ priority: Number.NaN }, 'Pregen job priority must be finite.'],
    [{ createdAt: -1 }, 'Pregen job creation time must be finite and non-negative.'],
    [{ createdAt: Number.POSITIVE_INFINITY }, 'Pregen job creation time must be finite and non-negative.'],
    [{ selection: square(-1) }, 'Chunk radius must be non-negative.'],
    [{ resourceProfile: 'custom', resourceLimits: { maxWorkers: 257, chunksPerTick: 4, minTicksBetweenBatches: 0 } }, 'Pregen job resource limits are invalid.'],
    [{ resourceLimits: { maxWorkers: 24, chunksPerTick: 0, minTicksBetweenBatches: 0 } }, 'Pregen job resource limits are invalid.'],
  ] as [Partial<PregenJobInput>, string][])('refuses %j', (change, message) => {
    expect(() => createJob(input(change))).toThrow(message);
  });
});

describe('queue operations', () => {
  it.each([
    ['enqueue a taken id', (q: PregenQueueV2) => enqueueJob(q, job('a')), 'Duplicate job id: a'],
    ['status of an unknown job', (q: PregenQueueV2) => setJobStatus(q, 'x', 'paused'), 'Unknown pregen job: x'],
    ['a second active job of one world', (q: PregenQueueV2) => setJobStatus(q, 'b', 'active'), 'Managed world world-1 already has an active job.'],
    ['remove an unknown job', (q: PregenQueueV2) => removeJob(q, 'x'), 'Unknown pregen job: x'],
    ['remove a queued job', (q: PregenQueueV2) => removeJob(q, 'b'), 'Only finished jobs can be removed from the queue.'],
    ['reprioritise an active job', (q: PregenQueueV2) => reprioritizeQueuedJob(q, 'a', 3), 'Only waiting jobs may be reordered.'],
    ['reprioritise to infinity', (q: PregenQueueV2) => reprioritizeQueuedJob(q, 'b', Number.POSITIVE_INFINITY), 'Pregen priority must be finite.'],
    ['reprioritise an unknown job', (q: PregenQueueV2) => reprioritizeQueuedJob(q, 'x', 1), 'Unknown pregen job: x'],
    ['duplicate an unknown job', (q: PregenQueueV2) => duplicateQueuedJob(q, 'x', 'y', 5), 'Unknown pregen job: x'],
    ['duplicate into a taken id', (q: PregenQueueV2) => duplicateQueuedJob(q, 'a', 'b', 5), 'Duplicate job id: b'],
  ])('refuses to %s', (_case, operation, message) => {
    const queue = queueOf(job('a', { status: 'active' }), job('b'));
    const before = structuredClone(queue);
    expect(() => operation(queue)).toThrow(message);
    expect(queue).toEqual(before);
  });

  it('lets another world run beside an active one, and the same world once the first pauses', () => {
    const queue = queueOf(job('a', { status: 'active' }), job('b'), job('c', { profileId: 'world-2' }));
    expect(setJobStatus(queue, 'c', 'active').jobs.map((j) => j.status)).toEqual(['active', 'queued', 'active']);
    const paused = setJobStatus(queue, 'a', 'paused');
    expect(setJobStatus(paused, 'b', 'active').jobs.map((j) => j.status)).toEqual(['paused', 'active', 'queued']);
    expect(queue.jobs[0]!.status).toBe('active');
  });

  it('removes finished jobs and closes the gap', () => {
    const queue = queueOf(job('a', { status: 'aborted' }), job('b'), job('c', { status: 'completed' }), job('d', { status: 'failed' }), job('e', { status: 'paused' }));
    expect(removeJob(queue, 'a').jobs.map((j) => j.jobId)).toEqual(['b', 'c', 'd', 'e']);
    expect(removeFinishedJobs(queue).jobs.map((j) => j.jobId)).toEqual(['b', 'e']);
  });

  it('reprioritises a paused job and duplicates an active one as queued at the end', () => {
    const queue = queueOf(job('a', { status: 'active', priority: 2 }), job('b', { status: 'paused' }));
    expect(reprioritizeQueuedJob(queue, 'b', 7).jobs[1]!.priority).toBe(7);
    const copied = duplicateQueuedJob(queue, 'a', 'a-copy-9', 9);
    expect(copied.jobs[2]).toEqual({ ...queue.jobs[0], jobId: 'a-copy-9', createdAt: 9, status: 'queued' });
    expect(copied.jobs[2]!.selection).not.toBe(queue.jobs[0]!.selection);
  });

  it('duplicates a job held in the page\'s reactive state as a plain copy', () => {
    const queue = reactive(queueOf(job('a', { status: 'completed' })));
    const copied = duplicateQueuedJob(queue, 'a', 'a-copy-9', 9);
    expect(copied.jobs[1]).toEqual({ ...queue.jobs[0], jobId: 'a-copy-9', createdAt: 9, status: 'queued' });
    expect(structuredClone(copied.jobs[1])).toEqual(copied.jobs[1]);
  });
});

describe('orderedJobs', () => {
  it.each([
    ['higher priority first, even when created later', [job('old', { priority: 1, createdAt: 1 }), job('new', { priority: 5, createdAt: 9 })], ['new', 'old']],
    ['older first at equal priority', [job('b', { createdAt: 9 }), job('a', { createdAt: 1 })], ['a', 'b']],
    ['by id when all else is equal', [job('job-b'), job('job-a'), job('job-C')], ['job-a', 'job-b', 'job-C']],
    ['paused above a queued job of higher priority', [job('q', { priority: 9 }), job('p', { status: 'paused' })], ['p', 'q']],
    ['active first, finished last', [job('done', { status: 'completed', priority: 99 }), job('q'), job('run', { status: 'active' }), job('x', { status: 'aborted' })], ['run', 'q', 'done', 'x']],
  ])('sorts %s', (_case, jobs, order) => {
    const queue = queueOf(...jobs);
    expect(orderedJobs(queue).map((j) => j.jobId)).toEqual(order);
    expect(queue.jobs.map((j) => j.jobId)).toEqual(jobs.map((j) => j.jobId));
  });
});

describe('the work graph', () => {
  it('gives one row per chunk with every owner, ordered by world, dimension, z and x', () => {
    const rows = buildWorkGraph([
      job('j3', { createdAt: 3, selection: { kind: 'circle', center: { x: 1, z: 0 }, radiusChunks: 1 } }),
      job('j1', { createdAt: 1, selection: { kind: 'circle', center: { x: 0, z: 0 }, radiusChunks: 1 } }),
      job('j2', { createdAt: 2, selection: { kind: 'rectangle', from: { x: 0, z: 0 }, to: { x: 1, z: 0 } } }),
      job('n', { createdAt: 0, dimensionId: 'minecraft:the_nether', selection: square(0) }),
    ]);
    expect(rows.map((r) => [r.dimensionId.slice(10), r.chunkKey, r.ownerJobIds.join('+'), r.operations.join('>')])).toEqual([
      ['overworld', '0,-1', 'j1', 'generate'],
      ['overworld', '1,-1', 'j3', 'generate'],
      ['overworld', '-1,0', 'j1', 'generate'],
      ['overworld', '0,0', 'j1+j2+j3', 'generate'],
      ['overworld', '1,0', 'j1+j2+j3', 'generate'],
      ['overworld', '2,0', 'j3', 'generate'],
      ['overworld', '0,1', 'j1', 'generate'],
      ['overworld', '1,1', 'j3', 'generate'],
      ['the_nether', '0,0', 'n', 'generate'],
    ]);
  });

  it.each([
    [['generate', 'generate'], 'generate'],
    [['generate', 'reset'], 'generate>reset'],
    [['reset_then_generate', 'generate'], 'reset>generate'],
    [['reset', 'reset_then_generate'], 'reset>generate'],
  ] as const)('operations %j in creation order give %s', (operations, expected) => {
    const rows = buildWorkGraph(operations.map((operation, i) => job(`j${i}`, { operation, createdAt: i, selection: square(0) })));
    expect(rows.map((r) => r.operations.join('>'))).toEqual([expected]);
  });

  it('refuses a job id met twice', () => {
    expect(() => buildWorkGraph([job('a'), job('a', { createdAt: 5 })])).toThrow('Duplicate job id: a');
  });
});

describe('the runtime job', () => {
  it('lists every chunk in rows and always generates', () => {
    const runtime = buildRuntimeJob(job('j', { operation: 'reset_then_generate', selection: { kind: 'rectangle', from: { x: 1, z: 1 }, to: { x: 0, z: 0 } } }));
    expect(runtime).toEqual({
      schema: 'veyra-relief-lab.pregen-runtime-job.v2',
      jobId: 'j',
      profileId: 'world-1',
      profileFingerprint: 'f'.repeat(64),
      dimensionId: 'minecraft:overworld',
      operation: 'generate',
      stopServerOnComplete: false,
      resourceLimits: { maxWorkers: 24, chunksPerTick: 4, minTicksBetweenBatches: 0 },
      chunks: [{ x: 0, z: 0 }, { x: 1, z: 0 }, { x: 0, z: 1 }, { x: 1, z: 1 }],
    });
  });
});
