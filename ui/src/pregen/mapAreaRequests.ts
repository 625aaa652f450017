/** The Pregen workspace's side of the map: asking the shell for an area, and taking the one it delivers. */
import { formatChunkCount } from './chunkSelection';
import type { PregenWorkspaceContext } from './pregenWorkspaceState';
import type { BeginPregenMapSelectionRequest, PregenSelectionDelivery, UseCurrentViewportRequest } from './selectionDelivery';
import type { PregenReturnTab } from './selectionDraft';
import { selectedCount } from './workspaceDerived';
import { applySelectionToForm, formArea } from './workspaceForm';

export interface MapAreaRequestEvents {
  beginMapSelection(request: BeginPregenMapSelectionRequest): void;
  useCurrentViewport(request: UseCurrentViewportRequest): void;
}

export function createMapAreaRequests({ state, setMessage }: PregenWorkspaceContext, events: MapAreaRequestEvents) {
  function beginMapSelection(returnTab: PregenReturnTab) {
    if (!state.worldVerified) {
      setMessage('Verify the managed world before drawing an area.');
      return;
    }
    events.beginMapSelection({
      profileId: state.form.profileId,
      profileFingerprint: state.form.fingerprint,
      dimensionId: state.form.dimensionId,
      selection: state.areaSelected ? formArea(state.form) : null,
      shape: state.form.shape,
      returnTab,
      worldSeed: state.form.worldSeed,
    });
  }

  function useCurrentViewport() {
    if (!state.worldVerified) {
      setMessage('Verify the managed world before using the map viewport.');
      return;
    }
    events.useCurrentViewport({
      profileId: state.form.profileId,
      profileFingerprint: state.form.fingerprint,
      dimensionId: state.form.dimensionId,
      shape: state.form.shape,
      returnTab: 'plan',
      worldSeed: state.form.worldSeed,
    });
  }

  function receiveDelivery(delivery: PregenSelectionDelivery | null) {
    if (!delivery) return;
    const form = state.form;
    if (delivery.profileId !== form.profileId || delivery.profileFingerprint !== form.fingerprint || delivery.dimensionId !== form.dimensionId) {
      setMessage('Map area was not applied because the managed world or dimension changed.');
      return;
    }
    let applied = 0;
    if (delivery.selection) {
      applySelectionToForm(form, delivery.selection);
      state.areaSelected = true;
      state.presence = [];
      applied = selectedCount(form, true);
    }
    state.tab = delivery.returnTab;
    if (delivery.note !== undefined) setMessage(delivery.note);
    else setMessage(delivery.selection ? `${formatChunkCount(applied)} chunks selected on the map.` : 'Map area selection cancelled.');
  }

  return { beginMapSelection, useCurrentViewport, receiveDelivery };
}
