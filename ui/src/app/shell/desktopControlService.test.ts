import { describe, expect, it } from 'vitest';
import type { RegionMetricsRequest } from '../../bridge/nativeRenderClient';
import type { SourceProfileState } from '../../sources/sourceProfileState';
import { tuningTestStack } from '../../testing/testStacks';
import { createTuningWorkbench, createTuningWorkbenchState } from '../../tuning/tuningWorkbench';
import { createDesktopControlService } from './desktopControlService';

const ARGUMENT1 = 'oceania:ocean_trench#/argument1';

function desktop(
  options: { profile?: boolean; scan?: (request: RegionMetricsRequest) => Promise<never>; last?: { status: string; report: unknown } } = {},
) {
  let generation = 0;
  const scans: RegionMetricsRequest[] = [];
  const tuning = createTuningWorkbench(
    {
      profileSourcePath: () => (options.profile === false ? undefined : '/p'),
      loadProfileStack: async () => tuningTestStack(),
      autoApply: () => false,
      showOnMap: () => {
        generation += 1;
      },
      downloadJson: () => {},
      applyCompleteResetState: () => {},
    },
    createTuningWorkbenchState(),
  );
  const profile = { snapshot: { sourcePath: '/p' }, nativeSummary: { name: 'summary' } } as unknown as SourceProfileState;
  const service = createDesktopControlService({
    sessionId: 'render-session',
    sourceProfile: () => profile,
    renderRevision: () => `rev-${generation}`,
    tuning,
    scanRegionMetrics: options.scan ?? (async (request) => (scans.push(request), { report: true } as never)),
    lastTargetMixReport: () => options.last,
  });
  let id = 0;
  const run = (command: string, extra: Record<string, unknown> = {}) =>
    service.execute({ command, requestId: `r${++id}`, ...extra } as Parameters<typeof service.execute>[0]);
  return { run, tuning, scans };
}

describe('the desktop command service', () => {
  it('inspects the profile with the map revision', async () => {
    const { run } = desktop();
    expect(await run('profile.inspect')).toMatchObject({
      ok: true,
      result: { snapshot: { sourcePath: '/p' }, nativeSummary: { name: 'summary' }, renderRevision: 'rev-0' },
    });
  });

  it('reads the Tuning workspace: every change, one control, or the control it cannot find', async () => {
    const { run, tuning } = desktop();
    expect(await run('tuning.get')).toMatchObject({
      ok: true,
      result: { selectedResource: tuning.state.selectedKey, changes: [], previewRevision: 'rev-0' },
    });
    expect(tuning.state.selectedKey).not.toBe('');
    expect(await run('tuning.get', { control: ARGUMENT1 })).toMatchObject({
      ok: true,
      result: { control: ARGUMENT1, value: 2, resourceKind: 'density_function', previewRevision: 'rev-0' },
    });
    for (const control of ['#/argument1', 'oceania:ocean_trench#/argument9', 'oceania:ocean_trench']) {
      expect(await run('tuning.get', { control })).toMatchObject({
        ok: false,
        error: { code: 'COMMAND_FAILED', message: `Control ${control} was not found.` },
      });
    }
  });

  it('applies a tuning.set at once with Auto Apply off, and a text value as its number', async () => {
    const { run, tuning } = desktop();
    const set = (stateRevision: number, value: unknown) => run('tuning.set', { stateRevision, mutation: { control: ARGUMENT1, value } });
    expect(await set(0, 3)).toMatchObject({ ok: true, stateRevision: 1, result: { control: ARGUMENT1, value: 3, previewRevision: 'rev-1' } });
    expect(tuning.state.selectedKey).toBe('density_function:oceania:ocean_trench');
    expect(tuning.state.lastApplyResult?.changes).toMatchObject([{ jsonPointer: '/argument1', value: 3, previousValue: 2 }]);
    expect(await set(0, 4)).toMatchObject({ ok: false, error: { code: 'STATE_REVISION_CONFLICT', message: 'Expected state revision 1, received 0' } });
    expect(await set(1, '0.5')).toMatchObject({ ok: true, stateRevision: 2, result: { value: '0.5' } });
    expect(await run('tuning.get', { control: ARGUMENT1 })).toMatchObject({ result: { value: 0.5 } });
    expect(await set(2, 'deep')).toMatchObject({ ok: true, stateRevision: 3 });
    expect(await run('tuning.get', { control: ARGUMENT1 })).toMatchObject({ result: { value: 0.5 } });
  });

  it('refuses a control it cannot place, naming what is missing', async () => {
    const { run } = desktop();
    const cases: [string, string][] = [
      ['noHash', 'Control must use resourceId#jsonPointer.'],
      ['#/argument1', 'Control must use resourceId#jsonPointer.'],
      ['oceania:missing#/argument1', 'Control resource oceania:missing was not found.'],
      ['oceania:ocean_trench#/argument9', 'Control pointer /argument9 was not found in oceania:ocean_trench.'],
    ];
    for (const [control, message] of cases) {
      expect(await run('tuning.set', { stateRevision: 0, mutation: { control, value: 1 } })).toMatchObject({
        ok: false,
        stateRevision: 0,
        error: { code: 'COMMAND_FAILED', message },
      });
    }
  });

  it('without a profile reads no changes and refuses to set', async () => {
    const { run } = desktop({ profile: false });
    expect(await run('tuning.get', { control: ARGUMENT1 })).toMatchObject({ ok: true, result: { selectedResource: null, changes: [] } });
    expect(await run('tuning.set', { stateRevision: 0, mutation: { control: ARGUMENT1, value: 1 } })).toMatchObject({
      error: { message: 'Tuning profile is not loaded.' },
    });
  });

  it('explains the last target-mix report, or an idle job before any', async () => {
    expect(await desktop().run('autotune.explain')).toMatchObject({
      ok: true,
      result: { jobKind: 'autotune', status: 'idle', summary: 'autotune job is idle.', result: null },
    });
    const report = { candidates: [{ score: 0.42, overrides: [{}, {}, {}] }] };
    const tuned = desktop({ last: { status: 'completed', report } });
    expect(await tuned.run('autotune.explain')).toMatchObject({
      result: { status: 'completed', summary: 'Best score 0.42 with 3 overrides.', result: report },
    });
  });

  it('scans a region of the map revision in blocks, and a native refusal fails the command', async () => {
    const { run, scans } = desktop();
    const region = { minX: -32, minZ: -16, maxX: 32, maxZ: 48, gridSize: 8, topN: 3, seaLevel: 63, levelMaxY: 256 };
    expect(await run('analytics.region', { region })).toMatchObject({ ok: true, result: { report: true } });
    expect(scans).toEqual([
      {
        revision: 'rev-0', minBlockX: -32, minBlockZ: -16, maxBlockX: 32, maxBlockZ: 48,
        gridSize: 8, topN: 3, seaLevel: 63, levelMinY: -64, levelMaxY: 256,
      },
    ]);
    const refusing = desktop({ scan: () => Promise.reject(new Error('gridSize must be between 1 and 1024')) });
    expect(await refusing.run('analytics.region', { region: { ...region, gridSize: 0 } })).toMatchObject({
      ok: false,
      error: { code: 'COMMAND_FAILED', message: 'gridSize must be between 1 and 1024' },
    });
  });
});
