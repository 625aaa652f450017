// After the working stack changes: the catalogue is built anew and the loaded resource read again.
import type { TuningCatalog, TuningStack } from './tuningCatalog';
import { tuningResourceKey } from './tuningCatalog';
import { loadTuningResourceWithBaseline } from './tuningEdits';
import type { TuningWorkbenchState } from './tuningWorkbenchState';

export function createTuningStackRefresh(state: TuningWorkbenchState, buildCatalog: (stack: TuningStack) => TuningCatalog) {
  function rebuildCatalog(): void {
    state.catalog = state.working ? buildCatalog(state.working) : undefined;
  }

  function reloadLoaded(): void {
    if (!state.loaded || !state.working || !state.baseline) return;
    state.loaded = loadTuningResourceWithBaseline(state.working, state.baseline, tuningResourceKey(state.loaded.resource));
  }

  return { rebuildCatalog, reloadLoaded };
}

export type TuningStackRefresh = ReturnType<typeof createTuningStackRefresh>;
