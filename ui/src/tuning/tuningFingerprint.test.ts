import { describe, expect, it } from 'vitest';
import { canonicalJsonText, hashedCodeUnitCount, stableHash } from './stableHash';
import { tuningResourceJson, withTuningResourceJson, type TuningStack } from './tuningCatalog';
import {
  applyLoadedTuningResourceToPreviewStack,
  applyTuningNumber,
  buildTuningPayloadFromChanges,
  collectTuningPayloadChanges,
  loadTuningResourceWithBaseline,
  resetTuningGroupInPreviewStack,
  resetTuningResourceInPreviewStack,
} from './tuningEdits';
import { tuningFingerprint } from './tuningFingerprint';
import { isPlainObject } from './tuningText';
import { tuningTestStack } from '../testing/testStacks';
import { jsonCopy } from '../shared/jsonCopy';

const TRENCH = 'density_function:oceania:ocean_trench';
const EROSION = 'noise:minecraft:erosion';

/** The fingerprint as documented: the base, ":tuning:" and the plain stableHash of the four definition members. */
function documentedFingerprint(stack: TuningStack): string {
  const hash = stableHash({
    densityFunctions: stack.densityFunctions,
    noises: stack.noises,
    noiseGeneratorSettingsJson: stack.noiseGeneratorSettingsJson,
    biomeSourceJson: stack.biomeSourceJson,
  });
  return `${String(stack.sourceStackFingerprint).replace(/:tuning:[A-Za-z0-9]+$/, '')}:tuning:${hash}`;
}

function edit(working: TuningStack, baseline: TuningStack, key: string, setting: string, value: number): TuningStack {
  const loaded = applyTuningNumber(loadTuningResourceWithBaseline(working, baseline, key)!, setting, value);
  return applyLoadedTuningResourceToPreviewStack(working, loaded).payload;
}

type Step = (stack: TuningStack, baseline: TuningStack) => TuningStack;

// Each step derives the next stack from the one before, as the workbench does.
const STEPS: Array<[string, Step]> = [
  ['an edit of a density function', (s, b) => edit(s, b, TRENCH, 'argument1', 4)],
  ['a second edit of the same function', (s, b) => edit(s, b, TRENCH, 'argument2/argument', 1.5)],
  ['an edit of a noise', (s, b) => edit(s, b, EROSION, 'firstOctave', -7)],
  ['the applied stack of the changes', (s, b) => buildTuningPayloadFromChanges(b, s, collectTuningPayloadChanges(b, s))],
  ['the function reset to the baseline', (s, b) => resetTuningResourceInPreviewStack(b, s, TRENCH).payload],
  ['the noise typed back to its baseline value', (s, b) => edit(s, b, EROSION, 'firstOctave', -9)],
  ['an edit of the noise settings', (s, b) => edit(s, b, 'noise_settings:noise_settings:preview', 'sea_level', 40)],
  ['an edit of the biome source', (s, b) => edit(s, b, 'biome_source:biome_source:preview', 'biomes/0/parameters/temperature', 0.1)],
  ['a density function added', (s) => withTuningResourceJson(s, 'density_function', 'extra:f', { type: 'minecraft:constant', argument: 2 })],
  ['a noise added', (s) => withTuningResourceJson(s, 'noise', 'extra:n', { firstOctave: -3, amplitudes: [1] })],
  ['the added density function removed', (s) => ({ ...s, densityFunctions: without(s.densityFunctions, 'extra:f') })],
  ['the added noise removed', (s) => ({ ...s, noises: without(s.noises, 'extra:n') })],
  ['no density function map', (s) => ({ ...s, densityFunctions: undefined as unknown as TuningStack['densityFunctions'] })],
  ['the map back, the group reset', (s, b) => resetTuningGroupInPreviewStack(b, { ...s, densityFunctions: b.densityFunctions }, 'minecraft').payload],
  ['a function named and written outside ASCII', (s) => withTuningResourceJson(s, 'density_function', 'extra:ü', { note: 'é\u{1d11e}\ud800', argument: 1 })],
  ['that function removed', (s) => ({ ...s, densityFunctions: without(s.densityFunctions, 'extra:ü') })],
  ['a noise added last in canonical order', (s) => withTuningResourceJson(s, 'noise', 'zz:last', { firstOctave: -2, amplitudes: [1] })],
  // Its pieces are the first pieces of the stack hashed just before, and its closing text the same.
  ['the last resource in canonical order removed, a prefix of the stack before', (s) => ({ ...s, noises: without(s.noises, 'zz:last') })],
];

function without(map: Record<string, unknown>, id: string): Record<string, unknown> {
  const { [id]: _dropped, ...rest } = map;
  return rest;
}

