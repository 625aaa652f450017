import { describe, expect, it } from 'vitest';
import {
  ALIAS_LABELS_STORAGE_KEY,
  WORLDGEN_ALIASES_EN,
  buildTuningLabelDataFromAliases,
  readStoredAliasLabels,
  resolveFunctionAlias,
  resolveParameterAlias,
  settingKeyToAliasKey,
  settingKeyTail,
  type WorldgenAliasFile,
} from './worldgenAliases';
import type { TuningStack } from '../tuning/tuningCatalog';

describe('alias keys', () => {
  it.each([
    ['argument/argument2/xz_scale', 'argument.argument2.xz_scale', 'xz_scale'],
    ['spline/points/0/location', 'spline.points[0].location', 'location'],
    ['amplitudes/0', 'amplitudes[0]', 'amplitudes'],
    ['firstOctave', 'firstOctave', 'firstOctave'],
  ])('%s has the alias key %s and the tail %s', (key, aliasKey, tail) => {
    expect(settingKeyToAliasKey(key)).toBe(aliasKey);
    expect(settingKeyTail(key)).toBe(tail);
  });
});

describe('parameter aliases of the English file', () => {
  it.each([
    // the wrappers fall away; the tail finds the global alias
    ['minecraft:offset', 'argument/argument2/xz_scale', 'Horizontal Frequency'],
    // octave labels, then the fallback past the seventh
    ['minecraft:offset', 'amplitudes/2', 'Medium Detail'],
    ['minecraft:offset', 'amplitudes/9', 'Detail Layer 10'],
    // a contextual alias beats the location pattern
    ['still_life:temperature', 'spline/points/1/location', 'Temperature Threshold 2'],
    ['minecraft:offset', 'spline/points/1/location', 'Threshold Point 2'],
    // a pattern may match anywhere in the key: the fourth one catches ".value"
    ['minecraft:offset', 'spline/points/3/value', 'Output Value 4'],
    ['lithosphere:lakes_placement', 'firstOctave', 'Lake Pattern Scale'],
    ['lithosphere:lakes_placement', 'amplitudes/0', 'Broad Lake Regions'],
    ['minecraft:other', 'firstOctave', 'Pattern Scale'],
    // the key without its wrapper segments is looked up among the contextual entries
    ['still_life:temperature', 'argument/spline/coordinate', 'Global Temperature Bias'],
  ])('%s %s is "%s"', (resource, key, name) => {
    expect(resolveParameterAlias(WORLDGEN_ALIASES_EN, resource, key)?.displayName).toBe(name);
  });

  it('gives nothing for an unknown setting, and a pattern its risk', () => {
    expect(resolveParameterAlias(WORLDGEN_ALIASES_EN, 'minecraft:offset', 'argument1')).toBeUndefined();
    expect(resolveParameterAlias(WORLDGEN_ALIASES_EN, 'minecraft:offset', 'spline/points/0/derivative')).toEqual({
      displayName: 'Transition Smoothness 1',
      risk: 'expert',
    });
  });

  it('skips an invalid pattern and goes on with the next', () => {
    const file: WorldgenAliasFile = {
      schema: 'veyra-vrl.worldgen-aliases.v1',
      parameterAliases: { arrayPatterns: [{ pattern: '([' }, { pattern: 'points\\[(\\d+)\\]', displayNameTemplate: 'P{indexPlusOne}' }] },
    };
    expect(resolveParameterAlias(file, 'x:y', 'points/4')?.displayName).toBe('P5');
  });
});

describe('function aliases', () => {
  it('takes a source profile alias before the global one', () => {
    const file: WorldgenAliasFile = {
      schema: 'veyra-vrl.worldgen-aliases.v1',
      sourceProfiles: { a: { functionAliases: { 'minecraft:erosion': { displayName: 'Pack Erosion' } } } },
      globalFunctionAliases: { 'minecraft:erosion': { displayName: 'Erosion Zones' } },
    };
    expect(resolveFunctionAlias(file, 'minecraft:erosion')?.displayName).toBe('Pack Erosion');
    expect(resolveFunctionAlias(WORLDGEN_ALIASES_EN, 'minecraft:erosion')?.displayName).toBe('Erosion Zones');
    expect(resolveFunctionAlias(WORLDGEN_ALIASES_EN, 'still_life:temperature')?.displayName).toBe('Temperature Remapping');
    expect(resolveFunctionAlias(WORLDGEN_ALIASES_EN, 'deeper_oceans:x')).toBeUndefined();
  });
});

describe('label data of a stack', () => {
  it('labels the known resources and settings and counts them', () => {
    const stack = {
      densityFunctions: { 'deeper_oceans:f': { type: 'minecraft:noise', xz_scale: 0.5, y_scale: 1, argument1: 3 } },
      noises: { 'minecraft:erosion': { firstOctave: -9, amplitudes: [1, 1] } },
      noiseGeneratorSettingsJson: null,
      biomeSourceJson: null,
    } as unknown as TuningStack;
    const { labels, resourceCount, settingCount } = buildTuningLabelDataFromAliases(WORLDGEN_ALIASES_EN, stack);
    expect(labels.resources).toEqual({ 'noise:minecraft:erosion': 'Erosion Zones' });
    expect(labels.settings).toEqual({
      'density_function:deeper_oceans:f|xz_scale': 'Horizontal Frequency',
      'density_function:deeper_oceans:f|y_scale': 'Vertical Frequency',
      'noise:minecraft:erosion|firstOctave': 'Pattern Scale',
      'noise:minecraft:erosion|amplitudes/0': 'Broad Shape',
      'noise:minecraft:erosion|amplitudes/1': 'Large Variation',
    });
    expect([resourceCount, settingCount]).toEqual([1, 5]);
  });
});

describe('stored alias labels', () => {
  function memory(initial: string | null) {
    const items = new Map<string, string>();
    if (initial !== null) items.set(ALIAS_LABELS_STORAGE_KEY, initial);
    return {
      items,
      getItem: (key: string) => items.get(key) ?? null,
      removeItem: (key: string) => void items.delete(key),
    };
  }

  it('reads the tables by language', () => {
    expect(readStoredAliasLabels(memory('{"en":{"noise:minecraft:erosion":"Erosion Zones"}}'))).toEqual({
      en: { 'noise:minecraft:erosion': 'Erosion Zones' },
    });
  });

  it.each(['not json', '[1]', '{"en":5}'])('removes the unreadable value %s', (text) => {
    const storage = memory(text);
    expect(readStoredAliasLabels(storage)).toEqual({});
    expect(storage.items.has(ALIAS_LABELS_STORAGE_KEY)).toBe(false);
  });
});
