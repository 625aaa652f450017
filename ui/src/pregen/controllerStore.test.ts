import { describe, expect, it, vi } from 'vitest';
import { reactive } from 'vue';
import type { PregenControllerDocument, PregenControllerDocumentKind } from '../bridge/nativePregenControllerClient';
import { type PregenControllerPersistence, PregenControllerStore } from './controllerStore';
import { HANG_GUARD_MS } from '../testing/hangGuard';
import type { PregenJobInput } from './job';
import type { ManagedWorldProfileV2 } from './managedWorldProfile';

const FINGERPRINT = 'a'.repeat(64);
const OVERWORLD = 'minecraft:overworld';

function profile(profileId = 'world-1', change: Partial<ManagedWorldProfileV2> = {}): ManagedWorldProfileV2 {
  return {
    schema: 'veyra-relief-lab.pregen-managed-world.v2',
    profileId,
    displayName: profileId,
    fingerprint: FINGERPRINT,
    serverRoot: '/srv/server',
    worldRoot: '/srv/server/world',
    minecraftVersion: '1.21.1',
    loader: 'neoforge',
    dimensions: [{ dimensionId: OVERWORLD, regionRoot: 'region', entityRoot: 'entities', poiRoot: 'poi' }],
    protectionZones: [],
    ...change,
  };
}

function jobInput(jobId: string, change: Partial<PregenJobInput> = {}): PregenJobInput {
  return {
    jobId,
    profileId: 'world-1',
    profileFingerprint: FINGERPRINT,
    dimensionId: OVERWORLD,
    operation: 'generate',
    selection: { kind: 'square', center: { x: 0, z: 0 }, radiusChunks: 1 },
    priority: 0,
    createdAt: 1,
    ...change,
  };
}

/** Documents in memory, keyed "kind/id"; a save may be held until the test lets it go. */
class MemoryDocuments implements PregenControllerPersistence {
  readonly documents = new Map<string, PregenControllerDocument>();
  readonly saves: string[] = [];
  hold: (() => Promise<void>) | undefined;
  failSave: string | undefined;
  failLoad: string | undefined;

  async save(kind: PregenControllerDocumentKind, id: string, document: PregenControllerDocument) {
    this.saves.push(`${kind}/${id}`);
    // As the bridge sends it: JSON text.
    const copy = JSON.parse(JSON.stringify(document)) as PregenControllerDocument;
    if (this.hold) await this.hold();
    if (this.failSave) throw new Error(this.failSave);
    this.documents.set(`${kind}/${id}`, copy);
  }

  async load(kind: PregenControllerDocumentKind, id: string) {
    if (this.failLoad) throw new Error(this.failLoad);
    const document = this.documents.get(`${kind}/${id}`);
    return document ? structuredClone(document) : undefined;
  }
}

async function storeWithJobs(...jobIds: string[]) {
  const documents = new MemoryDocuments();
  const store = new PregenControllerStore(documents);
  await store.registerProfile(profile());
  for (const [i, jobId] of jobIds.entries()) await store.enqueue(jobInput(jobId, { createdAt: i }));
  return { documents, store };
}

