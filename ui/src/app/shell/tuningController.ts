// The shell's side of the tuning workbench: its state held in a shallow reactive record (the
// stacks are replaced whole and never observed inside), and what the Export workspace reads of it.
import { shallowReactive } from 'vue';
import {
  createTuningWorkbench,
  createTuningWorkbenchState,
  type TuningWorkbench,
  type TuningWorkbenchPorts,
} from '../../tuning/tuningWorkbench';
import type { TuningStack } from '../../tuning/tuningCatalog';
import type { TuningExportPort } from '../workspaces/exportHub';

export function createTuningController(ports: TuningWorkbenchPorts): TuningWorkbench {
  return createTuningWorkbench(ports, shallowReactive(createTuningWorkbenchState()));
}

export function tuningExportPort(tuning: TuningWorkbench): TuningExportPort {
  return {
    activeChangeCount: () => tuning.activeChanges().length,
    importedPresetCount: () => tuning.state.importedPack?.presets.length ?? 0,
    buildPresetPack: () => tuning.buildPresetPack(),
    datapackStack: () => tuning.datapackStack(),
    buildTunedDatapackZip: (stack, options) => tuning.buildDatapackZip(stack as TuningStack, options),
    setTuningMessage: (message) => {
      tuning.state.message = message;
    },
  };
}
