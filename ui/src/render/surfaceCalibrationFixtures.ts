/**
 * Synthetic calibration scenes for the Surface Lab: a plains ramp, a river valley and stony
 * peaks, each 96 x 72 pixels with a one-sample margin, rendered with the "veyra-relief" style
 * and the carried surface palette so a style change can be judged on known relief.
 */
import { isWaterBiomeId } from './biomeSurfacePalette';
import { minecraftSurfacePaletteMap } from './minecraftSurfaceAdapter';
import type { SurfaceDebugMode, SurfaceTileRenderInput } from './surfaceRenderer';
import { surfaceStylePreset } from './surfaceStyles';

export interface SurfaceCalibrationFixture {
  id: string;
  label: string;
  input: SurfaceTileRenderInput;
  debugModes: SurfaceDebugMode[];
}

const WIDTH = 96;
const HEIGHT = 72;
const MARGIN = 1;
const SEA_LEVEL = 63;
const DEBUG_MODES: SurfaceDebugMode[] = ['final', 'height', 'shade', 'slope', 'curvature', 'water', 'biome'];

interface FixtureFormula {
  id: string;
  label: string;
  height: (x: number, z: number) => number;
  biome: (x: number, z: number) => string;
  water?: (x: number, z: number) => boolean;
}

const FORMULAS: readonly FixtureFormula[] = [
  {
    id: 'plains-ramp',
    label: 'Plains ramp',
    height: (x, z) => 72 + 0.45 * x + 3 * Math.sin(z / 8),
    biome: (x) => (x > 54 ? 'minecraft:forest' : 'minecraft:plains'),
  },
  {
    id: 'river-valley',
    label: 'River valley',
    height: (x, z) => 88 - 30 * Math.exp(-((z - 34) ** 2) / 50) + 2 * Math.sin(x / 9),
    biome: (_x, z) => (Math.abs(z - 34) < 4 ? 'minecraft:river' : 'minecraft:plains'),
    water: (_x, z) => Math.abs(z - 34) < 4,
  },
  {
    id: 'stony-peaks',
    label: 'Stony peaks',
    height: (x, z) =>
      88 +
      84 * Math.exp(-((x - 34) ** 2 + (z - 28) ** 2) / 420) +
      58 * Math.exp(-((x - 66) ** 2 + (z - 46) ** 2) / 560) +
      5 * Math.sin((x + z) / 12),
    biome: (_x, z) => (z < 36 ? 'minecraft:stony_peaks' : 'minecraft:grove'),
  },
];

function buildFixture(formula: FixtureFormula): SurfaceCalibrationFixture {
  const paddedWidth = WIDTH + 2 * MARGIN;
  const paddedHeight = HEIGHT + 2 * MARGIN;
  const heightSamples = new Float32Array(paddedWidth * paddedHeight);
  const biomeIds: string[] = new Array(paddedWidth * paddedHeight);
  const waterMask = new Uint8Array(paddedWidth * paddedHeight);
  for (let row = 0; row < paddedHeight; row++) {
    for (let col = 0; col < paddedWidth; col++) {
      const x = col - 1;
      const z = row - 1;
      const i = row * paddedWidth + col;
      heightSamples[i] = formula.height(x, z);
      biomeIds[i] = formula.biome(x, z);
      const water = formula.water?.(x, z) ?? false;
      waterMask[i] = water || isWaterBiomeId(biomeIds[i]) || heightSamples[i] < SEA_LEVEL ? 1 : 0;
    }
  }
  return {
    id: formula.id,
    label: formula.label,
    debugModes: [...DEBUG_MODES],
    input: {
      width: WIDTH,
      height: HEIGHT,
      margin: MARGIN,
      heightSamples,
      biomeIds,
      waterMask,
      minWorldY: -64,
      maxWorldY: 320,
      seaLevel: SEA_LEVEL,
      palette: minecraftSurfacePaletteMap(),
      style: surfaceStylePreset('veyra-relief'),
    },
  };
}

export function createSurfaceCalibrationFixtures(): SurfaceCalibrationFixture[] {
  return FORMULAS.map(buildFixture);
}
