import { describe, expect, it } from 'vitest';
import {
  applyTuningPresetToPreviewStack,
  buildTuningExportBundle,
  buildTuningPresetPackFromChanges,
  normalizeTuningPresetPack,
  parseTuningPresetPack,
  type TuningPresetPack,
} from './tuningPresets';
import { collectTuningPayloadChanges, type TuningAppliedChange } from './tuningEdits';
import { tuningTestStack } from '../testing/testStacks';

const NOW = () => '2026-01-01T00:00:00.000Z';
const change = (over: Partial<TuningAppliedChange> = {}): TuningAppliedChange => ({
  kind: 'density_function',
  resourceId: 'oceania:ocean_trench',
  resourceKey: 'density_function:oceania:ocean_trench',
  jsonPointer: '/argument1',
  value: 3,
  previousValue: 2,
  ...over,
});

describe('buildTuningPresetPackFromChanges', () => {
  it.each([
    ['', '', 'local:untitled', 'Untitled Preset', 'Local'],
    ['My Cool/Preset!', 'Team A', 'team-a:my-cool-preset-', 'My Cool/Preset!', 'Team A'],
    ['a  --  b', 'G', 'g:a-b', 'a  --  b', 'G'],
  ])('name %j in group %j gives id %s', (name, group, id, presetName, presetGroup) => {
    const pack = buildTuningPresetPackFromChanges(name, group, 'fp', [change()], NOW);
    expect(pack.presets[0]).toMatchObject({ id, name: presetName, group: presetGroup });
    expect(pack.groups).toEqual([presetGroup]);
    expect(pack.presets[0]!.overrides).toEqual([{ kind: 'density_function', resource: 'oceania:ocean_trench', pointer: '/argument1', value: 3 }]);
    expect(Object.keys(pack)).toEqual(['schema', 'version', 'generatedAt', 'sourceStackFingerprint', 'groups', 'presets']);
  });
});

describe('normalizeTuningPresetPack', () => {
  it('reads the older schema, fills defaults and drops overrides it cannot apply', () => {
    const pack = normalizeTuningPresetPack(
      {
        schema: 'veyra-relief-lab.presets.v1',
        groups: ['A', ' ', 3],
        presets: [
          {
            overrides: [
              { kind: 'noise', resource: 'minecraft:erosion', pointer: '/firstOctave', value: -8 },
              { kind: 'noise', resource: 'minecraft:erosion', pointer: '/firstOctave', value: '-8' },
              { kind: 'biome_source', resource: 'biome_source:preview', pointer: '/x', value: 1 },
              { kind: 'noise', resource: 'minecraft:erosion', pointer: '/firstOctave', value: Number.NaN },
            ],
          },
          { id: 'b', name: 'B', group: 'G', description: 'd' },
        ],
      },
      NOW,
    );
    expect(pack).toMatchObject({ schema: 'veyra-relief-lab-next.presets.v1', sourceSchema: 'veyra-relief-lab.presets.v1', version: 1, generatedAt: NOW(), sourceStackFingerprint: '', groups: ['A'] });
    expect(pack.presets[0]).toEqual({
      id: 'preset-1',
      name: 'Preset 1',
      group: 'Imported',
      overrides: [{ kind: 'noise', resource: 'minecraft:erosion', pointer: '/firstOctave', value: -8 }],
    });
    expect(pack.presets[1]).toEqual({ id: 'b', name: 'B', group: 'G', description: 'd', overrides: [] });
  });

  it.each([[null], [[]], [{ schema: 'other', presets: [] }], [{ schema: 'veyra-relief-lab-next.presets.v1' }]])('refuses %j', (value) => {
    expect(() => normalizeTuningPresetPack(value)).toThrow('Unsupported tuning preset pack schema.');
  });

  it("passes the JSON reader's message through", () => {
    let reader = '';
    try {
      JSON.parse('{oops');
    } catch (error) {
      reader = (error as Error).message;
    }
    expect(() => parseTuningPresetPack('{oops')).toThrow(reader);
  });
});

describe('applyTuningPresetToPreviewStack', () => {
  const pack: TuningPresetPack = {
    schema: 'veyra-relief-lab-next.presets.v1',
    generatedAt: NOW(),
    sourceStackFingerprint: '',
    presets: [
      {
        id: 'a',
        name: 'A',
        group: 'G',
        overrides: [
          { kind: 'density_function', resource: 'oceania:ocean_trench', pointer: '/argument1', value: 5 },
          { kind: 'noise', resource: 'minecraft:erosion', pointer: '/firstOctave', value: -7 },
        ],
      },
      {
        id: 'b',
        name: 'B',
        group: 'G',
        overrides: [
          { kind: 'density_function', resource: 'oceania:ocean_trench', pointer: '/argument2/argument', value: 0.25 },
          { kind: 'density_function', resource: 'oceania:ocean_trench', pointer: '/not/there', value: 1 },
        ],
      },
    ],
  };

  it('applies what it can and lists the rest as skipped', () => {
    const baseline = tuningTestStack();
    const result = applyTuningPresetToPreviewStack(baseline, baseline, pack, 'b');
    expect(result.appliedOverrides.map((o) => o.pointer)).toEqual(['/argument2/argument']);
    expect(result.skippedOverrides.map((o) => o.pointer)).toEqual(['/not/there']);
    expect(result.changes.map((c) => [c.jsonPointer, c.value])).toEqual([['/argument2/argument', 0.25]]);
  });

  it("leaves none of preset A's values after preset B", () => {
    const baseline = tuningTestStack();
    const afterA = applyTuningPresetToPreviewStack(baseline, baseline, pack, 'a').payload;
    expect(collectTuningPayloadChanges(baseline, afterA)).toHaveLength(2);
    const afterB = applyTuningPresetToPreviewStack(baseline, afterA, pack, 'b').payload;
    expect(collectTuningPayloadChanges(baseline, afterB).map((c) => c.jsonPointer)).toEqual(['/argument2/argument']);
    expect(applyTuningPresetToPreviewStack(baseline, afterA, pack).changes).toEqual([]);
  });
});

describe('buildTuningExportBundle', () => {
  it('lists the changes and one file per changed function or noise', () => {
    const stack = tuningTestStack();
    const changes = [
      change(),
      change({ jsonPointer: '/argument2/argument' }),
      change({ kind: 'noise', resourceId: 'minecraft:erosion', resourceKey: 'noise:minecraft:erosion', jsonPointer: '/firstOctave' }),
      change({ kind: 'biome_source', resourceId: 'biome_source:preview', resourceKey: 'biome_source:biome_source:preview' }),
    ];
    const bundle = buildTuningExportBundle(stack, changes, NOW);
    expect(Object.keys(bundle)).toEqual(['schema', 'generatedAt', 'sourceStackFingerprint', 'changes', 'files']);
    expect(bundle.changes).toEqual(changes);
    expect(bundle.files.map((f) => f.path)).toEqual([
      'data/oceania/worldgen/density_function/ocean_trench.json',
      'data/minecraft/worldgen/noise/erosion.json',
    ]);
    expect(bundle.files[1]!.data).toEqual(stack.noises['minecraft:erosion']);
  });
});
