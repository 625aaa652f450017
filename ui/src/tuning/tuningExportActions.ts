// What leaves the Tuning workspace and comes back: the export bundle, preset packs and the tuned datapack.
import { errorText } from '../shared/errorText';
import { buildTunedDatapackZip, DEFAULT_DATAPACK_NAME } from './tunedDatapack';
import type { TuningStack } from './tuningCatalog';
import {
  applyTuningPresetToPreviewStack,
  buildTuningExportBundle,
  buildTuningPresetPackFromChanges,
  parseTuningPresetPack,
  type TuningPresetPack,
} from './tuningPresets';
import type { TuningApplyActions } from './tuningApplyActions';
import type { TuningStackRefresh } from './tuningStackRefresh';
import type { TuningWorkbenchPorts } from './tuningWorkbenchPorts';
import type { TuningWorkbenchState } from './tuningWorkbenchState';
import type { TuningWorkbenchViews } from './tuningWorkbenchViews';

export const TUNING_EXPORT_JSON_NAME = 'veyra-vrl-next-tuning-export.json';
export const TUNING_PRESET_JSON_NAME = 'veyra-vrl-next-preset.json';

export function createTuningExportActions(
  ports: TuningWorkbenchPorts,
  state: TuningWorkbenchState,
  views: TuningWorkbenchViews,
  refresh: TuningStackRefresh,
  applying: TuningApplyActions,
) {
  function exportJson(): void {
    const stack = views.activeStack();
    const changes = views.activeChanges();
    if (!stack || changes.length === 0) {
      state.message = 'Change tuning before exporting a bundle.';
      return;
    }
    ports.downloadJson(TUNING_EXPORT_JSON_NAME, buildTuningExportBundle(stack, changes, ports.now));
    state.message = 'Tuning export JSON prepared.';
  }

  /** The preset pack of the active changes; none without an active stack or change. */
  function buildPresetPack(): TuningPresetPack | undefined {
    const stack = views.activeStack();
    const changes = views.activeChanges();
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
    refresh.reloadLoaded();
    applying.afterEdit(state.message);
    state.presetMessage = `${result.appliedOverrides.length} preset overrides applied, ${result.skippedOverrides.length} skipped.`;
  }

  /** The applied, else working, else baseline stack: what the tuned datapack is built from. */
  function datapackStack(): TuningStack | undefined {
    return state.applied ?? state.working ?? state.baseline;
  }

  function buildDatapackZip(stack: TuningStack, options: { name: string; minecraftVersion: string; heightLimit: number }): Uint8Array {
    return buildTunedDatapackZip(stack, { ...options, name: options.name || DEFAULT_DATAPACK_NAME, baseline: state.baseline });
  }

  return { exportJson, buildPresetPack, exportPreset, importPresets, applyPreset, datapackStack, buildDatapackZip };
}
