import { describe, expect, it } from 'vitest';
import {
  applyLoadedTuningResourceToPreviewStack,
  applyTuningNumber,
  buildTuningPayloadFromChanges,
  collectTuningPayloadChanges,
  filterTuningChangesForSelection,
  loadTuningResource,
  loadTuningResourceWithBaseline,
  resetTuningGroupInPreviewStack,
  resetTuningResourceInPreviewStack,
  resetTuningSetting,
} from './tuningEdits';
import { tuningTestStack } from '../testing/testStacks';
import { derivationFromRoot } from '../bridge/stackDerivation';
import { describeTuningFailure, sliderDraftNumber } from './tuningRuntime';
import { prettifyTuningSettingKey } from './tuningLabels';

const TRENCH = 'density_function:oceania:ocean_trench';

function edited(values: Record<string, number | string>, key = TRENCH) {
  const baseline = tuningTestStack();
  let loaded = loadTuningResource(baseline, key)!;
  for (const [setting, value] of Object.entries(values)) loaded = applyTuningNumber(loaded, setting, value);
  return { baseline, loaded, working: applyLoadedTuningResourceToPreviewStack(baseline, loaded).payload };
}

describe('numeric edits', () => {
  it.each([
    ['7', 7],
    ['', 0],
    ['   ', 0],
    [1.5, 1.5],
  ])('writes %j as %d', (value, number) => {
    const { loaded } = edited({ argument1: value });
    expect(loaded.settings.find((s) => s.key === 'argument1')!.value).toBe(number);
    expect(loaded.changedSettingKeys).toEqual(['argument1']);
  });

  it.each(['abc', 'NaN', Number.POSITIVE_INFINITY, '1e999'])('changes nothing for %j', (value) => {
    const baseline = tuningTestStack();
    const loaded = loadTuningResource(baseline, TRENCH)!;
    expect(applyTuningNumber(loaded, 'argument1', value)).toBe(loaded);
    expect(applyTuningNumber(loaded, 'no/such', 3)).toBe(loaded);
  });

  it('resets one setting to the baseline number and never changes its inputs', () => {
    const before = JSON.stringify(tuningTestStack());
    const { baseline, loaded } = edited({ argument1: 4, 'argument2/argument': 1 });
    expect(JSON.stringify(baseline)).toBe(before);
    const reset = resetTuningSetting(loaded, 'argument1');
    expect(reset.changedSettingKeys).toEqual(['argument2/argument']);
    expect(loaded.changedSettingKeys).toEqual(['argument1', 'argument2/argument']);
  });

  it('widens the range of a value typed outside it', () => {
    const { loaded } = edited({ argument1: 500 });
    expect(loaded.settings.find((s) => s.key === 'argument1')).toMatchObject({ value: 500, max: 500 });
  });
});

describe('changes and applied stacks', () => {
  it('collects each changed setting with its previous value and stamps a tuning fingerprint', () => {
    const { baseline, working } = edited({ argument1: 4, 'argument2/argument': 1 });
    const changes = collectTuningPayloadChanges(baseline, working);
    expect(changes).toEqual([
      { kind: 'density_function', resourceId: 'oceania:ocean_trench', resourceKey: TRENCH, jsonPointer: '/argument1', value: 4, previousValue: 2 },
      { kind: 'density_function', resourceId: 'oceania:ocean_trench', resourceKey: TRENCH, jsonPointer: '/argument2/argument', value: 1, previousValue: -0.5 },
    ]);
    expect(working.sourceStackFingerprint).toMatch(/^profile:.*:tuning:[0-9a-z]{7}$/);
  });

  it('drops both changes of a suspended resource and every change of a switched-off kind', () => {
    const { baseline, working } = edited({ argument1: 4, 'argument2/argument': 1 });
    const changes = collectTuningPayloadChanges(baseline, working);
    expect(filterTuningChangesForSelection(changes, { suspendedResourceKeys: [TRENCH] })).toEqual([]);
    expect(filterTuningChangesForSelection(changes, { enabledKinds: { density_function: false } })).toEqual([]);
    expect(filterTuningChangesForSelection(changes, { enabledKinds: { noise: false } })).toHaveLength(2);
    const applied = buildTuningPayloadFromChanges(baseline, working, []);
    expect(applied.densityFunctions).toEqual(baseline.densityFunctions);
  });

  it('records the applied stack as the baseline with the numbers of its changed resources', () => {
    const { baseline, working } = edited({ argument1: 4, 'argument2/argument': 1 });
    const changes = collectTuningPayloadChanges(baseline, working);
    const applied = buildTuningPayloadFromChanges(baseline, working, changes.slice(0, 1));
    expect(derivationFromRoot(applied)).toEqual({
      root: baseline,
      changes: [
        { change: { kind: 'density_function', resource: 'oceania:ocean_trench', pointer: '/argument1', value: 4 }, rootValue: 2 },
        { change: { kind: 'density_function', resource: 'oceania:ocean_trench', pointer: '/argument2/argument', value: 1 }, rootValue: -0.5 },
      ],
    });
    expect(applied.noises).toBe(baseline.noises);
  });

  it('gives the same fingerprint to the same values reached twice', () => {
    const once = edited({ argument1: 4 }).working;
    const again = edited({ argument1: 9 });
    const back = applyTuningNumber(loadTuningResourceWithBaseline(again.working, again.baseline, TRENCH)!, 'argument1', 4);
    const twice = applyLoadedTuningResourceToPreviewStack(again.working, back).payload;
    expect(twice.sourceStackFingerprint).toBe(once.sourceStackFingerprint);
  });

  it('resets a resource and a group to the baseline, and names a missing resource', () => {
    const { baseline, working } = edited({ argument1: 4 });
    expect(resetTuningResourceInPreviewStack(baseline, working, TRENCH).changes).toEqual([]);
    expect(resetTuningGroupInPreviewStack(baseline, working, 'oceania').changes).toEqual([]);
    expect(resetTuningGroupInPreviewStack(baseline, working, 'minecraft').changes).toHaveLength(1);
    expect(() => resetTuningResourceInPreviewStack(baseline, working, 'noise:x:y')).toThrow('Tuning resource missing from preview stack: noise:x:y');
  });
});

describe('runtime helpers', () => {
  it.each([
    [new Error('boom'), { message: 'boom' }],
    [Object.assign(new Error(''), { name: 'TypeError' }), { message: 'TypeError' }],
    [{ message: '  native  ', code: 'E1' }, { message: 'native', code: 'E1' }],
    [{ other: 1 }, { message: '{"other":1}' }],
    ['text', { message: 'text' }],
    [undefined, { message: 'Unknown tuning failure' }],
  ])('describes %j', (error, expected) => {
    expect(describeTuningFailure(error, { phase: 'apply' })).toEqual({ phase: 'apply', ...expected });
  });

  it.each([
    [undefined, 3, 3],
    ['2.5', 3, 2.5],
    ['x', 3, 3],
  ])('slider text %j over %d shows %d', (text, committed, shown) => {
    expect(sliderDraftNumber(text, committed)).toBe(shown);
  });

  it.each([
    ['argument.argument2.xz_scale.value', 'xz_scale'],
    ['spline.points.[0].location', 'spline.points.[0].location'],
    ['argument.input', 'value (depth 2)'],
    ['value', 'value'],
  ])('prettifies %s as %s', (raw, label) => {
    expect(prettifyTuningSettingKey(raw)).toBe(label);
  });
});
