import { describe, expect, it } from 'vitest';
import { testJob } from '../testing/fakePregenNative';
import { currentTelemetry, gracefulStopWorld, liveServerView, runnerCardView } from './serverView';
import { formatHeartbeat, liveTelemetryView } from './telemetryView';
import type { WorldServer, WorldServerState } from './worldServer';

const NOW = new Date(2024, 4, 17, 15, 30, 0).getTime();
const BEAT = new Date(2024, 4, 17, 15, 29, 58).getTime();
const job = testJob('job-1', 'active');
const running = { jobId: 'job-1', state: 'running', percent: 52.6, generated: 133, total: 253, etaSeconds: 36, chunksPerSecond: 3.5, heartbeatAtEpochMillis: BEAT };
const world = (server: WorldServer, startedAt?: number): WorldServerState => ({ profileId: 'world-1', server, startedAt });
const timeOf = (ms: number) => new Intl.DateTimeFormat(undefined, { timeStyle: 'medium' }).format(new Date(ms));

describe('the heartbeat', () => {
  it.each([
    ['today: the time', { heartbeatAtEpochMillis: BEAT }, timeOf(BEAT)],
    ['another day: the date too', { heartbeatAtEpochMillis: BEAT - 86_400_000 }, new Intl.DateTimeFormat(undefined, { dateStyle: 'short', timeStyle: 'medium' }).format(new Date(BEAT - 86_400_000))],
    ['none', {}, '--'],
    ['not a number', { heartbeatAtEpochMillis: 'soon' }, '--'],
  ])('%s', (_name, telemetry, text) => {
    expect(formatHeartbeat(telemetry, NOW)).toBe(text);
    expect(liveTelemetryView(telemetry, false, NOW).heartbeat).toBe(text);
  });

  it('is never shown as raw milliseconds', () => {
    expect(liveTelemetryView(running, false, NOW).heartbeat).not.toContain(String(BEAT));
  });
});

describe("a status document as the job's telemetry", () => {
  it.each([
    ['of the job, after its server started', running, BEAT - 1000, running],
    ['of the job, its server start unknown', running, undefined, running],
    ['written before its server started', running, BEAT + 1, {}],
    ['without a heartbeat while its server is new', { jobId: 'job-1', state: 'running' }, BEAT, {}],
    ['of another job', { ...running, jobId: 'job-0', state: 'completed' }, undefined, {}],
  ])('%s', (_name, telemetry, startedAt, shown) => {
    expect(currentTelemetry(telemetry, job, startedAt)).toEqual(shown);
  });
});

