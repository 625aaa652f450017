/**
 * What the Tuning workspace shows, derived from its state: the change lists, the apply state, the
 * counters, the groups, category tabs and function tree, and the rows and slider figures.
 */
import {
  TUNING_CATEGORIES,
  TUNING_KINDS,
  tuningResourceKey,
  type TuningKind,
  type TuningResource,
  type TuningResourceGroup,
  type TuningStack,
} from './tuningCatalog';
import {
  buildTuningPayloadFromChanges,
  collectTuningPayloadChanges,
  filterTuningChangesForSelection,
  type TuningAppliedChange,
} from './tuningEdits';
import type { TuningWorkbenchState } from './tuningWorkbenchState';

export const TUNING_MAX_ROWS = 150;

export const TUNING_KIND_LABELS: Record<TuningKind, string> = {
  density_function: 'Density functions',
  noise: 'Noise',
  biome_source: 'Biome Source (climate bands)',
  noise_settings: 'Noise Settings',
};

export type TuningApplyStateLabel = 'Pending' | 'Suspended' | 'Clean';

/** Changed settings first, then unchanged ones, at most 150 rows; the note says how many are shown. */
export function visibleTuningSettings<T extends { key: string; label: string }>(
  settings: readonly T[],
  changedKeys: readonly string[],
  filterText: string,
  displayLabel: (setting: T) => string = (setting) => setting.label,
): { rows: T[]; note: string } {
  const needle = filterText.trim().toLowerCase();
  const filtered =
    settings.length > TUNING_MAX_ROWS && needle !== ''
      ? settings.filter((s) => s.key.toLowerCase().includes(needle) || displayLabel(s).toLowerCase().includes(needle))
      : [...settings];
  if (filtered.length <= TUNING_MAX_ROWS) return { rows: filtered, note: '' };
  const changed = new Set(changedKeys);
  const first = filtered.filter((s) => changed.has(s.key));
  const rest = filtered.filter((s) => !changed.has(s.key)).slice(0, Math.max(0, TUNING_MAX_ROWS - first.length));
  const rows = [...first, ...rest];
  return { rows, note: `showing ${rows.length} of ${filtered.length} (changed always visible)` };
}

export function sliderFillPercent(value: number, min: number, max: number): number {
  const span = max - min;
  if (span === 0 || !Number.isFinite(span)) return 0;
  return Math.min(100, Math.max(0, ((value - min) / span) * 100));
}

/** The number field's text: 4 significant digits. */
export function tuningValueText(value: number): string {
  return String(Number(value.toPrecision(4)));
}

function sameChanges(a: readonly TuningAppliedChange[], b: readonly TuningAppliedChange[]): boolean {
  return (
    a.length === b.length &&
    a.every((x, i) => {
      const y = b[i]!;
      return x.resourceKey === y.resourceKey && x.jsonPointer === y.jsonPointer && x.value === y.value;
    })
  );
}

function changedResourceKeys(changes: readonly TuningAppliedChange[]): Set<string> {
  return new Set(changes.map((c) => c.resourceKey));
}

export function tuningGroupResources(group: TuningResourceGroup | undefined): TuningResource[] {
  return group ? TUNING_KINDS.flatMap((kind) => group.resources[kind]) : [];
}

