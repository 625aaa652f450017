import { describe, expect, it } from 'vitest';
import { idForSave, managedWorldFromSetup, type SetupDocumentFields } from './managedWorldFromSetup';
import type { ManagedWorldProfileV2 } from './managedWorldProfile';

const form = (change: Partial<SetupDocumentFields> = {}): SetupDocumentFields => ({
  profileId: 'main',
  displayName: 'Main',
  fingerprint: 'f'.repeat(64),
  worldSeed: '42',
  serverRoot: '/srv/mc',
  worldRoot: '/srv/mc/world',
  loader: 'neoforge',
  dimensionId: 'minecraft:the_nether',
  regionRoot: 'DIM-1/region',
  entityRoot: 'DIM-1/entities',
  poiRoot: 'DIM-1/poi',
  javaExecutable: '/jdk/bin/java',
  serverJar: 'server.jar',
  launchArgsFile: '',
  runtimeArtifact: 'mods/veyra_pregen-neoforge-0.1.0.jar',
  runtimeSha256: 'a'.repeat(64),
  maxHeapMiB: 4096,
  ...change,
});

const overworld = { dimensionId: 'minecraft:overworld', regionRoot: 'region', entityRoot: 'entities', poiRoot: 'poi' };
const zone = { id: 'spawn', dimensionId: 'minecraft:overworld', source: 'spawn' as const, selection: { kind: 'square' as const, center: { x: 0, z: 0 }, radiusChunks: 2 }, overrideAllowed: true };

describe('managedWorldFromSetup', () => {
  it('writes the keys in order, appends the edited dimension after the stored ones and keeps the zones', () => {
    const stored = { dimensions: [overworld, { ...overworld, dimensionId: 'minecraft:the_nether', regionRoot: 'old' }], protectionZones: [zone] } as unknown as ManagedWorldProfileV2;
    const document = managedWorldFromSetup(form(), stored);
    expect(Object.keys(document)).toEqual([
      'schema', 'profileId', 'displayName', 'fingerprint', 'worldSeed', 'serverRoot', 'worldRoot',
      'minecraftVersion', 'loader', 'dimensions', 'protectionZones', 'runtime',
    ]);
    expect(document.dimensions).toEqual([overworld, { dimensionId: 'minecraft:the_nether', regionRoot: 'DIM-1/region', entityRoot: 'DIM-1/entities', poiRoot: 'DIM-1/poi' }]);
    expect(document.protectionZones).toEqual([zone]);
    expect(document.minecraftVersion).toBe('1.21.1');
    expect(document.runtime).toEqual({
      javaExecutable: '/jdk/bin/java',
      serverJar: 'server.jar',
      runtimeArtifact: 'mods/veyra_pregen-neoforge-0.1.0.jar',
      runtimeArtifactSha256: 'a'.repeat(64),
      maxHeapMiB: 4096,
    });
  });

  it.each([
    [{ worldSeed: '' }, { worldSeed: false, externalWorld: false }],
    [{ worldRoot: '/home/me/.minecraft/saves/w' }, { worldSeed: true, externalWorld: true }],
    // Letter case counts on this platform: /SRV/MC is not the folder /srv/mc.
    [{ worldRoot: '/SRV/MC/world' }, { worldSeed: true, externalWorld: true }],
    [{ serverRoot: 'C:\\srv\\', worldRoot: 'C:/srv/world' }, { worldSeed: true, externalWorld: false }],
  ])('%j writes the optional keys %j', (change, keys) => {
    const document = managedWorldFromSetup(form(change), undefined);
    expect('worldSeed' in document).toBe(keys.worldSeed);
    expect('externalWorld' in document).toBe(keys.externalWorld);
    if (keys.externalWorld) expect(document.externalWorld).toBe(true);
    expect(document.dimensions).toHaveLength(1);
    expect(document.protectionZones).toEqual([]);
  });

  it('writes the launch argument file only when there is one', () => {
    const document = managedWorldFromSetup(form({ launchArgsFile: 'libraries/net/neoforged/neoforge/21.1.77/unix_args.txt' }), undefined);
    expect(Object.keys(document.runtime!)).toEqual(['javaExecutable', 'serverJar', 'launchArgsFile', 'runtimeArtifact', 'runtimeArtifactSha256', 'maxHeapMiB']);
  });
});

describe('idForSave', () => {
  it.each([
    [{ profileId: 'world-7', displayName: 'Anything' }, [], 'world-7'],
    [{ profileId: 'bad id!', displayName: 'My Server #1' }, ['my-server-1'], 'my-server-1-2'],
    [{ profileId: 'Bad Id', displayName: '' }, [], 'bad-id'],
    [{ profileId: '', displayName: '' }, ['a'], 'world-2'],
  ])('%j with stored %j -> %j', (fields, stored, expected) => {
    expect(idForSave(fields, stored)).toBe(expected);
  });
});
