import { describe, expect, it } from 'vitest';
import { reactive } from 'vue';
import { createInitialRenderSession } from '../../render/renderSession';
import type { UploadSourceProfileState } from '../../render/previewStackUpload';
import { createCompareController } from './compareController';

const VANILLA: UploadSourceProfileState = {
  status: 'vanilla',
  snapshot: { seed: '0', dimension: 'minecraft:overworld', mapViewMode: 'surface', yLevel: 320, selectedPreviewSourceKeys: [] },
};
const PROFILE: UploadSourceProfileState = {
  status: 'restored',
  snapshot: { ...VANILLA.snapshot, sourcePath: '/packs/profile', selectedPreviewSourceKeys: ['datapack_zip:a.zip', 'datapack_zip:b.zip'] },
};

function controller(profile: UploadSourceProfileState, load: () => Promise<unknown>) {
  const world = reactive({ profile, revision: 'vrl-x:1', detail: 'auto' });
  const loads: unknown[] = [];
  const compare = createCompareController({
    session: () => createInitialRenderSession(1),
    sourceProfile: () => world.profile as UploadSourceProfileState,
    revision: () => world.revision,
    renderDetail: () => world.detail,
    previewHeightLimit: () => 320,
    loadProfileStack: async (input) => {
      loads.push(input);
      return (await load()) as never;
    },
  });
  return { compare, world, loads };
}

describe('compare controller', () => {
  it('a vanilla map cannot capture on the spot; a capture keeps metadata only', async () => {
    const { compare, loads } = controller(VANILLA, async () => ({}));
    expect(compare.switchState.value).toEqual({ enabled: false, title: 'Capture baseline first' });
    await compare.capture();
    expect(loads).toEqual([]);
    expect(compare.baselineStack.value).toBeNull();
    expect(compare.message.value).toBe('Baseline metadata captured; no source profile stack available for isolated render.');
    // The baseline half says why it has no picture.
    expect(compare.missingStackReason.value).toBe(compare.message.value);
    expect(compare.state.value.enabled).toBe(true);
    expect(compare.overlay.value).toMatchObject({ active: true, tone: 'clean', label: 'Mirror Compare' });
    expect(compare.switchState.value.title).toBe('Toggle baseline-vs-current compare overlay');
    compare.reset();
    expect(compare.missingStackReason.value).toBeUndefined();
  });

  it('enabling on a profile without a baseline captures its stack first', async () => {
    const stack = { sourceStackFingerprint: 'profile:baseline', densityFunctions: { a: 1 } };
    const { compare, world, loads } = controller(PROFILE, async () => stack);
    expect(compare.switchState.value).toEqual({ enabled: true, title: 'Enable compare (captures the default baseline automatically)' });
    await compare.setEnabled(true);
    expect(loads).toHaveLength(1);
    expect(compare.baselineStack.value).toEqual(stack);
    expect(compare.baselineStack.value).not.toBe(stack);
    expect(compare.message.value).toBe('Baseline captured with isolated preview stack.');
    expect(compare.missingStackReason.value).toBeUndefined();
    expect(compare.overlay.value).toMatchObject({ baselineIsolated: true, baselineSourceStackFingerprint: 'profile:baseline' });

    // A source switched off and the render detail changed afterwards.
    world.profile = { ...PROFILE, snapshot: { ...PROFILE.snapshot, selectedPreviewSourceKeys: ['datapack_zip:b.zip'] } };
    world.revision = 'vrl-x:2';
    world.detail = 'high';
    expect(compare.delta.value.changedFields).toEqual(['source selection', 'render detail']);
    expect(compare.overlay.value!.tone).toBe('source');

    compare.reset();
    expect(compare.baselineStack.value).toBeNull();
    expect(compare.overlay.value).toBeUndefined();
    expect(compare.message.value).toBe('Compare baseline cleared.');
  });

  it.each([
    [new Error('profile gone'), 'Baseline metadata captured; stack capture failed: profile gone'],
    [{}, 'Baseline metadata captured; stack capture failed.'],
  ])('a failed stack capture keeps the metadata baseline (%j)', async (error, message) => {
    const { compare } = controller(PROFILE, async () => {
      throw error;
    });
    await compare.capture();
    expect(compare.message.value).toBe(message);
    expect(compare.missingStackReason.value).toBe(message);
    expect(compare.baselineStack.value).toBeNull();
    expect(compare.hasBaseline.value).toBe(true);
  });
});
