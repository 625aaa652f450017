// Which resource the Tuning workspace shows: picking a resource, a group or a category.
import { TUNING_CATEGORIES, tuningResourceKey, type TuningCategoryId, type TuningResource, type TuningResourceGroup } from './tuningCatalog';
import { loadTuningResourceWithBaseline } from './tuningEdits';
import { tuningGroupResources, type TuningWorkbenchViews } from './tuningWorkbenchViews';
import type { TuningWorkbenchState } from './tuningWorkbenchState';

export function createTuningSelectionActions(state: TuningWorkbenchState, views: TuningWorkbenchViews) {
  /** The category to show in a group: the active one when it has resources, else the first that has. */
  function categoryFor(group: TuningResourceGroup | undefined): TuningCategoryId {
    const resources = tuningGroupResources(group);
    if (resources.some((r) => r.categoryId === state.activeCategory)) return state.activeCategory;
    return TUNING_CATEGORIES.find((c) => resources.some((r) => r.categoryId === c.id))?.id ?? 'noise';
  }

  function firstResourceOf(group: TuningResourceGroup | undefined, category: TuningCategoryId): TuningResource | undefined {
    return tuningGroupResources(group).find((r) => r.categoryId === category) ?? state.catalog?.resources[0];
  }

  function selectResource(key: string): void {
    if (!state.working || !state.baseline) return;
    const loaded = loadTuningResourceWithBaseline(state.working, state.baseline, key);
    if (!loaded) return;
    state.loaded = loaded;
    state.selectedKey = key;
    state.sliderTexts = {};
    state.activeGroupId = loaded.resource.namespace;
    state.activeCategory = loaded.resource.categoryId;
    state.message = `${loaded.settings.length} numeric settings loaded.`;
  }

  function selectFirstOf(group: TuningResourceGroup | undefined, category: TuningCategoryId): void {
    state.activeGroupId = group?.id ?? '';
    state.activeCategory = category;
    const first = firstResourceOf(group, category);
    if (first) selectResource(tuningResourceKey(first));
    else {
      state.loaded = undefined;
      state.selectedKey = '';
      state.message = 'No density or noise resources found in active stack.';
    }
  }

  /** The first group's first resource, in the category kept from before where it has one. */
  function selectFirstGroup(): void {
    const group = state.catalog?.groups[0];
    selectFirstOf(group, categoryFor(group));
  }

  function selectGroup(id: string): void {
    const group = state.catalog?.groups.find((g) => g.id === id);
    selectFirstOf(group, categoryFor(group));
  }

  function selectCategory(category: TuningCategoryId): void {
    const group = views.activeGroup();
    state.activeCategory = category;
    selectFirstOf(group, category);
  }

  return { selectResource, selectFirstGroup, selectGroup, selectCategory };
}
