// The page's pregen store against the running program: documents saved through the program's
// bridge, read back by a fresh store.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createProgramHome, skipWithoutProgram, startProgram, type ProgramHome, type RunningProgram } from './desktopProgram';
import type { NativePregenControllerClient } from '../src/bridge/nativePregenControllerClient';
import { createNativePregenControllerPersistence, PregenControllerStore } from '../src/pregen/controllerStore';
import type { ManagedWorldProfileV2 } from '../src/pregen/managedWorldProfile';
import { programClient } from './pregenPage';

const FINGERPRINT = '0123456789abcdef'.repeat(4);
const OVERWORLD = 'minecraft:overworld';

const profile: ManagedWorldProfileV2 = {
  schema: 'veyra-relief-lab.pregen-managed-world.v2',
  profileId: 'world-1',
  displayName: 'World One',
  fingerprint: FINGERPRINT,
  serverRoot: '/srv/server',
  worldRoot: '/srv/server/world',
  minecraftVersion: '1.21.1',
  worldSeed: '-4172144997902289642',
  loader: 'neoforge',
  dimensions: [{ dimensionId: OVERWORLD, regionRoot: 'region', entityRoot: 'entities', poiRoot: 'poi' }],
  protectionZones: [
    { id: 'spawn', dimensionId: OVERWORLD, source: 'spawn', selection: { kind: 'square', center: { x: 0, z: 0 }, radiusChunks: 4 }, overrideAllowed: false },
  ],
  runtime: {
    javaExecutable: '/usr/bin/java',
    serverJar: 'server.jar',
    runtimeArtifact: 'mods/veyra_pregen-neoforge-0.1.0.jar',
    runtimeArtifactSha256: 'ab'.repeat(32),
    maxHeapMiB: 4096,
  },
};

describe.skipIf(skipWithoutProgram)('the pregen store against the program', () => {
  let home: ProgramHome;
  let program: RunningProgram;
  let client: NativePregenControllerClient;

  beforeAll(async () => {
    home = createProgramHome();
    program = await startProgram(home);
    client = programClient(program);
  });

  afterAll(async () => {
    await program?.stop();
  });

  it('registers, enqueues and duplicates, and a fresh store reads the same back', async () => {
    const store = new PregenControllerStore(createNativePregenControllerPersistence(client));
    await store.registerProfile(profile);
    const job = {
      profileId: 'world-1',
      profileFingerprint: FINGERPRINT,
      dimensionId: OVERWORLD,
      operation: 'generate' as const,
      priority: 0,
    };
    await store.enqueue({ ...job, jobId: 'job-1000', createdAt: 1000, selection: { kind: 'rectangle', from: { x: 8, z: 8 }, to: { x: 0, z: 0 } } });
    await store.enqueue({ ...job, jobId: 'job-2000', createdAt: 2000, selection: { kind: 'circle', center: { x: 3, z: -2 }, radiusChunks: 8 } });
    await store.duplicate('job-1000', 'job-1000-copy-3000', 3000);
    await expect(store.enqueue({ ...job, jobId: 'job-2000', createdAt: 4000, selection: { kind: 'square', center: { x: 0, z: 0 }, radiusChunks: 1 } })).rejects.toThrow(
      'Duplicate job id: job-2000',
    );

    const snapshot = store.snapshot();
    expect(snapshot.queue.jobs.map((j) => [j.jobId, j.chunkCount, j.status])).toEqual([
      ['job-1000', 81, 'queued'],
      ['job-2000', 197, 'queued'],
      ['job-1000-copy-3000', 81, 'queued'],
    ]);

    // The program stored both documents, keys in byte order.
    expect(await client.listPregenControllerDocuments('managed_world')).toEqual(['world-1']);
    expect(await client.listPregenControllerDocuments('queue')).toEqual(['controller']);
    const folder = join(home.configDir, 'pregen-controller');
    const queueFile = readdirSync(folder).find((name) => name.endsWith('-controller.json'))!;
    const stored = JSON.parse(readFileSync(join(folder, queueFile), 'utf8'));
    expect(Object.keys(stored.jobs[0])).toEqual([...Object.keys(stored.jobs[0])].sort());
    expect(stored.jobs).toHaveLength(3);

    const fresh = new PregenControllerStore(createNativePregenControllerPersistence(client));
    await fresh.hydrate(['world-1', 'world-2'], [{ profileId: 'world-1', dimensionId: OVERWORLD }]);
    expect(fresh.snapshot()).toEqual(snapshot);
  });

  it('passes the program\'s own refusal on unchanged', async () => {
    const persistence = createNativePregenControllerPersistence(client);
    await expect(persistence.save('managed_world', 'world-9', { schema: 'veyra-relief-lab.pregen-queue.v2', jobs: [] })).rejects.toThrow(
      'unexpected pregen document schema: veyra-relief-lab.pregen-queue.v2',
    );
    await expect(persistence.load('ledger', 'world-9_minecraft_overworld')).resolves.toBeUndefined();
  });
});
