import { describe, expect, it, vi } from 'vitest';
import { startAttachedControlBridge, type AttachedControlRequestEvent } from './attachedControlBridge';
import { createVrlCommandService, type VrlCommandRequest, type VrlCommandResponse } from './vrlCommandService';

function harness(extra: { markReady?: () => Promise<unknown> } = {}) {
  let deliver: ((event: AttachedControlRequestEvent) => void) | undefined;
  const stop = vi.fn();
  const seen: VrlCommandRequest[] = [];
  const answers: [string, VrlCommandResponse][] = [];
  let answered: () => void = () => {};
  const service = createVrlCommandService({
    sessionId: 'render-session',
    inspectProfile: () => 'profile',
    getTuning: (control) => ({ control }),
    setTuning: (mutation) => mutation,
    scanRegion: (region) => region,
  });
  const started = startAttachedControlBridge({
    service: {
      execute: (request) => {
        seen.push(request);
        return service.execute(request);
      },
    },
    listen: (handler) => {
      deliver = handler;
      return stop;
    },
    respond: async (requestId, response) => {
      answers.push([requestId, response]);
      answered();
    },
    ...extra,
  });
  const send = (event: AttachedControlRequestEvent) =>
    new Promise<[string, VrlCommandResponse]>((resolve) => {
      answered = () => resolve(answers.at(-1)!);
      deliver!(event);
    });
  return { started, stop, seen, send };
}

describe('the attached-control bridge', () => {
  it('fills the defaults of each command from the event', async () => {
    const h = harness();
    await h.started;
    await h.send({ requestId: 'a', command: 'tuning.set', stateRevision: null, payload: null });
    await h.send({ requestId: 'b', command: 'tuning.get', payload: { control: 'x#/y' } });
    await h.send({ requestId: 'c', command: 'analytics.region', payload: {} });
    await h.send({ requestId: 'd', command: 'profile.inspect', payload: { ignored: true } });
    expect(h.seen[0]).toEqual({ command: 'tuning.set', requestId: 'a', stateRevision: -1, mutation: { control: '', value: Number.NaN } });
    expect(h.seen[1]).toEqual({ command: 'tuning.get', requestId: 'b', control: 'x#/y' });
    expect(h.seen[2]).toEqual({
      command: 'analytics.region', requestId: 'c',
      region: { minX: 0, minZ: 0, maxX: 0, maxZ: 0, gridSize: 0, topN: 0, seaLevel: 0, levelMaxY: 320 },
    });
    expect(h.seen[3]).toEqual({ command: 'profile.inspect', requestId: 'd' });
  });

  it('answers with the control session id of the request when it carries one', async () => {
    const h = harness();
    await h.started;
    const [id, answer] = await h.send({ sessionId: 'vrl-7-0123456789ab', requestId: 'r', command: 'profile.inspect', payload: null });
    expect(id).toBe('r');
    expect(answer).toMatchObject({ sessionId: 'vrl-7-0123456789ab', ok: true, result: 'profile' });
    const [, own] = await h.send({ sessionId: '', requestId: 's', command: 'profile.inspect', payload: null });
    expect(own.sessionId).toBe('render-session');
  });

  it('marks ready once after listening, and not at all for a replaced listen alone', async () => {
    const markReady = vi.fn(async () => null);
    const h = harness({ markReady });
    const stop = await h.started;
    expect(markReady).toHaveBeenCalledTimes(1);
    stop();
    expect(h.stop).toHaveBeenCalledTimes(1);
    // Without a ready call of its own, the default one (which needs the program) is not made.
    await expect(harness().started).resolves.toEqual(expect.any(Function));
  });

  it('stops listening and fails the start when the ready call fails', async () => {
    const h = harness({ markReady: () => Promise.reject(new Error('control session is not initialized')) });
    await expect(h.started).rejects.toThrow('control session is not initialized');
    expect(h.stop).toHaveBeenCalledTimes(1);
  });
});
