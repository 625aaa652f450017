/**
 * The area the operator draws on the map: one draft at a time, held by the shell and replaced by
 * these operations, never changed in place. A drawing belongs to one world and dimension (its
 * scope) and its result goes back to the Pregen workspace tab it came from.
 */
import { type ChunkSelection, normalizeChunkSelection } from './chunkSelection';

export type PregenSelectionShape = 'circle' | 'square' | 'rectangle';
export type PregenSelectionMode = 'armed' | 'drawing' | 'editing';
export type PregenReturnTab = 'plan' | 'chunks';

export interface PregenSelectionScope {
  profileId: string;
  profileFingerprint: string;
  dimensionId: string;
}

export interface PregenMapSelectionDraft {
  scope: PregenSelectionScope;
  selection: ChunkSelection | null;
  /** The area the drawing began with; cancelling gives it back. */
  committedSelection: ChunkSelection | null;
  mode: PregenSelectionMode;
  /** The shape a new drag draws. */
  shape: PregenSelectionShape;
  returnWorkspace: 'pregen';
  returnTab: PregenReturnTab;
}

export interface PregenMapSelectionState {
  draft: PregenMapSelectionDraft | null;
}

/** What commit and cancel hand back to the workspace. */
export interface PregenSelectionOutcome {
  state: PregenMapSelectionState;
  selection: ChunkSelection | null;
  scope: PregenSelectionScope | null;
  returnTab: PregenReturnTab;
}

export const SELECTION_SCOPE_MESSAGE = 'Pregen map selection requires a verified world and dimension scope.';
export const SELECTION_INACTIVE_MESSAGE = 'Pregen area selection is not active.';
export const SELECTION_MISSING_MESSAGE = 'Draw or choose a Pregen area before applying it.';

export function createPregenMapSelectionState(): PregenMapSelectionState {
  return { draft: null };
}

function normalizedOrNull(selection: ChunkSelection | null): ChunkSelection | null {
  return selection === null ? null : normalizeChunkSelection(selection);
}

function activeDraft(state: PregenMapSelectionState): PregenMapSelectionDraft {
  if (!state.draft) throw new Error(SELECTION_INACTIVE_MESSAGE);
  return state.draft;
}

export function beginPregenAreaSelection(
  _state: PregenMapSelectionState,
  scope: PregenSelectionScope,
  selection: ChunkSelection | null,
  shape: PregenSelectionShape,
  returnTab: PregenReturnTab,
): PregenMapSelectionState {
  const blank = (text: string) => typeof text !== 'string' || text.trim() === '';
  if (blank(scope.profileId) || blank(scope.profileFingerprint) || blank(scope.dimensionId)) {
    throw new Error(SELECTION_SCOPE_MESSAGE);
  }
  const area = normalizedOrNull(selection);
  return {
    draft: {
      scope: { profileId: scope.profileId, profileFingerprint: scope.profileFingerprint, dimensionId: scope.dimensionId },
      selection: area === null ? null : normalizeChunkSelection(area),
      committedSelection: area === null ? null : normalizeChunkSelection(area),
      mode: area === null ? 'armed' : 'editing',
      shape,
      returnWorkspace: 'pregen',
      returnTab,
    },
  };
}

export function updatePregenAreaSelection(
  state: PregenMapSelectionState,
  selection: ChunkSelection | null,
  mode?: PregenSelectionMode,
): PregenMapSelectionState {
  const draft = activeDraft(state);
  const area = normalizedOrNull(selection);
  return { draft: { ...draft, selection: area, mode: mode ?? (area === null ? 'armed' : 'drawing') } };
}

export function setPregenAreaSelectionShape(state: PregenMapSelectionState, shape: PregenSelectionShape): PregenMapSelectionState {
  const draft = activeDraft(state);
  return { draft: { ...draft, shape, mode: 'armed' } };
}

export function commitPregenAreaSelection(state: PregenMapSelectionState): PregenSelectionOutcome {
  const draft = state.draft;
  if (!draft || draft.selection === null) throw new Error(SELECTION_MISSING_MESSAGE);
  return {
    state: { draft: null },
    selection: normalizeChunkSelection(draft.selection),
    scope: { ...draft.scope },
    returnTab: draft.returnTab,
  };
}

export function cancelPregenAreaSelection(state: PregenMapSelectionState): PregenSelectionOutcome {
  const draft = state.draft;
  if (!draft) return { state: { draft: null }, selection: null, scope: null, returnTab: 'plan' };
  return {
    state: { draft: null },
    selection: draft.committedSelection === null ? null : normalizeChunkSelection(draft.committedSelection),
    scope: { ...draft.scope },
    returnTab: draft.returnTab,
  };
}
