// Small preview stacks for the tuning tests.
import type { TuningStack } from '../tuning/tuningCatalog';

export function tuningTestStack(overrides: Partial<TuningStack> = {}): TuningStack {
  return {
    schema: 'veyra-relief-lab-next.preview-stack.v1',
    seed: '1',
    dimension: 'minecraft:overworld',
    sourceStackFingerprint: 'profile:1.21.1:minecraft:overworld:1:/p:a',
    selectedSourceKeys: [],
    sourceProfilePath: '/p',
    densityFunctions: {
      'minecraft:overworld/continents': { type: 'minecraft:flat_cache', argument: { type: 'minecraft:shifted_noise', xz_scale: 0.25, y_scale: 0 } },
      'oceania:ocean_trench': { type: 'minecraft:mul', argument1: 2, argument2: { type: 'minecraft:constant', argument: -0.5 } },
    },
    noises: {
      'minecraft:erosion': { firstOctave: -9, amplitudes: [1, 1, 0, 1] },
    },
    noiseGeneratorSettingsJson: { sea_level: 63, noise: { min_y: -64, height: 384 } },
    noiseGeneratorSettingsId: 'minecraft:overworld',
    biomeSourceJson: { type: 'minecraft:multi_noise', biomes: [{ biome: 'oceania:deep_trench', parameters: { temperature: 0.5 } }] },
    y: 64,
    project_down: true,
    surface_biomes: true,
    cave_view: 'off',
    levelMinY: -64,
    levelMaxY: 320,
    mdfMode: false,
    warnings: [],
    ...overrides,
  };
}
