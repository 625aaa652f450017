/**
 * The shell's side of a Pregen map area: it keeps the one selection draft, handles the Pregen
 * workspace's requests to draw or to take the current viewport and the map's selection events,
 * and delivers each result to the workspace with a revision raised by one, so that two equal
 * deliveries still arrive as two changes.
 */
import type { InjectionKey } from 'vue';
import { type ChunkSelection, selectionFromViewport } from '../../pregen/chunkSelection';
import {
  beginPregenAreaSelection,
  cancelPregenAreaSelection,
  commitPregenAreaSelection,
  createPregenMapSelectionState,
  type PregenMapSelectionState,
  type PregenReturnTab,
  type PregenSelectionScope,
  type PregenSelectionShape,
  setPregenAreaSelectionShape,
  updatePregenAreaSelection,
} from '../../pregen/selectionDraft';
import type { ViewportDiagnosticSnapshot } from '../../map/viewport';
import type { BeginPregenMapSelectionRequest, PregenSelectionDelivery, UseCurrentViewportRequest } from '../../pregen/selectionDelivery';
import { errorText } from '../../shared/errorText';

export type { BeginPregenMapSelectionRequest, PregenSelectionDelivery, UseCurrentViewportRequest } from '../../pregen/selectionDelivery';

/** What the shell shows of it; the caller may hand in a reactive object. */
export interface PregenMapSelectionView {
  state: PregenMapSelectionState;
  delivery: PregenSelectionDelivery | null;
  notice: string;
}

export interface PregenMapSelectionShellPorts {
  /** The map's seed and dimension fields. */
  mapFields(): { seed: string; dimension: string };
  /** Sets both fields and applies the map target, so the map renders them. */
  setMapWorld(seed: string, dimension: string): void;
  /** The seed of the map session now shown. */
  shownSeed(): string;
  /** The map's last reported viewport. */
  viewport(): ViewportDiagnosticSnapshot | undefined;
  /** Shows the workspace with the dock open. */
  showWorkspace(id: 'map' | 'pregen'): void;
  setTimeout?(callback: () => void, ms: number): unknown;
  clearTimeout?(handle: unknown): void;
}

export const SYNC_NOTICE_MS = 6000;
export const VIEWPORT_UNAVAILABLE_NOTICE = 'The current map viewport is not available yet.';
export const OTHER_SEED_NOTE =
  'The map currently shows a different seed than this managed world. Use Draw on Map instead - it switches the map to the world\'s terrain first.';


export function createPregenMapSelectionView(): PregenMapSelectionView {
  return { state: createPregenMapSelectionState(), delivery: null, notice: '' };
}

export function createPregenMapSelectionShell(ports: PregenMapSelectionShellPorts, view: PregenMapSelectionView = createPregenMapSelectionView()) {
  const setTimer = ports.setTimeout ?? ((callback: () => void, ms: number) => setTimeout(callback, ms));
  const clearTimer = ports.clearTimeout ?? ((handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>));
  let revision = 0;
  let noticeTimer: unknown;

  /** A failure notice stays until something replaces it. */
  function showNotice(text: string) {
    view.notice = text;
  }

  function showTimedNotice(text: string) {
    if (noticeTimer !== undefined) clearTimer(noticeTimer);
    view.notice = text;
    noticeTimer = setTimer(() => {
      noticeTimer = undefined;
      view.notice = '';
    }, SYNC_NOTICE_MS);
  }

  function deliver(scope: PregenSelectionScope, selection: ChunkSelection | null, returnTab: PregenReturnTab, note?: string) {
    revision += 1;
    const delivery: PregenSelectionDelivery = {
      profileId: scope.profileId,
      profileFingerprint: scope.profileFingerprint,
      dimensionId: scope.dimensionId,
      selection,
      returnTab,
      revision,
    };
    if (note !== undefined) delivery.note = note;
    view.delivery = delivery;
    ports.showWorkspace('pregen');
  }

  function syncMapWorld(worldSeed: string, dimensionId: string) {
    const fields = ports.mapFields();
    const seedChanged = worldSeed !== '' && worldSeed !== fields.seed;
    const dimensionChanged = dimensionId !== fields.dimension;
    if (!seedChanged && !dimensionChanged) return;
    ports.setMapWorld(seedChanged ? worldSeed : fields.seed, dimensionId);
    showTimedNotice(
      seedChanged
        ? `Map switched to the managed world's seed${dimensionChanged ? ` and ${dimensionId}` : ''} so the drawn area matches the real terrain.`
        : `Map switched to ${dimensionId} to match the target area.`,
    );
  }

  function beginMapSelection(request: BeginPregenMapSelectionRequest) {
    try {
      view.state = beginPregenAreaSelection(view.state, request, request.selection, request.shape, request.returnTab);
    } catch (error) {
      showNotice(errorText(error));
      return;
    }
    ports.showWorkspace('map');
    syncMapWorld(request.worldSeed, request.dimensionId);
  }

  function useCurrentViewport(request: UseCurrentViewportRequest) {
    const viewport = ports.viewport();
    if (!viewport) {
      showNotice(VIEWPORT_UNAVAILABLE_NOTICE);
      return;
    }
    if (request.worldSeed !== '' && request.worldSeed !== ports.shownSeed()) {
      deliver(request, null, request.returnTab, OTHER_SEED_NOTE);
      return;
    }
    const area = selectionFromViewport(viewport.minQuartX, viewport.minQuartZ, viewport.maxQuartX, viewport.maxQuartZ);
    deliver(request, area, request.returnTab);
  }

  function selectionChanged(selection: ChunkSelection | null) {
    if (!view.state.draft) return;
    view.state = updatePregenAreaSelection(view.state, selection);
  }

  function shapeChanged(shape: PregenSelectionShape) {
    if (!view.state.draft) return;
    view.state = setPregenAreaSelectionShape(view.state, shape);
  }

  function apply() {
    let outcome;
    try {
      outcome = commitPregenAreaSelection(view.state);
    } catch (error) {
      showNotice(errorText(error));
      return;
    }
    view.state = outcome.state;
    deliver(outcome.scope!, outcome.selection, outcome.returnTab);
  }

  function cancel() {
    const outcome = cancelPregenAreaSelection(view.state);
    view.state = outcome.state;
    if (outcome.scope) deliver(outcome.scope, outcome.selection, outcome.returnTab);
    else ports.showWorkspace('pregen');
  }

  function dispose() {
    if (noticeTimer !== undefined) clearTimer(noticeTimer);
    noticeTimer = undefined;
  }

  return { view, beginMapSelection, useCurrentViewport, syncMapWorld, selectionChanged, shapeChanged, apply, cancel, dispose };
}

export type PregenMapSelectionShell = ReturnType<typeof createPregenMapSelectionShell>;
/** The Pregen workspace reaches the shell's handlers through this. */
export const PREGEN_MAP_SELECTION_SHELL: InjectionKey<PregenMapSelectionShell> = Symbol('vrl-pregen-map-selection');
