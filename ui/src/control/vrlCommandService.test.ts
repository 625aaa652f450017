import { describe, expect, it } from 'vitest';
import { createVrlCommandService, explainVrlEvidence, type VrlCommandServiceOptions } from './vrlCommandService';

const envelope = { schema: 'veyra.vrl.cli-response.v1', sessionId: 'page-session' };

function service(handlers: Partial<VrlCommandServiceOptions> = {}) {
  return createVrlCommandService({ sessionId: 'page-session', inspectProfile: () => ({ profile: 'p' }), ...handlers });
}

describe('the command service', () => {
  it('answers the served commands with their handlers and every other command as unsupported', async () => {
    const s = service({
      getTuning: (control) => ({ control }),
      scanRegion: (region) => ({ grid: region.gridSize }),
      explainAutoTune: () => 'explained',
    });
    const region = { minX: 0, minZ: 0, maxX: 16, maxZ: 16, gridSize: 4, topN: 3, seaLevel: 63, levelMaxY: 320 };
    expect(await s.execute({ command: 'profile.inspect', requestId: 'a' })).toEqual({
      ...envelope, requestId: 'a', stateRevision: 0, ok: true, result: { profile: 'p' },
    });
    expect(await s.execute({ command: 'tuning.get', requestId: 'b', control: 'x#/y' })).toMatchObject({ ok: true, result: { control: 'x#/y' } });
    expect(await s.execute({ command: 'analytics.region', requestId: 'c', region })).toMatchObject({ ok: true, result: { grid: 4 } });
    expect(await s.execute({ command: 'autotune.explain', requestId: 'd' })).toMatchObject({ ok: true, result: 'explained' });
    for (const command of ['viewport.get', 'autotune.run', 'learning.status']) {
      expect(await s.execute({ command, requestId: 'e' })).toEqual({
        ...envelope, requestId: 'e', stateRevision: 0, ok: false,
        error: { code: 'COMMAND_UNSUPPORTED', message: `Unsupported VRL command: ${command}` },
      });
    }
  });

  it('raises the revision after each successful tuning.set and refuses any other revision first', async () => {
    const calls: unknown[] = [];
    const s = service({ setTuning: (mutation) => (calls.push(mutation), { applied: mutation.value }) });
    const set = (requestId: string, stateRevision: number) =>
      s.execute({ command: 'tuning.set', requestId, stateRevision, mutation: { control: 'r#/v', value: 0.5 } });
    expect(await set('1', 0)).toMatchObject({ ok: true, stateRevision: 1, result: { applied: 0.5 } });
    expect(await set('2', 0)).toMatchObject({
      ok: false, stateRevision: 1, error: { code: 'STATE_REVISION_CONFLICT', message: 'Expected state revision 1, received 0' },
    });
    expect(await set('3', -1)).toMatchObject({ error: { message: 'Expected state revision 1, received -1' } });
    expect(await set('4', 1)).toMatchObject({ ok: true, stateRevision: 2 });
    expect(calls).toHaveLength(2);
  });

  it('turns a throw or a missing handler into COMMAND_FAILED and keeps the revision', async () => {
    const s = service({
      setTuning: () => {
        throw new Error('Control must use resourceId#jsonPointer.');
      },
      getTuning: () => Promise.reject('plain text'),
    });
    const cases: [Parameters<typeof s.execute>[0], string][] = [
      [{ command: 'tuning.set', requestId: 'a', stateRevision: 0, mutation: { control: '', value: 1 } }, 'Control must use resourceId#jsonPointer.'],
      [{ command: 'tuning.get', requestId: 'b' }, 'plain text'],
      [{ command: 'analytics.region', requestId: 'c', region: { minX: 0, minZ: 0, maxX: 0, maxZ: 0, gridSize: 0, topN: 0, seaLevel: 0, levelMaxY: 320 } }, 'analytics.region handler is unavailable'],
      [{ command: 'autotune.explain', requestId: 'd' }, 'autotune.explain handler is unavailable'],
    ];
    for (const [request, message] of cases) {
      expect(await s.execute(request)).toMatchObject({ ok: false, stateRevision: 0, error: { code: 'COMMAND_FAILED', message } });
    }
    const bare = service();
    expect(await bare.execute({ command: 'tuning.get', requestId: 'e' })).toMatchObject({ error: { message: 'tuning.get handler is unavailable' } });
    expect(await bare.execute({ command: 'tuning.set', requestId: 'f', stateRevision: 0, mutation: { control: 'r#/v', value: 1 } })).toMatchObject({
      error: { code: 'COMMAND_FAILED', message: 'tuning.set handler is unavailable' },
    });
  });

  it('runs commands one at a time, so a second tuning.set sees the revision the first raised', async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const order: string[] = [];
    const s = service({
      setTuning: async (mutation) => {
        order.push(`start ${mutation.value}`);
        if (mutation.value === 1) await held;
        order.push(`end ${mutation.value}`);
        return mutation.value;
      },
    });
    const first = s.execute({ command: 'tuning.set', requestId: 'a', stateRevision: 0, mutation: { control: 'r#/v', value: 1 } });
    const second = s.execute({ command: 'tuning.set', requestId: 'b', stateRevision: 0, mutation: { control: 'r#/v', value: 2 } });
    await Promise.resolve();
    release();
    expect(await first).toMatchObject({ ok: true, stateRevision: 1 });
    expect(await second).toMatchObject({ ok: false, error: { code: 'STATE_REVISION_CONFLICT' } });
    expect(order).toEqual(['start 1', 'end 1']);
  });
});

describe('explainVrlEvidence', () => {
  it.each([
    ['the first candidate', 'autotune', { candidates: [{ score: 0.75, overrides: [1, 2] }], best: { score: 9 } }, 'Best score 0.75 with 2 overrides.'],
    ['best when the first is no object', 'autotune', { candidates: [7], best: { score: 3, overrides: 'x' } }, 'Best score 3 with 0 overrides.'],
    ['the status without a candidate', 'autotune', { candidates: 'none' }, 'autotune job is done.'],
    ['the status of a discovery job', 'discovery', { candidates: [{ score: 1, overrides: [] }] }, 'discovery job is done.'],
    ['headless for no kind', null, null, 'headless job is done.'],
  ] as const)('summarises %s', (_what, kind, result, summary) => {
    expect(explainVrlEvidence(kind, 'done', result)).toEqual({ jobKind: kind, status: 'done', summary, result });
  });
});
