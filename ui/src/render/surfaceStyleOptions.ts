// The render feature switches of the Settings workspace and the cast-shadow pair it lets the
// user adjust on the active relief style (kept only while the page runs).
import { surfaceStylePreset, type SurfaceRenderStyleId } from './surfaceStyles';

export interface SurfaceShadowStyle {
  castShadowLength: number;
  castShadowStrength: number;
}

export function surfaceShadowPreset(id: SurfaceRenderStyleId): SurfaceShadowStyle {
  const preset = surfaceStylePreset(id);
  return { castShadowLength: preset.castShadowLength, castShadowStrength: preset.castShadowStrength };
}

export function clampShadowLength(value: unknown): number {
  const n = Number(value);
  return Number.isFinite(n) ? Math.min(96, Math.max(0, n)) : 0;
}

export function clampShadowStrength(value: unknown): number {
  const n = Number(value);
  return Number.isFinite(n) ? Math.min(0.65, Math.max(0, n)) : 0;
}

export const RENDER_FEATURES = [
  { id: 'terrain-shading', label: 'Terrain Shading', enabled: true },
  { id: 'terrain-shadows', label: 'Terrain Shadows', enabled: false },
  { id: 'terrain-contours', label: 'Terrain Contours', enabled: false },
  { id: 'surface-calibration', label: 'Surface Lab', enabled: false },
] as const;
export type RenderFeatureId = (typeof RENDER_FEATURES)[number]['id'];
export type RenderFeatureFlags = Record<RenderFeatureId, boolean>;

export function defaultRenderFeatures(): RenderFeatureFlags {
  return Object.fromEntries(RENDER_FEATURES.map((f) => [f.id, f.enabled])) as RenderFeatureFlags;
}

export function renderFeatureSummary(flags: RenderFeatureFlags): string {
  const on = RENDER_FEATURES.filter((f) => flags[f.id] === true).map((f) => f.label);
  return on.length ? on.join(', ') : 'Lean';
}
