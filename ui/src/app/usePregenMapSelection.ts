// The Pregen map area: the draft drawn on the map and its deliveries to the Pregen workspace,
// given to the workspaces below the shell.
import { provide, reactive } from 'vue';
import { PREGEN_MAP_SELECTION_SHELL, createPregenMapSelectionShell, createPregenMapSelectionView } from './shell/pregenMapSelectionShell';
import type { ShellStore } from './shell/shellStore';

export function usePregenMapSelection(store: ShellStore) {
  const pregenSelection = createPregenMapSelectionShell(
    {
      mapFields: () => ({ seed: store.live.mapTarget.seed, dimension: store.live.mapTarget.dimension }),
      setMapWorld: (seed, dimension) => {
        store.live.mapTarget.seed = seed;
        store.chooseDimension(dimension);
        store.applyMapTarget();
      },
      shownSeed: () => store.app.value.session.seed,
      viewport: () => store.ui.viewport,
      showWorkspace: (id) => store.openWorkspace(id),
    },
    reactive(createPregenMapSelectionView()),
  );
  provide(PREGEN_MAP_SELECTION_SHELL, pregenSelection);
  return pregenSelection;
}
