/**
 * The Tuning workspace's state and actions, framework-free: the three stacks (baseline, working,
 * applied), the catalogue, the loaded resource, the switches, the apply state and the exports.
 * Stacks and catalogues are replaced whole on every change, never changed in place; the shell
 * keeps the state in a shallow reactive record so they are held by reference, not observed.
 */
import { buildTunedDatapackZip, DEFAULT_DATAPACK_NAME } from './tunedDatapack';
import {
  TUNING_CATEGORIES,
  TUNING_KINDS,
  createTuningCatalogFromPreviewStack,
  tuningResourceKey,
  type TuningCatalog,
  type TuningCategoryId,
  type TuningKind,
  type TuningResource,
  type TuningResourceGroup,
  type TuningStack,
  withTuningResourceJson,
} from './tuningCatalog';
import {
  applyTuningNumber,
  buildTuningPayloadFromChanges,
  collectTuningPayloadChanges,
  filterTuningChangesForSelection,
  loadTuningResourceWithBaseline,
  resetTuningGroupInPreviewStack,
  resetTuningResourceInPreviewStack,
  resetTuningSetting,
  type LoadedTuningResource,
  type TuningAppliedChange,
  type TuningApplyResult,
} from './tuningEdits';
import {
  applyTuningPresetToPreviewStack,
  buildTuningExportBundle,
  buildTuningPresetPackFromChanges,
  parseTuningPresetPack,
  type TuningPresetPack,
} from './tuningPresets';
import { jsonCopy } from './tuningText';
import { errorText } from '../shared/errorText';

export const TUNING_INITIAL_MESSAGE = 'Load the active profile stack to inspect numeric tuning controls.';
export const TUNING_PRESET_INITIAL_MESSAGE = 'Export the last applied tuning or paste a preset pack.';
export const TUNING_NO_PROFILE_MESSAGE = 'Load a source profile before opening tuning controls.';
export const TUNING_EXPORT_JSON_NAME = 'veyra-vrl-next-tuning-export.json';
export const TUNING_PRESET_JSON_NAME = 'veyra-vrl-next-preset.json';
export const TUNING_MAX_ROWS = 150;
export const EXPERT_ON_MESSAGE =
  'EXPERT MODE ON: slider ranges are now editable. Ranges only limit the slider, not the engine - values far outside the discovered safe ranges can break worldgen or crash previews. Make sure you know what you are doing.';
export const EXPERT_OFF_MESSAGE = 'Expert mode off. Range overrides from this session stay active.';

export const TUNING_KIND_LABELS: Record<TuningKind, string> = {
  density_function: 'Density functions',
  noise: 'Noise',
  biome_source: 'Biome Source (climate bands)',
  noise_settings: 'Noise Settings',
};

export type TuningApplyStateLabel = 'Pending' | 'Suspended' | 'Clean';
export type TuningCardTab = 'MDF' | 'Presets';

export interface TuningWorkbenchState {
  catalog: TuningCatalog | undefined;
  baseline: TuningStack | undefined;
  working: TuningStack | undefined;
  applied: TuningStack | undefined;
  lastApplyResult: TuningApplyResult | undefined;
  loaded: LoadedTuningResource | undefined;
  selectedKey: string;
  /** Per resource key, "|" and setting key: the slider's text while it is dragged. */
  sliderTexts: Record<string, string>;
  activeGroupId: string;
  activeCategory: TuningCategoryId;
  enabledKinds: Record<TuningKind, boolean>;
  /** Kept sorted. */
  suspendedKeys: string[];
  busy: boolean;
  message: string;
  // Kept across clears.
  expert: boolean;
  rangeOverrides: Record<string, { min?: number; max?: number }>;
  filterText: string;
  presetName: string;
  presetGroup: string;
  presetText: string;
  importedPack: TuningPresetPack | undefined;
  selectedPresetId: string;
  presetMessage: string;
  cardTab: TuningCardTab;
}

export function createTuningWorkbenchState(): TuningWorkbenchState {
  return {
    ...clearedFields(),
    expert: false,
    rangeOverrides: {},
    filterText: '',
    presetName: 'Local Tuning',
    presetGroup: 'Local',
    presetText: '',
    importedPack: undefined,
    selectedPresetId: '',
    presetMessage: TUNING_PRESET_INITIAL_MESSAGE,
    cardTab: 'MDF',
  };
}

