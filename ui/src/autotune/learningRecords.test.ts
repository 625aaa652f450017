import { describe, expect, it } from 'vitest';
import type { NativeSourceProfilePreviewSource } from '../bridge/nativeSourceProfileSummary';
import { tuningTestStack } from '../testing/testStacks';
import { biomeSourceOwnerNamespace, collectBiomeSourceBiomes } from './biomeSourceOwner';
import type { TargetMixGoalRow } from './goalRows';
import {
  buildLearningHint,
  buildLearningObservation,
  buildLearningProfileIdentity,
  buildLearningRunCompletion,
  buildLearningRunContext,
  INCOMPLETE_SOURCE_METADATA_MESSAGE,
  learningBaselineFingerprint,
  learningControlKey,
  learningGoalKey,
  learningHintGoalKey,
  learningProfileKey,
  MISSING_RUNTIME_IDENTITY_MESSAGE,
} from './learningRecords';
import type { CandidateStack } from './numericOverrides';
import type { AutoTuneScanRegion } from './scanRegion';

const runtimeIdentity = { minecraftVersion: '1.21.1', loaderId: 'neoforge', loaderVersion: '21.1.77' };
const sources: NativeSourceProfilePreviewSource[] = [
  { key: 'mods/oceania.jar', name: 'Oceania', namespaces: ['minecraft', 'oceania'], version: '2.0', contentFingerprint: 'sha256:aa' },
  { key: 'datapacks/deep', name: 'Deep', namespaces: ['minecraft', 'deep', 'oceania'], version: '1.1', contentFingerprint: 'sha256:bb' },
  { key: 'datapacks/plain', namespaces: ['minecraft'], version: '3', contentFingerprint: 'sha256:cc' },
];

function stack(changes: Partial<CandidateStack> = {}): CandidateStack {
  return tuningTestStack({ selectedSourceKeys: ['mods/oceania.jar', 'datapacks/deep', 'datapacks/plain'], ...changes });
}

const region: AutoTuneScanRegion = { id: 'target-mix', label: 'Target mix sample region', centerX: 0, centerZ: 0, size: 1024, gridSize: 64 };

describe('goal keys', () => {
  it.each<[string, TargetMixGoalRow[], string, string]>([
    [
      'two group rows, one without kind or weight',
      [
        { matcher: 'desert', targetPercent: 80, weight: 3 },
        { matcher: 'swamp', targetPercent: 10 },
      ],
      'group:desert:80:3|group:swamp:10:1',
      'group:desert:target|group:swamp:target',
    ],
    [
      'a forbidding row and a guard row',
      [
        { matcher: 'mountain', matcherKind: 'terrain', targetPercent: 0, forbid: true },
        { matcher: 'mountain', matcherKind: 'terrain', targetPercent: 20, keep: true },
      ],
      'terrain:mountain:forbid:1|terrain:mountain:keep20:1',
      'terrain:mountain:forbid|terrain:mountain:target',
    ],
    [
      'rows sorted by code unit, numbers in shortest form',
      [
        { matcher: 'minecraft:river', matcherKind: 'biome', targetPercent: 12.5, weight: 0.5 },
        { matcher: 'Z', matcherKind: 'token', targetPercent: 1 },
      ],
      'biome:minecraft:river:12.5:0.5|token:Z:1:1',
      'biome:minecraft:river:target|token:Z:target',
    ],
  ])('%s', (_name, rows, goalKey, hintKey) => {
    expect(learningGoalKey(rows)).toBe(goalKey);
    expect(learningHintGoalKey(rows)).toBe(hintKey);
  });

  it('enters a terrain intent as a terrain row with target 0', () => {
    const intents = [{ property: 'mountains' as const, direction: 'more' as const }];
    expect(learningGoalKey([], intents)).toBe('terrain:intent:mountains:more:moderate:0:1');
    expect(learningHintGoalKey([{ matcher: 'desert', targetPercent: 5 }], [{ ...intents[0]!, strength: 'strong', weight: 2 }])).toBe(
      'group:desert:target|terrain:intent:mountains:more:strong:target',
    );
  });

  it('keeps the hint key when targets and weights change', () => {
    expect(learningHintGoalKey([{ matcher: 'desert', targetPercent: 80, weight: 3 }])).toBe(
      learningHintGoalKey([{ matcher: 'desert', targetPercent: 20 }]),
    );
    expect(learningGoalKey([{ matcher: 'desert', targetPercent: 80, weight: 3 }])).not.toBe(learningGoalKey([{ matcher: 'desert', targetPercent: 20 }]));
  });
});

describe('control key', () => {
  it.each([
    [{ kind: 'noise' as const, resource: 'minecraft:temperature', pointer: '/firstOctave' }, 'noise|minecraft:temperature|/firstOctave'],
    [{ kind: 'biome_source' as const, pointer: '/biomes/0/parameters/offset' }, 'biome_source||/biomes/0/parameters/offset'],
  ])('%j', (override, key) => {
    expect(learningControlKey(override)).toBe(key);
  });
});

