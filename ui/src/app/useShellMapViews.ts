// What the shell's map and its readouts show that follows from the store.
import { computed } from 'vue';
import type { SearchCatalogProfile } from '../search/previewSearchCatalog';
import type { ShellStore } from './shell/shellStore';

export function useShellMapViews(store: ShellStore) {
  const yBounds = store.yBounds;
  const surfaceLabOn = computed(() => store.ui.renderFeatures['surface-calibration'] === true);
  const surfaceView = computed(() => store.app.value.sourceProfile.snapshot.mapViewMode === 'surface');
  const structurePins = computed(() => ({
    enabled: store.live.structureFilter,
    selectedIds: store.live.searchStructure.selectedIds,
    showFootprints: store.live.structureFootprints,
    placementRules: (store.app.value.sourceProfile as SearchCatalogProfile).nativeSummary?.worldgen?.placementRules ?? [],
  }));
  return { surfaceStyle: store.surfaceStyle, yBounds, surfaceLabOn, surfaceView, structurePins, mapY: store.mapY };
}
