/**
 * The Tuning workspace's state: the three stacks (baseline, working, applied), the catalogue, the
 * loaded resource, the switches and the preset fields. Stacks and catalogues are replaced whole on
 * every change, never changed in place; the shell keeps the state in a shallow reactive record so
 * they are held by reference, not observed.
 */
import type { TuningCatalog, TuningCategoryId, TuningKind, TuningStack } from './tuningCatalog';
import type { LoadedTuningResource, TuningApplyResult } from './tuningEdits';
import type { TuningPresetPack } from './tuningPresets';

export const TUNING_INITIAL_MESSAGE = 'Load the active profile stack to inspect numeric tuning controls.';
export const TUNING_PRESET_INITIAL_MESSAGE = 'Export the last applied tuning or paste a preset pack.';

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
    ...clearedTuningFields(),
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

/** The fields a clear resets; the rest of the state is kept across clears. */
export function clearedTuningFields() {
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