describe('biome source owner', () => {
  it.each([
    ['vanilla biomes only', { biomes: [{ biome: 'minecraft:plains' }, { biome: 'desert' }] }, 'minecraft'],
    ['the namespace with most biomes', { biomes: [{ biome: 'a:x' }, { biome: 'b:x' }, { biome: 'b:y' }, { biome: 'a:x' }] }, 'b'],
    ['on equal counts the one sorting first', { biomes: [{ biome: 'z:x' }, { biome: 'b:y' }] }, 'b'],
    ['nested and without a biome source', null, 'minecraft'],
  ])('%s', (_name, json, owner) => {
    expect(biomeSourceOwnerNamespace(json)).toBe(owner);
  });

  it('collects each biome once in code-unit order', () => {
    expect(collectBiomeSourceBiomes({ a: [{ biome: 'b:z' }, { deep: { biome: 'B:a' } }, { biome: 'b:z' }] })).toEqual(['B:a', 'b:z']);
  });
});

describe('profile identity', () => {
  it('fills every field from the runtime identity, the stack and the biome source owner', () => {
    const identity = buildLearningProfileIdentity(stack(), { runtimeIdentity, previewSources: sources });
    expect(identity).toMatchObject({
      schema: 'veyra-relief-lab-next.learning-profile.v1',
      minecraftVersion: '1.21.1',
      loaderId: 'neoforge',
      loaderVersion: '21.1.77',
      dimension: 'minecraft:overworld',
      biomeOverhaulNamespace: 'oceania',
      selectedSourceKeys: ['mods/oceania.jar', 'datapacks/deep', 'datapacks/plain'],
      sources: [
        { key: 'mods/oceania.jar', namespace: 'oceania', displayName: 'Oceania', version: '2.0', contentFingerprint: 'sha256:aa' },
        { key: 'datapacks/deep', namespace: 'oceania', displayName: 'Deep', version: '1.1', contentFingerprint: 'sha256:bb' },
        { key: 'datapacks/plain', namespace: 'minecraft', displayName: 'datapacks/plain', version: '3', contentFingerprint: 'sha256:cc' },
      ],
      plannerVersion: 'target-mix-learning.v1',
    });
    expect(identity.profileKey).toMatch(/^learning:[0-9a-z]{7}$/);
    expect(identity.resourceFingerprint).toMatch(/^learning-resources:[0-9a-z]{7}$/);
    expect(Object.keys(identity)[1]).toBe('profileKey');
  });

  it('gives the same profile key for the identity fields in another order', () => {
    const identity = buildLearningProfileIdentity(stack(), { runtimeIdentity, previewSources: sources });
    const { schema: _schema, profileKey, ...fields } = identity;
    const reordered = Object.fromEntries(Object.entries(fields).reverse()) as typeof fields;
    expect(learningProfileKey(reordered)).toBe(profileKey);
  });

  it.each<[string, Partial<CandidateStack>, (s: NativeSourceProfilePreviewSource[]) => NativeSourceProfilePreviewSource[]]>([
    ['another worldgen definition', { noises: { 'minecraft:erosion': { firstOctave: -8, amplitudes: [1] } } }, (s) => s],
    ['another source version', {}, (s) => [{ ...s[0]!, version: '2.1' }, s[1]!, s[2]!]],
    ['another content fingerprint', {}, (s) => [s[0]!, { ...s[1]!, contentFingerprint: 'sha256:bc' }, s[2]!]],
    ['another dimension', { dimension: 'minecraft:the_nether' }, (s) => s],
  ])('changes the profile key for %s', (_name, changes, editSources) => {
    const before = buildLearningProfileIdentity(stack(), { runtimeIdentity, previewSources: sources });
    const after = buildLearningProfileIdentity(stack(changes), { runtimeIdentity, previewSources: editSources(sources) });
    expect(after.profileKey).not.toBe(before.profileKey);
  });

  it('gives a null overhaul namespace when "minecraft" owns the biome source', () => {
    const vanilla = stack({ biomeSourceJson: { type: 'minecraft:multi_noise', biomes: [{ biome: 'minecraft:plains' }] } });
    expect(buildLearningProfileIdentity(vanilla, { runtimeIdentity, previewSources: sources }).biomeOverhaulNamespace).toBeNull();
  });

  it.each([
    ['no runtime identity', { previewSources: sources }, MISSING_RUNTIME_IDENTITY_MESSAGE],
    ['a selected key the summary lacks', { runtimeIdentity, previewSources: sources.slice(0, 2) }, INCOMPLETE_SOURCE_METADATA_MESSAGE],
    [
      'a source without a version',
      { runtimeIdentity, previewSources: [sources[0]!, { ...sources[1]!, version: '' }, sources[2]!] },
      'Missing version or content fingerprint for Deep.',
    ],
    [
      'a source without a content fingerprint',
      { runtimeIdentity, previewSources: [{ ...sources[0]!, contentFingerprint: undefined }, sources[1]!, sources[2]!] },
      'Missing version or content fingerprint for Oceania.',
    ],
  ])('refuses %s', (_name, summary, message) => {
    expect(() => buildLearningProfileIdentity(stack(), summary)).toThrow(message);
  });
});

