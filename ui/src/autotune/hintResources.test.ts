import { describe, expect, it } from 'vitest';
import type { ControlRelevance } from './controlDescriptions';
import { hintResourceChoices } from './hintResources';

const control = (resourceId: string, ...relevance: ControlRelevance[]) => ({ resourceId, relevance });
const PRIORITY = ['still_life', 'lithosphere', 'minecraft'];

describe('resource families offered for an interval hint', () => {
  it.each<[string, ReturnType<typeof control>[], readonly string[], boolean, string[]]>([
    ['a namespace among the priority tokens', [control('still_life:temperature', 'climate')], PRIORITY, false, ['still_life:temperature']],
    ['a namespace outside them', [control('deeper_oceans:offset', 'biomes')], PRIORITY, false, []],
    ['no priority offers nothing', [control('still_life:temperature', 'climate')], [], false, []],
    ['"biomes" alone', [control('lithosphere:ridges', 'mountains', 'biomes')], PRIORITY, false, ['lithosphere:ridges']],
    ['neither "biomes" nor "climate"', [control('lithosphere:caves', 'caves', 'height'), control('lithosphere:x', 'unknown')], PRIORITY, false, []],
    ['vanilla resources while vanilla owns the biome source', [control('minecraft:temperature', 'climate')], PRIORITY, false, ['minecraft:temperature']],
    ['no vanilla resources while an overhaul owns it', [control('minecraft:temperature', 'climate'), control('still_life:humidity', 'biomes')], PRIORITY, true, ['still_life:humidity']],
    ['an id without a namespace is vanilla', [control('temperature', 'climate')], PRIORITY, true, []],
    [
      'sorted by code units, each once',
      [control('still_life:b', 'climate'), control('minecraft:z', 'biomes'), control('still_life:b', 'biomes'), control('still_life:B', 'climate'), control('lithosphere:a', 'climate')],
      PRIORITY,
      false,
      ['lithosphere:a', 'minecraft:z', 'still_life:B', 'still_life:b'],
    ],
  ])('%s', (_name, controls, priority, overhaul, expected) => {
    expect(hintResourceChoices(controls, priority, overhaul)).toEqual(expected);
  });
});
