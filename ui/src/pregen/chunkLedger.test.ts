import { describe, expect, it } from 'vitest';
import { controllerDocumentId, createLedger, ledgerKey } from './chunkLedger';
import type { QueuedChunkWork } from './jobQueue';
import type { ManagedWorldProfileV2 } from './managedWorldProfile';

const profile = { profileId: 'world-1', fingerprint: 'e'.repeat(64) } as ManagedWorldProfileV2;
const row = (chunkKey: string, change: Partial<QueuedChunkWork> = {}): QueuedChunkWork => ({
  profileId: 'world-1',
  dimensionId: 'minecraft:overworld',
  chunkKey,
  operations: ['generate'],
  ownerJobIds: ['job-1'],
  ...change,
});

describe('createLedger', () => {
  it('holds the chunks in row order and writes every entry pending', () => {
    const ledger = createLedger(profile, [row('10,0'), row('-1,0'), row('2,0', { operations: ['reset', 'generate'], ownerJobIds: ['a', 'b'] }), row('0,0'), row('5,-1')], 1234);
    expect(Object.keys(ledger.entries)).toEqual(['5,-1', '-1,0', '0,0', '2,0', '10,0']);
    // The store writes keys in byte order: -1,0 / 0,0 / 10,0 / 2,0 / 5,-1.
    expect(Object.keys(ledger.entries).sort()).toEqual(['-1,0', '0,0', '10,0', '2,0', '5,-1']);
    expect(ledger).toMatchObject({
      schema: 'veyra-relief-lab.pregen-ledger.v2',
      profileId: 'world-1',
      profileFingerprint: 'e'.repeat(64),
      dimensionId: 'minecraft:overworld',
      createdAt: 1234,
      updatedAt: 1234,
      checkpointSequence: 0,
    });
    expect(ledger).not.toHaveProperty('activeCheckpointId');
    expect(ledger.entries['2,0']).toEqual({ chunkKey: '2,0', state: 'pending', ownerJobIds: ['a', 'b'], operations: ['reset', 'generate'], attemptCount: 0, updatedAt: 1234 });
  });

  it.each([
    [[row('0,0')], -1, 'Ledger creation time must be finite and non-negative.'],
    [[], 5, 'A chunk ledger requires at least one work item.'],
    [[row('0,0'), row('1,0', { profileId: 'world-2' })], 5, 'Work graph profile does not match managed world profile.'],
    [[row('0,0'), row('1,0', { dimensionId: 'minecraft:the_end' })], 5, 'A chunk ledger must contain exactly one dimension.'],
    [[row('0,0'), row('0,0')], 5, 'Duplicate chunk work: 0,0'],
  ])('%#: refuses with %s', (rows, createdAt, message) => {
    expect(() => createLedger(profile, rows, createdAt)).toThrow(message);
  });
});

describe('ledger document ids', () => {
  it.each([
    [ledgerKey('world-1', 'minecraft:overworld'), 'world-1_minecraft_overworld'],
    [ledgerKey('world-2', 'minecraft:the_end'), 'world-2_minecraft_the_end'],
    ['::a..b::', 'a_b'],
    ['__x__', 'x'],
    [`${'w'.repeat(90)}:minecraft:overworld`, `${'w'.repeat(90)}_minec`],
  ])('%s is stored as %s', (key, id) => {
    expect(controllerDocumentId(key)).toBe(id);
  });

  it('refuses a key with nothing left', () => {
    expect(() => controllerDocumentId(':/:')).toThrow('Controller document id cannot be empty.');
  });
});
