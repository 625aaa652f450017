/**
 * The page's copy of the managed worlds, the queue and the chunk ledgers. Every change is saved
 * as a controller document first and adopted only after the save, so the page never shows what
 * was not stored. Changes run one after another, each from the queue the previous one adopted:
 * a status poll finishing a job while an operator action saves must not undo either of them.
 */
import type {
  NativePregenControllerClient,
  PregenControllerDocument,
  PregenControllerDocumentKind,
} from '../bridge/nativePregenControllerClient';
import { type ChunkLedgerV2, controllerDocumentId, createLedger, ledgerKey } from './chunkLedger';
import { jsonCopy } from '../shared/jsonCopy';
import { createJob, isFinishedStatus, type PregenJobInput, type PregenJobStatus } from './job';
import {
  buildWorkGraph,
  createQueue,
  duplicateQueuedJob,
  enqueueJob,
  type PregenQueueV2,
  removeFinishedJobs,
  removeJob,
  reprioritizeQueuedJob,
  setJobStatus,
} from './jobQueue';
import {
  assertProfileAcceptsJob,
  type ManagedWorldProfileV2,
  profileValidationMessage,
  validateManagedWorldProfile,
} from './managedWorldProfile';

export interface PregenControllerPersistence {
  save(kind: PregenControllerDocumentKind, id: string, document: PregenControllerDocument): Promise<void>;
  load(kind: PregenControllerDocumentKind, id: string): Promise<PregenControllerDocument | undefined>;
}

export interface PregenControllerSnapshot {
  profiles: Record<string, ManagedWorldProfileV2>;
  queue: PregenQueueV2;
  ledgers: Record<string, ChunkLedgerV2>;
}

export interface LedgerReference {
  profileId: string;
  dimensionId: string;
}

const QUEUE_DOCUMENT_ID = 'controller';

/** The documents through the native store; the saved path is not needed here. */
export function createNativePregenControllerPersistence(client: NativePregenControllerClient): PregenControllerPersistence {
  return {
    save: async (kind, id, document) => {
      await client.savePregenControllerDocument(kind, id, document);
    },
    load: (kind, id) => client.loadPregenControllerDocument(kind, id),
  };
}

function asDocument(value: object): PregenControllerDocument {
  return value as unknown as PregenControllerDocument;
}

export class PregenControllerStore {
  private profiles: Record<string, ManagedWorldProfileV2> = {};
  private queue: PregenQueueV2 = createQueue();
  private ledgers: Record<string, ChunkLedgerV2> = {};
  /** The end of the last change; the next one starts after it, however it ended. */
  private tail: Promise<unknown> = Promise.resolve();

  constructor(private readonly persistence: PregenControllerPersistence) {}

  snapshot(): PregenControllerSnapshot {
    return jsonCopy({ profiles: this.profiles, queue: this.queue, ledgers: this.ledgers });
  }

  registerProfile(profile: ManagedWorldProfileV2): Promise<void> {
    return this.serialised(async () => {
      const plain = jsonCopy(profile);
      const result = validateManagedWorldProfile(plain);
      if (!result.ok) throw new Error(profileValidationMessage('Managed world profile is invalid: ', result));
      await this.persistence.save('managed_world', plain.profileId, asDocument(plain));
      this.profiles = { ...this.profiles, [plain.profileId]: plain };
    });
  }

  enqueue(input: PregenJobInput): Promise<void> {
    return this.changeQueue((queue) => {
      const plain = jsonCopy(input);
      const profile = this.profiles[plain.profileId];
      if (!profile) throw new Error(`Pregen jobs require a registered managed world: ${plain.profileId}`);
      assertProfileAcceptsJob(profile, plain.dimensionId, plain.profileFingerprint);
      return enqueueJob(queue, createJob(plain));
    });
  }

  setJobStatus(jobId: string, status: PregenJobStatus): Promise<void> {
    return this.changeQueue((queue) => setJobStatus(queue, jobId, status));
  }

  reprioritize(jobId: string, priority: number): Promise<void> {
    return this.changeQueue((queue) => reprioritizeQueuedJob(queue, jobId, priority));
  }

  duplicate(jobId: string, newJobId: string, createdAt: number): Promise<void> {
    return this.changeQueue((queue) => duplicateQueuedJob(queue, jobId, newJobId, createdAt));
  }

  remove(jobId: string): Promise<void> {
    return this.changeQueue((queue) => removeJob(queue, jobId));
  }

  clearFinished(): Promise<void> {
    return this.changeQueue((queue) => removeFinishedJobs(queue));
  }

  prepareLedger(profileId: string, dimensionId: string, createdAt: number): Promise<ChunkLedgerV2> {
    return this.serialised(async () => {
      const profile = this.profiles[profileId];
      if (!profile) throw new Error(`Cannot prepare a ledger for unregistered world: ${profileId}`);
      const jobs = this.queue.jobs.filter(
        (job) => job.profileId === profileId && job.dimensionId === dimensionId && !isFinishedStatus(job.status),
      );
      if (jobs.length === 0) throw new Error(`No queued pregen work exists for ${profileId}/${dimensionId}.`);
      const ledger = createLedger(profile, buildWorkGraph(jobs), createdAt);
      const key = ledgerKey(profileId, dimensionId);
      await this.persistence.save('ledger', controllerDocumentId(key), asDocument(ledger));
      this.ledgers = { ...this.ledgers, [key]: ledger };
      return jsonCopy(ledger);
    });
  }

  /** Loads the given worlds, the queue and the ledgers, and adopts them together or not at all. */
  hydrate(profileIds: readonly string[], ledgerReferences: readonly LedgerReference[]): Promise<void> {
    return this.serialised(async () => {
      const profiles: Record<string, ManagedWorldProfileV2> = {};
      for (const profileId of profileIds) {
        const stored = (await this.persistence.load('managed_world', profileId)) as ManagedWorldProfileV2 | undefined;
        if (!stored) continue;
        const result = validateManagedWorldProfile(stored);
        if (!result.ok) throw new Error(profileValidationMessage('Stored managed world profile is invalid: ', result));
        profiles[profileId] = stored;
      }
      const queue = (await this.persistence.load('queue', QUEUE_DOCUMENT_ID)) as PregenQueueV2 | undefined;
      const ledgers: Record<string, ChunkLedgerV2> = {};
      for (const reference of ledgerReferences) {
        const key = ledgerKey(reference.profileId, reference.dimensionId);
        const ledger = (await this.persistence.load('ledger', controllerDocumentId(key))) as ChunkLedgerV2 | undefined;
        if (ledger) ledgers[key] = ledger;
      }
      this.profiles = profiles;
      this.queue = queue ?? createQueue();
      this.ledgers = ledgers;
    });
  }

  /** The queue as the change leaves it, saved, then adopted. */
  private changeQueue(change: (queue: PregenQueueV2) => PregenQueueV2): Promise<void> {
    return this.serialised(async () => {
      const next = change(this.queue);
      await this.persistence.save('queue', QUEUE_DOCUMENT_ID, asDocument(next));
      this.queue = next;
    });
  }

  private serialised<T>(change: () => Promise<T>): Promise<T> {
    const run = this.tail.then(() => change());
    this.tail = run.catch(() => undefined);
    return run;
  }
}
