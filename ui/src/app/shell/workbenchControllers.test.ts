import { describe, expect, it } from 'vitest';
import { computed, reactive, shallowRef } from 'vue';
import type { TargetMixTuneCandidate, TargetMixTuneReport } from '../../autotune/targetMixReport';
import { defaultVrlSettings } from '../../settings/vrlSettings';
import type { SourceProfileState } from '../../sources/sourceProfileState';
import { tuningTestStack } from '../../testing/testStacks';
import { createInitialApplicationState, type VeyraApplicationState } from '../startup/veyraApplicationApi';
import { liveStateFromSettings } from './vrlSettingsCompose';
import { createWorkbenchControllers } from './workbenchControllers';

const TRENCH = 'density_function:oceania:ocean_trench';

function controllers() {
  const restored = { status: 'restored', snapshot: { sourcePath: '/p' } } as unknown as SourceProfileState;
  const app = shallowRef<VeyraApplicationState>({ ...createInitialApplicationState(1000), sourceProfile: restored });
  const live = reactive(liveStateFromSettings(defaultVrlSettings()));
  const workbenches = createWorkbenchControllers({
    app,
    live,
    revision: computed(() => 'revision'),
    now: () => 2000,
    loadProfileStack: async () => tuningTestStack(),
    raiseGeneration: () => {},
    applyMapTarget: () => {},
    openWorkspace: () => {},
  });
  return { app, ...workbenches };
}

/** A tuner run's best candidate moving the trench's first argument, applied and set as the base. */
async function withAppliedCandidate() {
  const c = controllers();
  await c.tuning.load();
  const candidate: TargetMixTuneCandidate = {
    rank: 1,
    overrides: [{ kind: 'density_function', resource: 'oceania:ocean_trench', pointer: '/argument1', value: 4 }],
    score: 0.8,
    biomeShiftL1: 0,
    achievedMix: {},
    explanations: [],
    dangerSignals: [],
    rejected: false,
  };
  const mix = c.autotune.targetMix;
  mix.state.runBase = c.tuning.state.baseline;
  mix.state.report = { candidates: [candidate], goals: [] } as unknown as TargetMixTuneReport;
  mix.state.expandedRank = 1;
  await mix.applyCandidate(candidate);
  mix.setBase(candidate);
  expect(c.tuning.state.lastApplyResult!.changes).toHaveLength(1);
  expect(mix.state).toMatchObject({ appliedOverrides: candidate.overrides, baseOverrides: candidate.overrides });
  return c;
}

describe('a complete reset of the Tuning workspace', () => {
  it.each([
    ['the changed resource is reset', (c: ReturnType<typeof controllers>) => c.tuning.resetResource(), 'Tuning resource reset; live preview restored to baseline.'],
    ['the value is typed back to the baseline', (c: ReturnType<typeof controllers>) => c.tuning.editValue('argument1', 2), 'Tuning value reset; live preview restored to baseline.'],
  ])('after an applied AutoTune candidate, when %s, clears what AutoTune applied and stacked on', async (_how, reset, message) => {
    const c = await withAppliedCandidate();
    c.tuning.selectResource(TRENCH);
    reset(c);
    expect(c.tuning.state.message).toBe(message);
    expect(c.tuning.state.lastApplyResult!.changes).toEqual([]);
    expect(c.app.value.session.sourceStackFingerprint).toBe(c.tuning.state.baseline!.sourceStackFingerprint);
    expect(c.autotune.targetMix.state).toMatchObject({
      appliedOverrides: [],
      baseOverrides: [],
      baseLabel: '',
      runBase: undefined,
      report: undefined,
      expandedRank: undefined,
    });
  });
});
