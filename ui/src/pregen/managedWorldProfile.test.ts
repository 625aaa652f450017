import { describe, expect, it } from 'vitest';
import {
  assertProfileAcceptsJob,
  isAbsolutePagePath,
  isExternalWorld,
  isSafeRelativePath,
  type ManagedWorldProfileV2,
  validateManagedWorldProfile,
} from './managedWorldProfile';

const FINGERPRINT = 'a'.repeat(64);

function profile(change: Partial<ManagedWorldProfileV2> = {}): ManagedWorldProfileV2 {
  return {
    schema: 'veyra-relief-lab.pregen-managed-world.v2',
    profileId: 'world-1',
    displayName: 'World One',
    fingerprint: FINGERPRINT,
    serverRoot: '/srv/server',
    worldRoot: '/srv/server/world',
    minecraftVersion: '1.21.1',
    loader: 'neoforge',
    dimensions: [{ dimensionId: 'minecraft:overworld', regionRoot: 'region', entityRoot: 'entities', poiRoot: 'poi' }],
    protectionZones: [],
    runtime: {
      javaExecutable: '/usr/bin/java',
      serverJar: 'server.jar',
      runtimeArtifact: 'mods/veyra_pregen-neoforge-0.1.0.jar',
      runtimeArtifactSha256: 'b'.repeat(64),
      maxHeapMiB: 4096,
    },
    ...change,
  };
}

const runtime = (change: object) => ({ runtime: { ...profile().runtime!, ...change } });
const zone = (change: object) => ({
  id: 'spawn',
  dimensionId: 'minecraft:overworld',
  source: 'spawn' as const,
  selection: { kind: 'square' as const, center: { x: 0, z: 0 }, radiusChunks: 8 },
  overrideAllowed: false,
  ...change,
});

describe('path predicates', () => {
  it.each([
    ['C:\\Games\\World', true],
    ['c:/games', true],
    ['//host/share/world', true],
    ['\\\\host\\share\\world', true],
    ['  /srv/world  ', true],
    ['Games/World', false],
    ['C:world', false],
    ['', false],
  ])('%j absolute: %s', (path, absolute) => {
    expect(isAbsolutePagePath(path)).toBe(absolute);
  });

  it.each([
    ['server.jar', true],
    ['mods\\x.jar', true],
    ['mods/x.jar', true],
    ['./server.jar', false],
    ['mods//x.jar', false],
    ['../x.jar', false],
    ['mods/../x.jar', false],
    ['/srv/x.jar', false],
    ['   ', false],
  ])('%j safe relative: %s', (path, safe) => {
    expect(isSafeRelativePath(path)).toBe(safe);
  });

  it.each([
    ['C:/srv/', 'C:/srv/world', false],
    ['C:/srv', 'C:/srv-old/world', true],
    ['C:\\srv', 'C:\\srv\\world', false],
    // Paths here differ by letter case, as the native staging compares them.
    ['/SRV', '/srv/World', true],
    ['/srv', '/srv/World', false],
    ['', '/srv/world', false],
    ['/srv', '', false],
  ])('server %j, world %j: external %s', (server, world, external) => {
    expect(isExternalWorld(server, world)).toBe(external);
  });
});

