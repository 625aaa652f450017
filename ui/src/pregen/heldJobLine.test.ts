import { describe, expect, it } from 'vitest';
import { testJob } from '../testing/fakePregenNative';
import { heldJobLine, heldJobLineNow } from './heldJobLine';
import type { WorldServer } from './worldServer';

const HELD = heldJobLine('job-1', 4711);
const active = testJob('job-1', 'active');

describe('the line of a job whose world a server from before this run holds', () => {
  it('names the job and the holder', () => {
    expect(HELD).toBe(
      "job-1 stays active because its world is still held. Process 4711 holds the world: a server started before this run of VRL, or a game that has the world open. This page cannot stop it: type stop in that server's console (or end process 4711), or close the game.",
    );
  });

  it.each([
    ['still held by the same process: the same line', active, 'world-1', { kind: 'outside', pid: 4711 }, HELD],
    ['held by another process: that one named', active, 'world-1', { kind: 'outside', pid: 5000 }, heldJobLine('job-1', 5000)],
    ['nothing known of its server: unchanged', active, 'world-1', { kind: 'unknown' }, undefined],
    ["another world's server: unchanged", active, 'world-2', { kind: 'none' }, undefined],
    ['its server gone', active, 'world-1', { kind: 'none' }, 'The server that held the world of job-1 stopped. Start the job to run it again, or cancel it.'],
    ['run by a server of this page', active, 'world-1', { kind: 'ours', pid: 42 }, 'job-1 runs on the server this page started (PID 42).'],
    ['completed, its world still held', testJob('job-1', 'completed'), 'world-1', { kind: 'outside', pid: 4711 }, 'job-1 completed.'],
    ['completed, its server gone', testJob('job-1', 'completed'), 'world-1', { kind: 'none' }, 'job-1 completed.'],
    ['paused', testJob('job-1', 'paused'), 'world-1', { kind: 'outside', pid: 4711 }, 'job-1 is no longer active.'],
    ['no longer in the queue', undefined, 'world-1', { kind: 'outside', pid: 4711 }, 'job-1 is no longer active.'],
  ] as const)('%s', (_name, job, profileId, server, line) => {
    expect(heldJobLineNow('job-1', job, { profileId, server: server as WorldServer })).toBe(line);
  });
});
