import { describe, expect, it } from 'vitest';
import type { ChunkSelection } from './chunkSelection';
import {
  beginPregenAreaSelection,
  cancelPregenAreaSelection,
  commitPregenAreaSelection,
  createPregenMapSelectionState,
  type PregenMapSelectionState,
  setPregenAreaSelectionShape,
  updatePregenAreaSelection,
} from './selectionDraft';

const scope = { profileId: 'world-1', profileFingerprint: 'ab'.repeat(32), dimensionId: 'minecraft:overworld' };
const reversed: ChunkSelection = { kind: 'rectangle', from: { x: 8, z: 8 }, to: { x: 0, z: 0 } };
const normalised: ChunkSelection = { kind: 'rectangle', from: { x: 0, z: 0 }, to: { x: 8, z: 8 } };
const circle: ChunkSelection = { kind: 'circle', center: { x: 1, z: 2 }, radiusChunks: 3 };
const empty = createPregenMapSelectionState();

function begun(selection: ChunkSelection | null = null): PregenMapSelectionState {
  return beginPregenAreaSelection(empty, scope, selection, 'rectangle', 'chunks');
}

describe('beginning a drawing', () => {
  it.each([
    [null, 'armed', null],
    [reversed, 'editing', normalised],
  ])('with %j starts %s', (selection, mode, expected) => {
    const { draft } = begun(selection);
    expect(draft).toEqual({
      scope,
      selection: expected,
      committedSelection: expected,
      mode,
      shape: 'rectangle',
      returnWorkspace: 'pregen',
      returnTab: 'chunks',
    });
    // Two copies: moving the drawn area leaves the one to return on cancel alone.
    if (expected !== null) expect(draft!.selection).not.toBe(draft!.committedSelection);
  });

  it.each([
    [{ ...scope, profileFingerprint: '' }],
    [{ ...scope, profileId: '  ' }],
    [{ ...scope, dimensionId: '\t' }],
  ])('refuses the scope %j', (badScope) => {
    expect(() => beginPregenAreaSelection(empty, badScope, null, 'circle', 'plan')).toThrow(
      'Pregen map selection requires a verified world and dimension scope.',
    );
  });
});

describe('drawing operations', () => {
  it.each([
    ['update', (s: PregenMapSelectionState) => updatePregenAreaSelection(s, circle)],
    ['shape', (s: PregenMapSelectionState) => setPregenAreaSelectionShape(s, 'circle')],
  ])('%s without a drawing is refused', (_name, operation) => {
    expect(() => operation(empty)).toThrow('Pregen area selection is not active.');
  });

  it.each([
    [circle, undefined, 'drawing'],
    [null, undefined, 'armed'],
    [circle, 'editing', 'editing'],
  ] as const)('update to %j (mode %s) gives mode %s', (selection, mode, expected) => {
    const state = begun(normalised);
    const next = updatePregenAreaSelection(state, selection, mode);
    expect(next.draft!.selection).toEqual(selection);
    expect(next.draft!.mode).toBe(expected);
    expect(next.draft!.committedSelection).toEqual(normalised);
    expect(state.draft!.selection).toEqual(normalised);
  });

  it('a shape change arms the drawing and keeps its area', () => {
    const drawing = updatePregenAreaSelection(begun(), circle);
    const next = setPregenAreaSelectionShape(drawing, 'square');
    expect(next.draft).toMatchObject({ shape: 'square', mode: 'armed', selection: circle });
  });

  it('commits the normalised area with the scope and return tab', () => {
    const drawing = updatePregenAreaSelection(begun(), reversed);
    expect(commitPregenAreaSelection(drawing)).toEqual({ state: { draft: null }, selection: normalised, scope, returnTab: 'chunks' });
  });

  it.each([
    ['without a draft', empty],
    ['with a cleared area', updatePregenAreaSelection(begun(circle), null)],
  ])('refuses to commit %s', (_case, state) => {
    expect(() => commitPregenAreaSelection(state)).toThrow('Draw or choose a Pregen area before applying it.');
  });

  it.each([
    ['a drawing begun with an area', updatePregenAreaSelection(begun(reversed), circle), normalised, scope, 'chunks'],
    ['a drawing begun without one', updatePregenAreaSelection(begun(), circle), null, scope, 'chunks'],
    ['no drawing', empty, null, null, 'plan'],
  ])('cancelling %s gives back its starting area', (_case, state, selection, expectedScope, returnTab) => {
    expect(cancelPregenAreaSelection(state)).toEqual({ state: { draft: null }, selection, scope: expectedScope, returnTab });
  });
});