describe('registering and queueing', () => {
  it('saves a plain copy of the profile, then adopts it', async () => {
    const documents = new MemoryDocuments();
    const store = new PregenControllerStore(documents);
    await store.registerProfile({ ...profile(), worldSeed: undefined });
    expect(documents.documents.get('managed_world/world-1')).toEqual(profile());
    expect(Object.keys(store.snapshot().profiles)).toEqual(['world-1']);
  });

  it('saves nothing for an invalid profile', async () => {
    const documents = new MemoryDocuments();
    const store = new PregenControllerStore(documents);
    await expect(store.registerProfile(profile('world-1', { loader: 'quilt', serverRoot: 'srv' }))).rejects.toThrow(
      'Managed world profile is invalid: Unsupported Minecraft loader.; Server root must be absolute.',
    );
    expect(documents.saves).toEqual([]);
  });

  it.each([
    [jobInput('j', { profileId: 'world-9' }), 'Pregen jobs require a registered managed world: world-9'],
    [jobInput('j', { profileFingerprint: 'b'.repeat(64) }), 'Managed world fingerprint does not match the job.'],
    [jobInput('j', { dimensionId: 'minecraft:the_end' }), 'Managed world does not contain dimension minecraft:the_end.'],
    [jobInput('j', { selection: { kind: 'circle', center: { x: 0, z: 0 }, radiusChunks: -2 } }), 'Chunk radius must be non-negative.'],
    [jobInput('a'), 'Duplicate job id: a'],
  ])('refuses to enqueue without saving (%#)', async (input, message) => {
    const { documents, store } = await storeWithJobs('a');
    const saves = documents.saves.length;
    await expect(store.enqueue(input)).rejects.toThrow(message);
    expect(documents.saves.length).toBe(saves);
  });

  it('keeps the snapshot when a save fails, and the next change still runs', async () => {
    const { documents, store } = await storeWithJobs('a');
    const before = store.snapshot();
    documents.failSave = 'pregen controller store write failed: disk full';
    await expect(store.setJobStatus('a', 'active')).rejects.toThrow('disk full');
    expect(store.snapshot()).toEqual(before);
    documents.failSave = undefined;
    await store.setJobStatus('a', 'paused');
    expect(store.snapshot().queue.jobs[0]!.status).toBe('paused');
  });

  it('hands out copies: changing a snapshot changes nothing stored', async () => {
    const { store } = await storeWithJobs('a');
    const snapshot = store.snapshot();
    snapshot.queue.jobs[0]!.status = 'failed';
    snapshot.profiles['world-1']!.displayName = 'x';
    expect(store.snapshot().queue.jobs[0]!.status).toBe('queued');
    expect(store.snapshot().profiles['world-1']!.displayName).toBe('world-1');
  });

  it('reprioritises, duplicates, removes and clears through saved queues', async () => {
    const { documents, store } = await storeWithJobs('a', 'b');
    await store.reprioritize('b', 4);
    await store.duplicate('b', 'b-copy-7', 7);
    await store.setJobStatus('a', 'aborted');
    await store.remove('a');
    await store.setJobStatus('b', 'completed');
    await store.clearFinished();
    const jobs = store.snapshot().queue.jobs;
    expect(jobs.map((j) => [j.jobId, j.priority, j.status])).toEqual([['b-copy-7', 4, 'queued']]);
    expect(documents.documents.get('queue/controller')).toEqual(store.snapshot().queue);
  });
});

describe('overlapping changes', () => {
  it('keeps both a slow operator save and a status poll that lands meanwhile', async () => {
    const { documents, store } = await storeWithJobs('running');
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    documents.hold = () => gate;
    const operator = store.enqueue(jobInput('next', { createdAt: 5 }));
    const poll = store.setJobStatus('running', 'completed');
    await vi.waitFor(() => expect(documents.saves.at(-1)).toBe('queue/controller'), { timeout: HANG_GUARD_MS });
    release();
    await Promise.all([operator, poll]);
    const expected = [
      ['running', 'completed'],
      ['next', 'queued'],
    ];
    expect(store.snapshot().queue.jobs.map((j) => [j.jobId, j.status])).toEqual(expected);
    expect((documents.documents.get('queue/controller')!.jobs as { jobId: string; status: string }[]).map((j) => [j.jobId, j.status])).toEqual(expected);
  });

  it('starts a change after a failed one from the queue adopted before it', async () => {
    const { store } = await storeWithJobs('a');
    const failing = store.enqueue(jobInput('a'));
    const next = store.enqueue(jobInput('b'));
    await expect(failing).rejects.toThrow('Duplicate job id: a');
    await next;
    expect(store.snapshot().queue.jobs.map((j) => j.jobId)).toEqual(['a', 'b']);
  });
});