export function createTuningWorkbenchViews(state: TuningWorkbenchState) {
  let changesMemo: { baseline: TuningStack; working: TuningStack; changes: TuningAppliedChange[] } | undefined;

  /** Drops the remembered change list, so a cleared workbench holds no old stack. */
  function forgetChanges(): void {
    changesMemo = undefined;
  }

  function stackChanges(): TuningAppliedChange[] {
    const { baseline, working } = state;
    if (!baseline || !working) return [];
    if (changesMemo?.baseline !== baseline || changesMemo.working !== working) {
      changesMemo = { baseline, working, changes: collectTuningPayloadChanges(baseline, working) };
    }
    return changesMemo.changes;
  }

  function activeChanges(): TuningAppliedChange[] {
    return filterTuningChangesForSelection(stackChanges(), { enabledKinds: state.enabledKinds, suspendedResourceKeys: state.suspendedKeys });
  }

  function activeStack(): TuningStack | undefined {
    const changes = activeChanges();
    if (!state.baseline || !state.working || changes.length === 0) return undefined;
    return buildTuningPayloadFromChanges(state.baseline, state.working, changes);
  }

  /**
   * The applied stack is the baseline with the changed resources taken whole from the working
   * stack, and edits only change numbers: equal change lists make equal stacks, so comparing
   * the lists answers what comparing the two fingerprints would.
   */
  function applyState(): TuningApplyStateLabel {
    const active = activeChanges();
    if (active.length > 0 && !(state.lastApplyResult && sameChanges(active, state.lastApplyResult.changes))) return 'Pending';
    // Suspended only while some change is held back; applied changes alone leave nothing to do.
    return stackChanges().length > active.length ? 'Suspended' : 'Clean';
  }

  function counters() {
    const applied = state.lastApplyResult?.changes.length ?? 0;
    return {
      changed: `${changedResourceKeys(activeChanges()).size} / ${changedResourceKeys(stackChanges()).size}`,
      suspendedChanges: stackChanges().length - activeChanges().length,
      applied: applied > 0 ? `${applied} applied changes` : 'No applied tuning',
      editableValues: state.loaded?.settings.length ?? 0,
      noiseCount: state.catalog?.noiseCount ?? 0,
      densityFunctionCount: state.catalog?.densityFunctionCount ?? 0,
    };
  }

  function visibleGroups(): TuningResourceGroup[] {
    const groups = state.catalog?.groups ?? [];
    return groups.some((g) => g.id !== 'minecraft') ? groups.filter((g) => g.id !== 'minecraft') : groups;
  }

  function activeGroup(): TuningResourceGroup | undefined {
    const groups = state.catalog?.groups ?? [];
    return (
      groups.find((g) => g.id === state.activeGroupId) ??
      groups.find((g) => g.id === state.loaded?.resource.namespace) ??
      visibleGroups()[0]
    );
  }

  function categoryTabs() {
    const resources = tuningGroupResources(activeGroup());
    return TUNING_CATEGORIES.map((category) => ({
      ...category,
      count: resources.filter((r) => r.categoryId === category.id).length,
      active: category.id === state.activeCategory,
    })).filter((tab) => tab.count > 0 || tab.active);
  }

  function functionTree() {
    const group = activeGroup();
    const changed = changedResourceKeys(stackChanges());
    const suspended = new Set(state.suspendedKeys);
    return TUNING_KINDS.flatMap((kind) => {
      const resources = (group?.resources[kind] ?? []).filter((r) => r.categoryId === state.activeCategory);
      if (resources.length === 0) return [];
      return [
        {
          kind,
          label: TUNING_KIND_LABELS[kind],
          rows: resources.map((resource) => {
            const key = tuningResourceKey(resource);
            return {
              resource,
              key,
              changed: changed.has(key),
              suspended: suspended.has(key),
              switchDisabled: !state.enabledKinds[kind],
              selected: key === state.selectedKey,
            };
          }),
        },
      ];
    });
  }

  function effectiveRange(settingKey: string, setting: { min: number; max: number }) {
    const override = state.loaded ? state.rangeOverrides[`${tuningResourceKey(state.loaded.resource)}|${settingKey}`] : undefined;
    return { min: override?.min ?? setting.min, max: override?.max ?? setting.max };
  }

  return {
    forgetChanges,
    stackChanges,
    activeChanges,
    activeStack,
    applyState,
    counters,
    visibleGroups,
    activeGroup,
    categoryTabs,
    functionTree,
    effectiveRange,
  };
}

export type TuningWorkbenchViews = ReturnType<typeof createTuningWorkbenchViews>;
