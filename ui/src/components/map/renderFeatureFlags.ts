/**
 * The map's reading of the render feature toggles: a list of {id, enabled} records or a map
 * from feature id to flag. A feature counts only when its flag is exactly true.
 */
import type { RenderFeatureFlags } from '../../map/tileSurfacePicture';

export type RenderFeatureToggles =
  | ReadonlyArray<{ id: string; enabled: unknown }>
  | Readonly<Record<string, unknown>>;

function enabled(toggles: RenderFeatureToggles, id: string): boolean {
  if (Array.isArray(toggles)) return toggles.some((toggle) => toggle.id === id && toggle.enabled === true);
  return (toggles as Readonly<Record<string, unknown>>)[id] === true;
}

export function renderFeatureFlags(toggles: RenderFeatureToggles): RenderFeatureFlags {
  return {
    terrainShading: enabled(toggles, 'terrain-shading'),
    terrainShadows: enabled(toggles, 'terrain-shadows'),
    surfaceContours: enabled(toggles, 'terrain-contours'),
  };
}