describe('the Live panel', () => {
  it('a running server of this page: its progress, its controls, no notice', () => {
    const view = liveServerView(running, job, world({ kind: 'ours', pid: 17 }, BEAT - 5000), NOW);
    expect(view).toMatchObject({ phase: 'running', state: 'running', notice: '', canStop: true, canControl: true, canStart: false });
    expect(liveTelemetryView(view.telemetry, false, NOW)).toMatchObject({ percent: '52.6%', chunks: '133 / 253', eta: '36s', chunksPerSecond: '3.50' });
  });

  it('a server that stopped under its job: the last progress, no ETA, the last heartbeat, Start and Cancel', () => {
    const view = liveServerView(running, job, world({ kind: 'none' }), NOW);
    expect(view).toMatchObject({
      phase: 'stopped',
      state: 'Server stopped',
      notice: `The server stopped. Its last heartbeat was at ${timeOf(BEAT)}. Start the job to run it again, or cancel it.`,
      canStop: false,
      canControl: false,
      canStart: true,
    });
    expect(liveTelemetryView(view.telemetry, true, NOW)).toMatchObject({ chunks: '133 / 253', eta: '--', chunksPerSecond: '--' });
  });

  it('a server that stopped before it wrote anything', () => {
    expect(liveServerView({}, job, world({ kind: 'none' }), NOW).notice).toBe('The server stopped. It reported no heartbeat. Start the job to run it again, or cancel it.');
  });

  it('a new server of this page under the document of the one before: not live until it reports', () => {
    const view = liveServerView(running, job, world({ kind: 'ours', pid: 18 }, BEAT + 1000), NOW);
    expect(view).toMatchObject({ phase: 'starting', state: 'Starting', notice: 'Its server (PID 18) is starting; its progress shows once it reports.', canStop: true });
    expect(view.telemetry).toEqual({});
  });

  it('a server from before this run of the program: its progress, and how to stop it', () => {
    const view = liveServerView(running, job, world({ kind: 'outside', pid: 4711 }), NOW);
    expect(view).toMatchObject({
      phase: 'outside',
      state: 'running',
      notice:
        "Process 4711 holds the world: a server started before this run of VRL, or a game that has the world open. This page cannot stop it: type stop in that server's console (or end process 4711), or close the game.",
      canStop: false,
      canControl: false,
      canStart: false,
    });
    expect(view.telemetry).toBe(running);
  });

  it.each<[string, WorldServer, string, boolean]>([
    ['its server still up after its job', { kind: 'ours', pid: 17 }, 'Its server (PID 17) still runs and holds the world. Stop it with Graceful Stop before resetting chunks or starting another job of this world.', true],
    ['a holder the system does not name', { kind: 'outside', pid: null }, "Another program holds the world: a server started before this run of VRL, or a game that has the world open. This page cannot stop it: type stop in that server's console, or close the game.", false],
    ['nothing running', { kind: 'none' }, '', false],
    ['not asked yet', { kind: 'unknown' }, '', false],
  ])('without an active job, %s', (_name, server, notice, canStop) => {
    expect(liveServerView(running, undefined, world(server), NOW)).toMatchObject({ phase: 'idle', notice, canStop });
  });

  it("another world's server says nothing about the active job's", () => {
    const view = liveServerView(running, job, { profileId: 'world-2', server: { kind: 'none' } }, NOW);
    expect(view.phase).toBe('running');
  });
});

describe("the Queue panel's Runner card", () => {
  it.each<[string, ReturnType<typeof testJob> | undefined, WorldServer, { label: string; detail: string; canStop: boolean }]>([
    ['a server of this page after its job', undefined, { kind: 'ours', pid: 17 }, { label: 'Running', detail: 'Server PID 17 runs World 1.', canStop: true }],
    ['a server of this page under its job', job, { kind: 'ours', pid: 17 }, { label: 'Running', detail: 'Server PID 17 runs World 1.', canStop: true }],
    [
      'a server from before',
      job,
      { kind: 'outside', pid: 4711 },
      {
        label: 'Running',
        detail: "Process 4711 holds the world: a server started before this run of VRL, or a game that has the world open. This page cannot stop it: type stop in that server's console (or end process 4711), or close the game.",
        canStop: false,
      },
    ],
    ['an active job whose server is gone', job, { kind: 'none' }, { label: 'Stopped', detail: `The server of job-1 stopped. Its last heartbeat was at ${timeOf(BEAT)}. Start the job to run it again, or cancel it.`, canStop: false }],
    ['nothing', undefined, { kind: 'none' }, { label: 'Idle', detail: '', canStop: false }],
    ['an active job not asked about yet', job, { kind: 'unknown' }, { label: 'Running', detail: '', canStop: false }],
  ])('%s', (_name, active, server, card) => {
    expect(runnerCardView(active, world(server), 'World 1', running, NOW)).toEqual(card);
  });
});

describe('the world Graceful Stop goes to', () => {
  it.each([
    ['an active job: its world, whatever is known of the server', job, { profileId: 'world-2', server: { kind: 'unknown' } }, 'world-1'],
    ['no job, a server of this page: its world', undefined, { profileId: 'world-2', server: { kind: 'ours', pid: 9 } }, 'world-2'],
    ['no job, a server from before this run: none', undefined, { profileId: 'world-2', server: { kind: 'outside', pid: 9 } }, ''],
    ['no job, nothing running: none', undefined, { profileId: 'world-2', server: { kind: 'none' } }, ''],
  ] as const)('%s', (_name, activeJob, shown, profileId) => {
    expect(gracefulStopWorld(activeJob, shown)).toBe(profileId);
  });
});