describe('tuning fingerprint', () => {
  it('is the stableHash of the four definition members', () => {
    const stack = tuningTestStack();
    expect(tuningFingerprint(stack)).toBe(documentedFingerprint(stack));
    expect(tuningFingerprint(stack)).toBe('profile:1.21.1:minecraft:overworld:1:/p:a:tuning:04evv7o');
  });

  it('of every stack derived from it is the stableHash of its definitions, equal exactly for equal definitions', () => {
    const baseline = tuningTestStack();
    const definitions = (s: TuningStack) => canonicalJsonText([s.densityFunctions, s.noises, s.noiseGeneratorSettingsJson, s.biomeSourceJson]);
    const byDefinitions = new Map([[definitions(baseline), tuningFingerprint(baseline)]]);
    let stack = baseline;
    for (const [name, step] of STEPS) {
      stack = step(stack, baseline);
      const fingerprint = tuningFingerprint(stack);
      expect(fingerprint, name).toBe(documentedFingerprint(stack));
      // A copy shares no object with the stacks hashed before.
      expect(tuningFingerprint(jsonCopy(stack)), name).toBe(fingerprint);
      const known = byDefinitions.get(definitions(stack));
      if (known) expect(fingerprint, name).toBe(known);
      else expect([...byDefinitions.values()], name).not.toContain(fingerprint);
      byDefinitions.set(definitions(stack), fingerprint);
    }
    // The applied stack, the noise typed back, the second removal, the group reset and the last two removals come back to definitions seen before.
    expect(byDefinitions.size).toBe(13);
  });

  it('comes back to the baseline fingerprint when the edits return to the baseline', () => {
    const baseline = tuningTestStack();
    const edited = edit(edit(baseline, baseline, TRENCH, 'argument1', 12), baseline, EROSION, 'firstOctave', -4);
    expect(tuningFingerprint(edited)).not.toBe(tuningFingerprint(baseline));
    const back = edit(edit(edited, baseline, TRENCH, 'argument1', 2), baseline, EROSION, 'firstOctave', -9);
    expect(tuningFingerprint(back)).toBe(tuningFingerprint(baseline));
  });

  it.each([
    ['a density function', 'density_function', 'bulk:f7', ',"bulk:f7":'],
    ['the last noise', 'noise', 'minecraft:erosion', ',"noises":{"minecraft:erosion":'],
    ['the noise settings, after the close of the functions', 'noise_settings', 'noise_settings:preview', '},"noiseGeneratorSettingsJson":'],
    ['the biome source, written first', 'biome_source', 'biome_source:preview', '{"biomeSourceJson":'],
  ] as const)('of a stack that replaced %s reads only that resource and hashes from it on', (_name, kind, id, startOfChange) => {
    const reads = new Set<string>();
    const counted = (name: string, json: object) =>
      new Proxy(json, {
        ownKeys(target) {
          reads.add(name);
          return Reflect.ownKeys(target);
        },
      });
    const bulk = (i: number) => ({ type: 'minecraft:spline', points: Array.from({ length: 100 }, (_, k) => Math.sin(i + k)) });
    const plain = tuningTestStack();
    const stack = {
      ...plain,
      densityFunctions: Object.fromEntries(Array.from({ length: 50 }, (_, i) => [`bulk:f${i}`, counted(`f${i}`, bulk(i))])),
      noises: { 'minecraft:erosion': counted('erosion', jsonCopy(plain.noises['minecraft:erosion']) as object) },
      noiseGeneratorSettingsJson: counted('noise settings', jsonCopy(plain.noiseGeneratorSettingsJson) as object),
      biomeSourceJson: counted('biome source', jsonCopy(plain.biomeSourceJson) as object),
    };
    tuningFingerprint(stack);
    expect(reads.size).toBe(53);
    const replacement = jsonCopy(tuningResourceJson(stack, kind, id)) as Record<string, unknown>;
    const edited = withTuningResourceJson(stack, kind, id, counted('replacement', { ...replacement, added: 1 }));
    reads.clear();
    const before = hashedCodeUnitCount();
    const fingerprint = tuningFingerprint(edited);
    expect([...reads]).toEqual(['replacement']);
    const text = canonicalJsonText({
      densityFunctions: edited.densityFunctions,
      noises: edited.noises,
      noiseGeneratorSettingsJson: edited.noiseGeneratorSettingsJson,
      biomeSourceJson: edited.biomeSourceJson,
    });
    expect(text.indexOf(startOfChange)).toBeGreaterThanOrEqual(0);
    expect(hashedCodeUnitCount() - before).toBe(text.length - text.indexOf(startOfChange));
    expect(fingerprint).toBe(documentedFingerprint(edited));
  });

  it.each([
    ['profile:x', 'profile:x:tuning:'],
    ['profile:x:tuning:abc0123', 'profile:x:tuning:'],
    ['profile:x:tuning:AbC:tuning:zz9', 'profile:x:tuning:AbC:tuning:'],
  ])('from %s keeps one tuning part', (fingerprint, prefix) => {
    const stack = tuningTestStack({ sourceStackFingerprint: fingerprint });
    const result = tuningFingerprint(stack);
    expect(result.startsWith(prefix)).toBe(true);
    expect(result.slice(prefix.length)).toMatch(/^[0-9a-z]{7}$/);
  });
});
