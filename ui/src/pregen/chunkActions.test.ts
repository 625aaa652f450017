import { describe, expect, it } from 'vitest';
import { NativePregenControllerClient } from '../bridge/nativePregenControllerClient';
import type { ChunkSelection } from './chunkSelection';
import { createChunkActions } from './chunkActions';
import type { PregenConfirmationRequest } from './pregenWorkspace';

function workspace(area: ChunkSelection, count: number, fail = false) {
  const calls: [string, Record<string, unknown>][] = [];
  const client = new NativePregenControllerClient(async (command, args) => {
    calls.push([command, args as Record<string, unknown>]);
    if (fail) throw new Error("chunk reset intersects protected zone 'spawn'");
    // One row in the chunk presence encoding: chunk (0, 0) with terrain only.
    return command === 'inspect_managed_world_chunks' ? new Uint8Array([1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1]) : null;
  });
  const state = {
    form: { profileId: 'main', dimensionId: 'minecraft:overworld', overrideIds: ' spawn , ,', restoreOperationId: '' },
    messages: [] as string[],
    presence: [] as unknown[],
    confirmation: null as PregenConfirmationRequest | null,
  };
  const actions = createChunkActions({
    client,
    form: state.form,
    areaReady: () => true,
    area: () => area,
    selectedCount: () => count,
    setPresence: (rows) => (state.presence = rows),
    guard: async (action) => {
      try {
        await action();
      } catch (error) {
        state.messages.push((error as Error).message);
      }
    },
    say: (text) => state.messages.push(text),
    confirm: (request) => (state.confirmation = request),
    now: () => 1_700_000_000_123,
  });
  return { state, actions, calls };
}

const small: ChunkSelection = { kind: 'rectangle', from: { x: 0, z: 0 }, to: { x: 1, z: 0 } };

describe('inspection', () => {
  it('runs at once for an ordinary area', async () => {
    const { state, actions, calls } = workspace(small, 2);
    await actions.inspect();
    expect(calls[0]![1].chunks).toEqual([{ x: 0, z: 0 }, { x: 1, z: 0 }]);
    expect(state.confirmation).toBeNull();
    expect(state.messages).toEqual(['Inspected 1 chunk headers.']);
  });

  it('asks first above 262,144 chunks and lists nothing before the answer', async () => {
    const large: ChunkSelection = { kind: 'rectangle', from: { x: 0, z: 0 }, to: { x: 512, z: 511 } };
    const { state, actions, calls } = workspace(large, 262_656);
    await actions.inspect();
    expect(calls).toEqual([]);
    expect(state.confirmation).toMatchObject({ kind: 'large-area', title: 'Inspect a large area?', message: '262,656 chunks will be materialized for inspection.', confirmLabel: 'Inspect chunks' });
    await state.confirmation!.action({ eulaAccepted: false });
    expect((calls[0]![1].chunks as unknown[]).length).toBe(262_656);
  });
});

describe('reset', () => {
  it('asks for "RESET <profileId>", sends the trimmed override ids and offers the backup for restore', async () => {
    const { state, actions, calls } = workspace(small, 2);
    actions.reset();
    expect(state.confirmation).toMatchObject({ kind: 'reset', title: 'Backup and reset 2 selected chunks?', phrase: 'RESET main', danger: true });
    await state.confirmation!.action({ eulaAccepted: false });
    expect(calls[0]).toEqual([
      'reset_managed_world_chunks',
      { profileId: 'main', dimensionId: 'minecraft:overworld', operationId: 'reset-1700000000123', chunks: [{ x: 0, z: 0 }, { x: 1, z: 0 }], protectionOverrideIds: ['spawn'] },
    ]);
    expect(state.form.restoreOperationId).toBe('reset-1700000000123');
    expect(state.messages.at(-1)).toBe('Reset completed; backup reset-1700000000123 is restorable.');
  });

  it('leaves the operation id alone when the reset fails', async () => {
    const { state, actions } = workspace(small, 2, true);
    state.form.restoreOperationId = 'reset-1';
    actions.reset();
    await state.confirmation!.action({ eulaAccepted: false });
    expect(state.form.restoreOperationId).toBe('reset-1');
    expect(state.messages.at(-1)).toBe("chunk reset intersects protected zone 'spawn'");
  });
});

describe('restore', () => {
  it('does nothing for an id of spaces', () => {
    const { state, actions } = workspace(small, 2);
    state.form.restoreOperationId = '   ';
    actions.restore();
    expect(state.confirmation).toBeNull();
  });

  it('restores the id as typed after the confirmation', async () => {
    const { state, actions, calls } = workspace(small, 2);
    state.form.restoreOperationId = 'reset-5';
    actions.restore();
    expect(state.confirmation).toMatchObject({ kind: 'restore', title: 'Restore backup reset-5?', danger: true });
    await state.confirmation!.action({ eulaAccepted: false });
    expect(calls[0]).toEqual(['restore_managed_world_chunks', { profileId: 'main', dimensionId: 'minecraft:overworld', operationId: 'reset-5' }]);
    expect(state.messages.at(-1)).toBe('Backup reset-5 restored.');
  });
});