function clearedFields() {
  return {
    catalog: undefined,
    baseline: undefined,
    working: undefined,
    applied: undefined,
    lastApplyResult: undefined,
    loaded: undefined,
    selectedKey: '',
    sliderTexts: {},
    activeGroupId: '',
    activeCategory: 'noise' as TuningCategoryId,
    enabledKinds: { density_function: true, noise: true, biome_source: true, noise_settings: true },
    suspendedKeys: [] as string[],
    busy: false,
    message: TUNING_INITIAL_MESSAGE,
  };
}

export interface TuningWorkbenchPorts {
  /** A restored profile's source path; none without one. */
  profileSourcePath(): string | undefined;
  loadProfileStack(): Promise<TuningStack>;
  autoApply(): boolean;
  /** The applied stack goes to the map: new session fingerprint and creation time, new render generation. */
  showOnMap(applied: TuningStack): void;
  downloadJson(fileName: string, value: unknown): void;
  buildCatalog?(stack: TuningStack): TuningCatalog;
  now?(): string;
}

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

export function createTuningWorkbench(ports: TuningWorkbenchPorts, state: TuningWorkbenchState) {
  const buildCatalog = ports.buildCatalog ?? createTuningCatalogFromPreviewStack;
  // A load started before a clear must not fill the cleared workbench.
  let clearEpoch = 0;
  let changesMemo: { baseline: TuningStack; working: TuningStack; changes: TuningAppliedChange[] } | undefined;

  // ---- derived -----------------------------------------------------------------------------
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

  function changedResourceKeys(changes: readonly TuningAppliedChange[]): Set<string> {
    return new Set(changes.map((c) => c.resourceKey));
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

  function groupResources(group: TuningResourceGroup | undefined): TuningResource[] {
    return group ? TUNING_KINDS.flatMap((kind) => group.resources[kind]) : [];
  }

  function categoryTabs() {
    const resources = groupResources(activeGroup());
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

  // ---- lifecycle ---------------------------------------------------------------------------
  function clear(): void {
    clearEpoch += 1;
    changesMemo = undefined;
    Object.assign(state, clearedFields());
  }

  function rebuildCatalog(): void {
    state.catalog = state.working ? buildCatalog(state.working) : undefined;
  }

  function reloadLoaded(): void {
    if (!state.loaded || !state.working || !state.baseline) return;
    state.loaded = loadTuningResourceWithBaseline(state.working, state.baseline, tuningResourceKey(state.loaded.resource));
  }

  /** The category to show in a group: the active one when it has resources, else the first that has. */
  function categoryFor(group: TuningResourceGroup | undefined): TuningCategoryId {
    const resources = groupResources(group);
    if (resources.some((r) => r.categoryId === state.activeCategory)) return state.activeCategory;
    return TUNING_CATEGORIES.find((c) => resources.some((r) => r.categoryId === c.id))?.id ?? 'noise';
  }

  function firstResourceOf(group: TuningResourceGroup | undefined, category: TuningCategoryId): TuningResource | undefined {
    return groupResources(group).find((r) => r.categoryId === category) ?? state.catalog?.resources[0];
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

  function selectGroup(id: string): void {
    const group = state.catalog?.groups.find((g) => g.id === id);
    selectFirstOf(group, categoryFor(group));
  }

  function selectCategory(category: TuningCategoryId): void {
    const group = activeGroup();
    state.activeCategory = category;
    selectFirstOf(group, category);
  }

  async function load(): Promise<void> {
    if (!ports.profileSourcePath()) {
      state.message = TUNING_NO_PROFILE_MESSAGE;
      return;
    }
    const epoch = clearEpoch;
    state.busy = true;
    try {
      const stack = state.working ?? state.applied ?? (await ports.loadProfileStack());
      if (epoch !== clearEpoch) return;
      state.baseline ??= stack;
      state.working = stack;
      rebuildCatalog();
      const group = state.catalog?.groups[0];
      selectFirstOf(group, categoryFor(group));
    } catch (error) {
      if (epoch === clearEpoch) state.message = errorText(error);
    } finally {
      if (epoch === clearEpoch) state.busy = false;
    }
  }

  // ---- applying ----------------------------------------------------------------------------
  function recordApplied(working: TuningStack, applied: TuningStack, changes: TuningAppliedChange[]): void {
    state.working = working;
    state.applied = applied;
    state.lastApplyResult = { payload: applied, changes, sourceStackFingerprint: applied.sourceStackFingerprint };
    rebuildCatalog();
    reloadLoaded();
    ports.showOnMap(applied);
  }

  function applyTuningChangesToLive(working: TuningStack, changes: TuningAppliedChange[]): TuningStack {
    if (!state.baseline) throw new Error('Tuning baseline is not loaded.');
    const applied = buildTuningPayloadFromChanges(state.baseline, working, changes);
    recordApplied(working, applied, [...changes]);
    return applied;
  }

  function apply(): void {
    const changes = activeChanges();
    if (!state.baseline || !state.working || changes.length === 0) {
      state.message = 'No pending tuning changes to apply.';
      return;
    }
    try {
      applyTuningChangesToLive(state.working, changes);
      state.message = `${changes.length} tuning changes applied to native preview stack.`;
    } catch (error) {
      state.message = errorText(error);
    }
  }

  /**
   * Working and applied stacks become copies of the baseline, and the map shows it again. The
   * copies share the baseline's resources, which nothing changes in place.
   */
  function completeReset(message: string): void {
    if (!state.baseline) return;
    recordApplied({ ...state.baseline }, { ...state.baseline }, []);
    state.message = message;
  }

  /** After an edit or preset: apply with Auto Apply on and something to apply, else stage it. */
  function afterEdit(stagedMessage: string): void {
    if (ports.autoApply() && activeChanges().length > 0) apply();
    else {
      rebuildCatalog();
      state.message = stagedMessage;
    }
  }

  /**
   * The loaded resource's JSON goes into the working stack. Its fingerprint is left for the
   * applied stack to make: nothing reads the working stack's, and hashing a large stack twice
   * per edit would slow every slider release.
   */
  function writeLoaded(next: LoadedTuningResource): void {
    if (!state.working) return;
    state.working = withTuningResourceJson(state.working, next.resource.kind, next.resource.id, jsonCopy(next.working));
    state.loaded = next;
    reloadLoaded();
  }

  function editValue(settingKey: string, value: number | string): void {
    const loaded = state.loaded;
    if (!loaded || !state.working || !state.baseline) return;
    const next = applyTuningNumber(loaded, settingKey, value);
    if (next === loaded) return;
    writeLoaded(next);
    afterEdit('Tuning value staged locally.');
  }

  function setSliderText(settingKey: string, text: string): void {
    if (!state.loaded) return;
    state.sliderTexts = { ...state.sliderTexts, [`${tuningResourceKey(state.loaded.resource)}|${settingKey}`]: text };
  }

  function clearTuningSliderDraft(key?: string): void {
    if (key === undefined) state.sliderTexts = {};
    else {
      const { [key]: _dropped, ...rest } = state.sliderTexts;
      state.sliderTexts = rest;
    }
  }

  /** The slider's release commits its text as an edit. */
  function releaseSlider(settingKey: string): void {
    if (!state.loaded) return;
    const draftKey = `${tuningResourceKey(state.loaded.resource)}|${settingKey}`;
    const text = state.sliderTexts[draftKey];
    clearTuningSliderDraft(draftKey);
    if (text !== undefined) editValue(settingKey, text);
  }

  // ---- resets ------------------------------------------------------------------------------
  function afterReset(restoredMessage: string, stagedMessage: string): void {
    if (activeChanges().length === 0) {
      completeReset(restoredMessage);
      return;
    }
    if (ports.autoApply()) {
      apply();
      return;
    }
    rebuildCatalog();
    state.message = stagedMessage;
  }

  function resetSetting(settingKey: string): void {
    const loaded = state.loaded;
    if (!loaded || !state.working || !state.baseline) return;
    writeLoaded(resetTuningSetting(loaded, settingKey));
    afterReset(
      'Tuning value reset; live preview restored to baseline.',
      state.loaded?.pendingApply ? 'Tuning value reset.' : 'Tuning resource is back to defaults.',
    );
  }

  function resetResource(): void {
    const loaded = state.loaded;
    if (!loaded || !state.working || !state.baseline) return;
    try {
      state.working = resetTuningResourceInPreviewStack(state.baseline, state.working, tuningResourceKey(loaded.resource)).payload;
      reloadLoaded();
      afterReset('Tuning resource reset; live preview restored to baseline.', 'Tuning resource reset to baseline.');
    } catch (error) {
      state.message = errorText(error);
    }
  }

  function resetGroup(): void {
    const group = activeGroup();
    if (!group || !state.working || !state.baseline) return;
    state.working = resetTuningGroupInPreviewStack(state.baseline, state.working, group.id).payload;
    reloadLoaded();
    afterReset(`${group.title} reset; live preview restored to baseline.`, `${group.title} reset to baseline.`);
  }

  // ---- switches ----------------------------------------------------------------------------
  function setKindEnabled(kind: TuningKind, enabled: boolean): void {
    state.enabledKinds = { ...state.enabledKinds, [kind]: enabled };
    state.message = `${TUNING_KIND_LABELS[kind]} ${enabled ? 'enabled' : 'suspended'}.`;
  }

  function setResourceSuspended(resource: TuningResource, suspended: boolean): void {
    const key = tuningResourceKey(resource);
    const keys = new Set(state.suspendedKeys);
    if (suspended) keys.add(key);
    else keys.delete(key);
    state.suspendedKeys = [...keys].sort();
    state.message = `${resource.title} ${suspended ? 'suspended' : 'enabled'}.`;
  }

  function onAutoApplyChanged(enabled: boolean): void {
    if (enabled && activeChanges().length > 0) apply();
    else state.message = enabled ? 'Auto Apply enabled.' : 'Auto Apply disabled; tuning edits collect until Apply Pending.';
  }

  function toggleExpert(): void {
    state.expert = !state.expert;
    state.message = state.expert ? EXPERT_ON_MESSAGE : EXPERT_OFF_MESSAGE;
  }

  /** A finite entry bounds that setting's slider; anything else is ignored. */
  function setRangeOverride(settingKey: string, bound: 'min' | 'max', text: string): void {
    if (!state.loaded || text.trim() === '') return;
    const number = Number(text);
    if (!Number.isFinite(number)) return;
    const key = `${tuningResourceKey(state.loaded.resource)}|${settingKey}`;
    state.rangeOverrides = { ...state.rangeOverrides, [key]: { ...state.rangeOverrides[key], [bound]: number } };
  }

  // ---- exports and presets -------------------------------------------------------------------
  function exportJson(): void {
    const stack = activeStack();
    const changes = activeChanges();
    if (!stack || changes.length === 0) {
      state.message = 'Change tuning before exporting a bundle.';
      return;
    }
    ports.downloadJson(TUNING_EXPORT_JSON_NAME, buildTuningExportBundle(stack, changes, ports.now));
    state.message = 'Tuning export JSON prepared.';
  }

  /** The preset pack of the active changes; none without an active stack or change. */
  function buildPresetPack(): TuningPresetPack | undefined {
    const stack = activeStack();
    const changes = activeChanges();
    if (!stack || changes.length === 0) return undefined;
    return buildTuningPresetPackFromChanges(state.presetName, state.presetGroup, stack.sourceStackFingerprint, changes, ports.now);
  }

  function exportPreset(): void {
    const pack = buildPresetPack();
    if (!pack) {
      state.presetMessage = 'Change tuning before exporting a preset.';
      return;
    }
    ports.downloadJson(TUNING_PRESET_JSON_NAME, pack);
    state.presetMessage = 'Preset JSON prepared from current tuning values.';
  }

  function importPresets(): void {
    try {
      const pack = parseTuningPresetPack(state.presetText);
      state.importedPack = pack;
      state.selectedPresetId = pack.presets[0]?.id ?? '';
      state.presetMessage = `${pack.presets.length} presets imported.`;
    } catch (error) {
      state.presetMessage = errorText(error);
    }
  }

  function applyPreset(): void {
    if (!state.baseline || !state.working || !state.importedPack) {
      state.presetMessage = 'Load tuning and select an imported preset first.';
      return;
    }
    const result = applyTuningPresetToPreviewStack(state.baseline, state.working, state.importedPack, state.selectedPresetId || undefined);
    state.working = result.payload;
    reloadLoaded();
    afterEdit(state.message);
    state.presetMessage = `${result.appliedOverrides.length} preset overrides applied, ${result.skippedOverrides.length} skipped.`;
  }

  /** The applied, else working, else baseline stack: what the tuned datapack is built from. */
  function datapackStack(): TuningStack | undefined {
    return state.applied ?? state.working ?? state.baseline;
  }

  function buildDatapackZip(stack: TuningStack, options: { name: string; minecraftVersion: string; heightLimit: number }): Uint8Array {
    return buildTunedDatapackZip(stack, { ...options, name: options.name || DEFAULT_DATAPACK_NAME, baseline: state.baseline });
  }

  return {
    state,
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
    clear,
    load,
    selectResource,
    selectGroup,
    selectCategory,
    apply,
    applyTuningChangesToLive,
    completeReset,
    editValue,
    setSliderText,
    releaseSlider,
    clearTuningSliderDraft,
    resetSetting,
    resetResource,
    resetGroup,
    setKindEnabled,
    setResourceSuspended,
    onAutoApplyChanged,
    toggleExpert,
    setRangeOverride,
    exportJson,
    buildPresetPack,
    exportPreset,
    importPresets,
    applyPreset,
    datapackStack,
    buildDatapackZip,
  };
}

export type TuningWorkbench = ReturnType<typeof createTuningWorkbench>;
