/**
 * The Chunks tab's three flows, run by the Pregen workspace: inspect the selected area's chunks,
 * back them up and reset them, and restore such a backup. Destructive steps and large
 * inspections go through the workspace's confirmation first.
 */
import { markRaw } from 'vue';
import type { ChunkPresence, NativePregenControllerClient } from '../bridge/nativePregenControllerClient';
import { protectionOverrideIds } from './chunkPresenceView';
import type { PregenConfirmationRequest, PregenWorkspace } from './pregenWorkspace';
import { formArea } from './workspaceForm';
import { type ChunkSelection, enumerateChunkSelection, formatChunkCount, LARGE_SELECTION_CHUNKS } from './chunkSelection';
import { onManagedWorld } from './worldServer';

export interface ChunkActionsHost {
  readonly client: NativePregenControllerClient;
  /** The workspace's form; read anew each time, as the workspace replaces it. */
  readonly form: { profileId: string; dimensionId: string; overrideIds: string; restoreOperationId: string };
  /** The area counts as chosen and the world was verified in this workspace. */
  areaReady(): boolean;
  /** The form's area, normalised. */
  area(): ChunkSelection;
  selectedCount(): number;
  setPresence(rows: ChunkPresence[]): void;
  guard(action: () => Promise<void>): Promise<void>;
  say(text: string): void;
  confirm(request: PregenConfirmationRequest): void;
  /** Unix milliseconds, for the operation id. */
  now(): number;
}

export function createChunkActions(host: ChunkActionsHost) {
  function runInspection(): Promise<void> {
    return host.guard(async () => {
      const rows = await host.client.inspectManagedWorldChunks(host.form.profileId, host.form.dimensionId, enumerateChunkSelection(host.area()));
      host.setPresence(rows);
      host.say(`Inspected ${formatChunkCount(rows.length)} chunk headers.`);
    });
  }

  /** Above the large-area limit the whole chunk list is built and sent, so the operator confirms first. */
  async function inspect(): Promise<void> {
    if (!host.areaReady()) return;
    const count = host.selectedCount();
    if (count <= LARGE_SELECTION_CHUNKS) return runInspection();
    host.confirm({
      kind: 'large-area',
      title: 'Inspect a large area?',
      message: `${formatChunkCount(count)} chunks will be materialized for inspection.`,
      confirmLabel: 'Inspect chunks',
      action: () => runInspection(),
    });
  }

  function reset(): void {
    if (!host.areaReady()) return;
    host.confirm({
      kind: 'reset',
      title: `Backup and reset ${formatChunkCount(host.selectedCount())} selected chunks?`,
      message: 'Terrain, entities, and POI data will be reset together. Protected zones remain blocked unless explicitly overridden.',
      phrase: `RESET ${host.form.profileId}`,
      confirmLabel: 'Backup and reset',
      danger: true,
      action: () =>
        host.guard(async () => {
          const operationId = `reset-${host.now()}`;
          const chunks = enumerateChunkSelection(host.area());
          const { profileId, dimensionId } = host.form;
          await onManagedWorld(host.client, profileId, () => host.client.resetManagedWorldChunks(profileId, dimensionId, operationId, chunks, protectionOverrideIds(host.form.overrideIds)));
          host.form.restoreOperationId = operationId;
          host.say(`Reset completed; backup ${operationId} is restorable.`);
        }),
    });
  }

  function restore(): void {
    const operationId = host.form.restoreOperationId;
    if (operationId.trim() === '') return;
    host.confirm({
      kind: 'restore',
      title: `Restore backup ${operationId}?`,
      message: 'The chunks in this backup replace the current chunk data for the affected area.',
      confirmLabel: 'Restore backup',
      danger: true,
      action: () =>
        host.guard(async () => {
          const { profileId, dimensionId } = host.form;
          await onManagedWorld(host.client, profileId, () => host.client.restoreManagedWorldChunks(profileId, dimensionId, operationId));
          host.say(`Backup ${operationId} restored.`);
        }),
    });
  }

  return { inspect, reset, restore };
}

/** The Chunks tab's flows on a Pregen workspace's form, area, guard and status line. */
export function chunkActionsOf(pregen: PregenWorkspace) {
  const { state } = pregen;
  return createChunkActions({
    client: pregen.client,
    get form() {
      return state.form;
    },
    areaReady: () => state.areaSelected && state.worldVerified,
    area: () => formArea(state.form),
    selectedCount: () => pregen.count.value,
    // Rows are replaced, never changed: no reactive proxy for each of up to 262,144 of them.
    setPresence: (rows) => (state.presence = markRaw(rows)),
    guard: async (action) => {
      await pregen.guard.run(action);
    },
    say: pregen.setMessage,
    confirm: pregen.openConfirmation,
    now: pregen.now,
  });
}