describe('run records', () => {
  const profile = { profileKey: 'learning:abc', resourceFingerprint: 'learning-resources:def' };
  const base = [{ kind: 'noise' as const, resource: 'minecraft:temperature', pointer: '/firstOctave', value: -8 }];
  const run = buildLearningRunContext({
    startedAtMs: Date.UTC(2026, 6, 11, 9, 15, 2, 345),
    profile,
    seed: '42',
    dimension: 'minecraft:overworld',
    scanRegion: region,
    baselineOverrides: base,
    goalKey: 'group:desert:80:1',
  });

  it('starts a run with its id, baseline fingerprint and timestamp', () => {
    expect(run).toEqual({
      runId: `mix-${Date.UTC(2026, 6, 11, 9, 15, 2, 345)}`,
      profileKey: 'learning:abc',
      seed: '42',
      dimension: 'minecraft:overworld',
      scanRegion: region,
      baselineFingerprint: 'learning-resources:def|[{"kind":"noise","resource":"minecraft:temperature","pointer":"/firstOctave","value":-8}]',
      baselineOverrides: base,
      goalKey: 'group:desert:80:1',
      startedAt: '2026-07-11T09:15:02.345Z',
    });
    expect(learningBaselineFingerprint('r', [])).toBe('r|[]');
  });

  it('records a failed evaluation without metrics, mix or eligibility', () => {
    const observation = buildLearningObservation({
      run,
      evaluationNumber: 3,
      phase: 'primary_exploration',
      controls: [{ kind: 'noise', resource: 'minecraft:temperature', pointer: '/amplitudes/0', value: 1.5 }],
      measuredAtMs: 0,
      outcome: { failure: 'stale metrics response for autotune-mix:x:learning-2' },
    });
    expect(observation).toMatchObject({
      observationId: `${run.runId}:observation:3`,
      context: { seed: '42', scanRegion: region, baselineFingerprint: run.baselineFingerprint, baselineOverrides: base },
      metrics: null,
      targetMix: {},
      objectiveScore: 0,
      terrainDrift: 0,
      dangerSignals: ['evaluation failed: stale metrics response for autotune-mix:x:learning-2'],
      eligibleForLearning: false,
      failure: { message: 'stale metrics response for autotune-mix:x:learning-2' },
      measuredAt: '1970-01-01T00:00:00.000Z',
    });
  });

  it('marks a measured evaluation eligible only without danger signals', () => {
    const outcome = { metrics: {} as never, targetMix: { desert: 30 }, objectiveScore: 0.4, terrainDrift: 2 };
    const clean = buildLearningObservation({ run, evaluationNumber: 1, phase: 'interaction', controls: [], measuredAtMs: 1, outcome: { ...outcome, dangerSignals: [] } });
    const risky = buildLearningObservation({ run, evaluationNumber: 2, phase: 'interaction', controls: [], measuredAtMs: 1, outcome: { ...outcome, dangerSignals: ['ocean collapse'] } });
    expect([clean.eligibleForLearning, risky.eligibleForLearning]).toEqual([true, false]);
    expect(clean).not.toHaveProperty('failure');
  });

  it('finishes a run, with a failure object only when it failed', () => {
    expect(buildLearningRunCompletion(run, 0, { status: 'cancelled' })).toEqual({
      runId: run.runId,
      profileKey: 'learning:abc',
      status: 'cancelled',
      finishedAt: '1970-01-01T00:00:00.000Z',
    });
    const failed = buildLearningRunCompletion(run, 0, { status: 'failed', message: 'boom', code: 'X' });
    expect(Object.keys(failed)).toEqual(['runId', 'profileKey', 'status', 'failure', 'finishedAt']);
    expect(failed.failure).toEqual({ message: 'boom', code: 'X' });
  });

  it('makes an operator hint with ordered ends', () => {
    expect(
      buildLearningHint({ profileKey: 'learning:abc', goalKey: 'group:desert:target', scope: { kind: 'resource_family', resourceId: 'still_life:temperature' }, ends: [0.8, 0.35] }, 'u-1'),
    ).toEqual({
      hintId: 'hint-u-1',
      profileKey: 'learning:abc',
      goalKey: 'group:desert:target',
      scope: { kind: 'resource_family', resourceId: 'still_life:temperature' },
      minValue: 0.35,
      maxValue: 0.8,
      confidence: 'operator',
      provenance: 'Ardo operator hint',
    });
    expect(buildLearningHint({ profileKey: 'k', goalKey: 'g', scope: { kind: 'control', controlKey: 'c' }, ends: [0, 1] }).hintId).toMatch(
      /^hint-[0-9a-f]{8}-[0-9a-f]{4}-/,
    );
  });
});
