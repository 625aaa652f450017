/**
 * Relief styles of the surface renderer: the style record and the five presets offered as
 * "Map Style". Every preset is the "veyra-relief" base with its own differences laid over it.
 */

export interface SurfaceRenderStyle {
  lightAzimuthDeg: number;
  lightElevationDeg: number;
  verticalExaggeration: number;
  ambient: number;
  diffuseStrength: number;
  slopeDarkenStrength: number;
  curvatureStrength: number;
  contourEnabled: boolean;
  contourIntervalY: number;
  contourStrength: number;
  waterFlatness: number;
  waterDarkenStrength: number;
  biomeColorStrength: number;
  heightTintStrength: number;
  saturation: number;
  contrast: number;
  gamma: number;
  castShadowStrength: number;
  castShadowLength: number;
  castShadowSoftness: number;
  castShadowSamples: number;
}

export type SurfaceRenderStyleId =
  | 'natural-atlas'
  | 'synthetic-xaero'
  | 'veyra-relief'
  | 'soft-relief'
  | 'dramatic-relief';

export const DEFAULT_SURFACE_RENDER_STYLE_ID: SurfaceRenderStyleId = 'natural-atlas';

const VEYRA_RELIEF: SurfaceRenderStyle = {
  lightAzimuthDeg: 315,
  lightElevationDeg: 42,
  verticalExaggeration: 1.25,
  ambient: 0.72,
  diffuseStrength: 0.42,
  slopeDarkenStrength: 0.18,
  curvatureStrength: 0.08,
  contourEnabled: true,
  contourIntervalY: 16,
  contourStrength: 0.055,
  waterFlatness: 0.85,
  waterDarkenStrength: 0.18,
  biomeColorStrength: 0.86,
  heightTintStrength: 0.14,
  saturation: 1.05,
  contrast: 1.08,
  gamma: 0.96,
  castShadowStrength: 0,
  castShadowLength: 24,
  castShadowSoftness: 0.75,
  castShadowSamples: 10,
};

const PRESET_DIFFERENCES: Record<SurfaceRenderStyleId, Partial<SurfaceRenderStyle>> = {
  'natural-atlas': {
    verticalExaggeration: 1.18,
    ambient: 0.68,
    diffuseStrength: 0.38,
    slopeDarkenStrength: 0.14,
    curvatureStrength: 0.09,
    contourEnabled: false,
    contourStrength: 0,
    waterFlatness: 0.9,
    waterDarkenStrength: 0.22,
    biomeColorStrength: 0.74,
    heightTintStrength: 0.1,
    saturation: 0.82,
    contrast: 1.04,
    gamma: 1.02,
    castShadowStrength: 0.18,
    castShadowLength: 30,
    castShadowSoftness: 0.9,
    castShadowSamples: 10,
  },
  'synthetic-xaero': {
    verticalExaggeration: 0.92,
    ambient: 0.84,
    diffuseStrength: 0.2,
    slopeDarkenStrength: 0.055,
    curvatureStrength: 0.025,
    contourStrength: 0.018,
    waterFlatness: 0.96,
    waterDarkenStrength: 0.1,
    biomeColorStrength: 0.98,
    heightTintStrength: 0.035,
    saturation: 1.14,
    contrast: 1.04,
    gamma: 0.98,
  },
  'veyra-relief': {},
  'soft-relief': { diffuseStrength: 0.32, slopeDarkenStrength: 0.1, contourStrength: 0.025 },
  'dramatic-relief': { verticalExaggeration: 1.6, diffuseStrength: 0.48, curvatureStrength: 0.12 },
};

const LABELS: Record<SurfaceRenderStyleId, string> = {
  'natural-atlas': 'VEYRA Natural Atlas',
  'synthetic-xaero': 'Synthetic Xaero',
  'veyra-relief': 'VEYRA Relief',
  'soft-relief': 'Soft Relief',
  'dramatic-relief': 'Dramatic Relief',
};

/** Preset ids in the order of the style list offered to the user. */
export const SURFACE_RENDER_STYLE_IDS: readonly SurfaceRenderStyleId[] = [
  'natural-atlas',
  'synthetic-xaero',
  'veyra-relief',
  'soft-relief',
  'dramatic-relief',
];

export const SURFACE_RENDER_STYLE_PRESETS: Readonly<Record<SurfaceRenderStyleId, Readonly<SurfaceRenderStyle>>> =
  Object.freeze(
    Object.fromEntries(
      SURFACE_RENDER_STYLE_IDS.map((id) => [id, Object.freeze({ ...VEYRA_RELIEF, ...PRESET_DIFFERENCES[id] })]),
    ) as Record<SurfaceRenderStyleId, SurfaceRenderStyle>,
  );

export const SURFACE_RENDER_STYLE_OPTIONS: ReadonlyArray<{ id: SurfaceRenderStyleId; label: string }> =
  SURFACE_RENDER_STYLE_IDS.map((id) => ({ id, label: LABELS[id] }));

/** A fresh, editable copy of a preset. */
export function surfaceStylePreset(id: SurfaceRenderStyleId): SurfaceRenderStyle {
  return { ...SURFACE_RENDER_STYLE_PRESETS[id] };
}
