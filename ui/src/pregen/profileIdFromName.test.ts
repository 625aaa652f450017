import { describe, expect, it } from 'vitest';
import { nextWorldId, profileIdFromName } from './profileIdFromName';

describe('profileIdFromName', () => {
  it.each([
    ['My Server #1', [], '', 'my-server-1'],
    ['My Server #1', ['my-server-1'], '', 'my-server-1-2'],
    ['My Server #1', ['my-server-1', 'my-server-1-2'], '', 'my-server-1-3'],
    // Editing the stored world keeps its id.
    ['My Server #1', ['my-server-1'], 'my-server-1', 'my-server-1'],
    ['  --Ünïcode  World!! ', [], '', 'n-code-world'],
    ['#!?', ['world-2'], '', 'world-3'],
    ['', [], '', 'world-1'],
  ])('%j with stored %j (form id %j) -> %j', (name, stored, current, expected) => {
    expect(profileIdFromName(name, stored, current)).toBe(expected);
  });

  it('cuts a long name to 90 characters', () => {
    expect(profileIdFromName('a'.repeat(120), [], '')).toBe('a'.repeat(90));
  });
});

describe('nextWorldId', () => {
  it.each([
    [[], 'world-1'],
    [['alpha', 'beta'], 'world-3'],
    [['world-2', 'world-3', 'x'], 'world-4'],
  ])('stored %j -> %j', (stored, expected) => {
    expect(nextWorldId(stored)).toBe(expected);
  });
});