describe('prepareLedger', () => {
  it('saves the waiting work of one dimension under the folded ledger key', async () => {
    const { documents, store } = await storeWithJobs('a', 'b');
    const ledger = await store.prepareLedger('world-1', OVERWORLD, 99);
    expect(documents.saves.at(-1)).toBe('ledger/world-1_minecraft_overworld');
    expect(Object.keys(ledger.entries)).toHaveLength(9);
    expect(ledger.entries['0,0']!.ownerJobIds).toEqual(['a', 'b']);
    expect(store.snapshot().ledgers['world-1:minecraft:overworld']).toEqual(ledger);
  });

  it.each([
    ['an unregistered world', 'world-2', 'Cannot prepare a ledger for unregistered world: world-2'],
    ['a world whose jobs are finished', 'world-1', 'No queued pregen work exists for world-1/minecraft:overworld.'],
  ])('refuses %s', async (_case, profileId, message) => {
    const { store } = await storeWithJobs('a');
    await store.setJobStatus('a', 'completed');
    await expect(store.prepareLedger(profileId, OVERWORLD, 1)).rejects.toThrow(message);
  });
});

describe('documents that arrive as the page\'s reactive state', () => {
  it('hands out plain snapshots and ledgers', async () => {
    const { documents, store } = await storeWithJobs('a');
    await store.prepareLedger('world-1', OVERWORLD, 5);
    const plain = store.snapshot();
    // A persistence that answers with the objects the page keeps.
    const reactiveLoads: PregenControllerPersistence = {
      save: (kind, id, document) => documents.save(kind, id, document),
      load: async (kind, id) => {
        const document = await documents.load(kind, id);
        return document && reactive(document);
      },
    };
    const fresh = new PregenControllerStore(reactiveLoads);
    await fresh.hydrate(['world-1'], [{ profileId: 'world-1', dimensionId: OVERWORLD }]);
    expect(fresh.snapshot()).toEqual(plain);
    await fresh.duplicate('a', 'a-copy-7', 7);
    expect(fresh.snapshot().queue.jobs.map((j) => j.jobId)).toEqual(['a', 'a-copy-7']);
    const ledger = await fresh.prepareLedger('world-1', OVERWORLD, 8);
    expect(structuredClone(ledger)).toEqual(ledger);
  });
});

describe('hydrate', () => {
  it('skips missing worlds and adopts the stored queue and ledgers, dropping what it did not load', async () => {
    const { documents, store } = await storeWithJobs('a');
    await store.prepareLedger('world-1', OVERWORLD, 5);
    const fresh = new PregenControllerStore(documents);
    await fresh.hydrate(['world-0', 'world-1'], [{ profileId: 'world-1', dimensionId: OVERWORLD }, { profileId: 'world-1', dimensionId: 'minecraft:the_end' }]);
    expect(fresh.snapshot()).toEqual(store.snapshot());
    await fresh.hydrate([], []);
    expect(fresh.snapshot()).toEqual({ profiles: {}, queue: store.snapshot().queue, ledgers: {} });
    const empty = new PregenControllerStore(new MemoryDocuments());
    await empty.hydrate(['world-1'], []);
    expect(empty.snapshot().queue).toEqual({ schema: 'veyra-relief-lab.pregen-queue.v2', jobs: [] });
  });

  it.each([
    ['a stored profile that no longer validates', (d: MemoryDocuments) => d.documents.set('managed_world/world-2', { ...profile('world-2'), fingerprint: '' }), 'Stored managed world profile is invalid: Managed world fingerprint must not be empty.'],
    ['a failing load', (d: MemoryDocuments) => (d.failLoad = 'pregen controller document is invalid JSON'), 'pregen controller document is invalid JSON'],
  ])('adopts nothing after %s', async (_case, spoil, message) => {
    const { documents, store } = await storeWithJobs('a');
    const fresh = new PregenControllerStore(documents);
    await fresh.hydrate(['world-1'], []);
    const before = fresh.snapshot();
    spoil(documents);
    await store.registerProfile(profile('world-3'));
    await expect(fresh.hydrate(['world-1', 'world-2', 'world-3'], [])).rejects.toThrow(message);
    expect(fresh.snapshot()).toEqual(before);
  });
});
