import { describe, expect, it } from 'vitest';
import type { ChunkSelection } from './chunkSelection';
import { testJob } from '../testing/fakePregenNative';
import { assertJobFitsBridge, jobRequestBytesBound } from './jobRequestSize';
import { buildRuntimeJob } from './runtimeJob';

const bytes = (value: unknown) => new TextEncoder().encode(JSON.stringify(value)).length;

describe('the size of a job\'s request, told before its list is built', () => {
  it.each<[string, ChunkSelection]>([
    ['a rectangle across zero', { kind: 'rectangle', from: { x: -120, z: -7 }, to: { x: 35, z: 1040 } }],
    ['a circle far out', { kind: 'circle', center: { x: -1_874_000, z: 999_990 }, radiusChunks: 40 }],
    ['one chunk', { kind: 'square', center: { x: 0, z: 0 }, radiusChunks: 0 }],
  ])('is never below the staging request of %s', (_name, selection) => {
    const job = testJob('job-1', 'queued', { selection });
    const staged = bytes({ profileId: job.profileId, job: buildRuntimeJob(job) });
    const bound = jobRequestBytesBound(job, []);
    expect(bound).toBeGreaterThanOrEqual(staged);
    // Close enough to refuse only what is really too large.
    expect(bound).toBeLessThan(staged * 1.25);
  });

  it('covers the reset request with long override ids too', () => {
    const job = testJob('job-1', 'queued', { operation: 'reset', selection: { kind: 'square', center: { x: 0, z: 0 }, radiusChunks: 0 } });
    const overrides = Array.from({ length: 200 }, (_, i) => `protection-zone-${i}`);
    const reset = bytes({ profileId: 'world-1', dimensionId: job.dimensionId, operationId: 'reset-job-1', chunks: [{ x: 0, z: 0 }], protectionOverrideIds: overrides });
    expect(jobRequestBytesBound(job, overrides)).toBeGreaterThanOrEqual(reset);
  });

  it('lets a 1,000,000-chunk job of about 19 MB through and refuses one over the limit', () => {
    const million = testJob('job-1', 'queued', { selection: { kind: 'rectangle', from: { x: 0, z: 0 }, to: { x: 999, z: 999 } } });
    expect(jobRequestBytesBound(million, []) / 1e6).toBeCloseTo(19, -1);
    expect(() => assertJobFitsBridge(million, [])).not.toThrow();
    expect(() => assertJobFitsBridge(million, [], 10 * 1024 * 1024)).toThrow(
      'job-1 is too large to hand to the program in one request: its 1,000,000 chunks need up to 17 MB, the limit is 10 MB. Split the area into smaller jobs.',
    );
  });
});
