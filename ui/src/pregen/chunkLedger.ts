/**
 * The chunk ledger: for one dimension of one managed world, every chunk that waiting and running
 * jobs will touch, with its owners and operations. Written once as "pending"; nothing in the
 * program advances it.
 */
import type { ManagedWorldProfileV2 } from './managedWorldProfile';
import type { ChunkWorkOperation, QueuedChunkWork } from './jobQueue';

export const CHUNK_LEDGER_SCHEMA = 'veyra-relief-lab.pregen-ledger.v2';

export type ChunkState =
  | 'existing_external'
  | 'protected'
  | 'pending'
  | 'queued'
  | 'generating'
  | 'generated'
  | 'verified'
  | 'reset_pending'
  | 'reset_complete'
  | 'failed'
  | 'interrupted'
  | 'skipped';

export interface ChunkLedgerEntryV2 {
  chunkKey: string;
  state: ChunkState;
  ownerJobIds: string[];
  operations: ChunkWorkOperation[];
  attemptCount: number;
  updatedAt: number;
  lastError?: string;
  worldRevision?: string;
  checkpointId?: string;
}

export interface ChunkLedgerV2 {
  schema: string;
  profileId: string;
  profileFingerprint: string;
  dimensionId: string;
  createdAt: number;
  updatedAt: number;
  checkpointSequence: number;
  activeCheckpointId?: string;
  entries: Record<string, ChunkLedgerEntryV2>;
}

function chunkOf(key: string): { x: number; z: number } {
  const [x, z] = key.split(',').map(Number);
  return { x: x!, z: z! };
}

export function createLedger(profile: ManagedWorldProfileV2, workGraph: readonly QueuedChunkWork[], createdAt: number): ChunkLedgerV2 {
  if (!Number.isFinite(createdAt) || createdAt < 0) throw new Error('Ledger creation time must be finite and non-negative.');
  if (workGraph.length === 0) throw new Error('A chunk ledger requires at least one work item.');
  const dimensionId = workGraph[0]!.dimensionId;
  const rows: QueuedChunkWork[] = [];
  const seen = new Set<string>();
  for (const row of workGraph) {
    if (row.profileId !== profile.profileId) throw new Error('Work graph profile does not match managed world profile.');
    if (row.dimensionId !== dimensionId) throw new Error('A chunk ledger must contain exactly one dimension.');
    if (seen.has(row.chunkKey)) throw new Error(`Duplicate chunk work: ${row.chunkKey}`);
    seen.add(row.chunkKey);
    rows.push(row);
  }
  // Held in row order (z, then x); the store writes the keys in byte order.
  rows.sort((a, b) => {
    const p = chunkOf(a.chunkKey);
    const q = chunkOf(b.chunkKey);
    return p.z - q.z || p.x - q.x;
  });
  const entries: Record<string, ChunkLedgerEntryV2> = {};
  for (const row of rows) {
    entries[row.chunkKey] = {
      chunkKey: row.chunkKey,
      state: 'pending',
      ownerJobIds: [...row.ownerJobIds],
      operations: [...row.operations],
      attemptCount: 0,
      updatedAt: createdAt,
    };
  }
  return {
    schema: CHUNK_LEDGER_SCHEMA,
    profileId: profile.profileId,
    profileFingerprint: profile.fingerprint,
    dimensionId,
    createdAt,
    updatedAt: createdAt,
    checkpointSequence: 0,
    entries,
  };
}

/** The key a ledger is held under: the world and the dimension. */
export function ledgerKey(profileId: string, dimensionId: string): string {
  return `${profileId}:${dimensionId}`;
}

/** A controller document id made of any text: other characters folded to "_", cut to 96. */
export function controllerDocumentId(text: string): string {
  const id = text.replace(/[^A-Za-z0-9_-]+/g, '_').replace(/^_+|_+$/g, '');
  if (id === '') throw new Error('Controller document id cannot be empty.');
  return id.slice(0, 96);
}