describe('validateManagedWorldProfile', () => {
  it('accepts a whole profile, and one without runtime', () => {
    expect(validateManagedWorldProfile(profile())).toEqual({ ok: true, errors: [] });
    expect(validateManagedWorldProfile(profile({ runtime: undefined }))).toEqual({ ok: true, errors: [] });
  });

  it.each([
    [{ schema: ' ' }, ['Managed world schema must not be empty.', 'Unsupported managed-world schema.']],
    [{ schema: 'veyra-relief-lab.pregen-managed-world.v1' }, ['Unsupported managed-world schema.']],
    [{ profileId: '', displayName: ' ' }, ['Managed world profile id must not be empty.', 'Managed world display name must not be empty.']],
    [{ fingerprint: '', minecraftVersion: '' }, ['Managed world fingerprint must not be empty.', 'Managed world Minecraft version must not be empty.']],
    [{ loader: 'quilt' }, ['Unsupported Minecraft loader.']],
    [{ serverRoot: 'srv', worldRoot: 'srv/world' }, ['Server root must be absolute.', 'World root must be absolute.']],
    [runtime({ javaExecutable: 'java' }), ['Runtime Java executable must be absolute.']],
    [runtime({ serverJar: '../x.jar', runtimeArtifact: './x.jar' }), ['Runtime JAR paths must be safe server-relative paths.', 'Runtime JAR paths must be safe server-relative paths.']],
    [runtime({ serverJar: 'mods\\x.jar' }), []],
    [runtime({ launchArgsFile: 'libraries/../unix_args.txt', serverJar: '/x.jar' }), ['Runtime JAR paths must be safe server-relative paths.', 'Runtime launch argument file must be a safe server-relative path.']],
    [runtime({ launchArgsFile: '' }), []],
    [runtime({ runtimeArtifactSha256: 'B'.repeat(64) }), []],
    [runtime({ runtimeArtifactSha256: 'g'.repeat(64) }), ['Runtime artifact SHA-256 must contain 64 hex digits.']],
    [runtime({ maxHeapMiB: 511 }), ['Runtime heap must be at least 512 MiB.']],
    [runtime({ maxHeapMiB: 1024.5 }), ['Runtime heap must be at least 512 MiB.']],
    [runtime({ maxHeapMiB: 2_000_000 }), []],
    [{ dimensions: [] }, ['At least one managed dimension is required.']],
    [
      {
        dimensions: [
          { dimensionId: 'minecraft:overworld', regionRoot: 'region', entityRoot: 'entities', poiRoot: 'poi' },
          { dimensionId: 'minecraft:overworld', regionRoot: '/region', entityRoot: 'DIM-1/../entities', poiRoot: '' },
          { dimensionId: 'minecraft:overworld', regionRoot: 'region', entityRoot: 'entities', poiRoot: 'poi' },
          { dimensionId: ' ', regionRoot: 'DIM-1/region', entityRoot: 'DIM-1/entities', poiRoot: 'DIM-1/poi' },
        ],
      },
      [
        'Duplicate dimension: minecraft:overworld',
        'region root must be a safe world-relative path.',
        'entity root must be a safe world-relative path.',
        'POI root must be a safe world-relative path.',
        'Duplicate dimension: minecraft:overworld',
        'Managed world dimension id must not be empty.',
      ],
    ],
    [
      { protectionZones: [zone({}), zone({ dimensionId: 'minecraft:the_nether' }), zone({ id: '', source: 'player' })] },
      [
        'Duplicate protection zone: spawn',
        'Protection zone uses unknown dimension: minecraft:the_nether',
        'Managed world protection zone id must not be empty.',
        'Unsupported protection source: player',
      ],
    ],
    [
      { protectionZones: [zone({ id: 'border', source: 'world_border', selection: { kind: 'circle', center: { x: 0, z: 0 }, radiusChunks: -1 } })] },
      ['Invalid protection zone border: Chunk radius must be non-negative.'],
    ],
    [
      { protectionZones: [zone({ id: 'hand', source: 'manual', selection: { kind: 'rectangle', from: { x: 0.5, z: 0 }, to: { x: 1, z: 1 } } })] },
      ['Invalid protection zone hand: Chunk coordinates must be finite integers.'],
    ],
  ] as [Partial<ManagedWorldProfileV2>, string[]][])('%j collects %j', (change, errors) => {
    expect(validateManagedWorldProfile(profile(change))).toEqual({ ok: errors.length === 0, errors });
  });

  it('collects every rule in order on an empty object', () => {
    const result = validateManagedWorldProfile({} as ManagedWorldProfileV2);
    expect(result.errors).toEqual([
      'Managed world schema must not be empty.',
      'Unsupported managed-world schema.',
      'Managed world profile id must not be empty.',
      'Managed world display name must not be empty.',
      'Managed world fingerprint must not be empty.',
      'Managed world Minecraft version must not be empty.',
      'Unsupported Minecraft loader.',
      'Server root must be absolute.',
      'World root must be absolute.',
      'At least one managed dimension is required.',
    ]);
  });
});

describe('assertProfileAcceptsJob', () => {
  it.each([
    [profile(), 'minecraft:overworld', FINGERPRINT, undefined],
    [profile({ loader: 'quilt', displayName: '' }), 'minecraft:overworld', FINGERPRINT, 'Managed world profile is invalid: Managed world display name must not be empty.; Unsupported Minecraft loader.'],
    [profile(), 'minecraft:overworld', 'c'.repeat(64), 'Managed world fingerprint does not match the job.'],
    [profile(), 'minecraft:the_end', FINGERPRINT, 'Managed world does not contain dimension minecraft:the_end.'],
  ])('%#: %s %s', (candidate, dimensionId, fingerprint, message) => {
    const call = () => assertProfileAcceptsJob(candidate, dimensionId, fingerprint);
    if (message === undefined) expect(call).not.toThrow();
    else expect(call).toThrow(message);
  });
});
