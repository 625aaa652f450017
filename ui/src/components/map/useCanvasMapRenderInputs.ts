/**
 * The map's render inputs derived from its props: the normalised render settings, the feature
 * flags, the relief style and the biome colour lookup with the revision that keys its rasters.
 */
import { computed, toRaw } from 'vue';
import { createMapBiomeColorLookup, type BiomeColorMap, type BiomePaletteMode } from '../../render/biomeSurfacePalette';
import { normalizeRenderSettings } from '../../render/renderQuality';
import type { SurfaceRenderStyle } from '../../render/surfaceStyles';
import type { UploadSourceProfileState } from '../../render/previewStackUpload';
import { colorRevision } from '../../map/tileRasterCache';
import { renderFeatureFlags, type RenderFeatureToggles } from './renderFeatureFlags';

export interface CanvasMapRenderProps {
  sourceProfile: UploadSourceProfileState;
  renderSettings: unknown;
  renderFeatures: RenderFeatureToggles;
  surfaceStyle: SurfaceRenderStyle;
  biomePaletteMode: BiomePaletteMode;
  visibleBiomeIds: readonly string[];
  biomeFilterEnabled: boolean;
  profileBiomeColors: BiomeColorMap;
}

export function useCanvasMapRenderInputs(props: CanvasMapRenderProps) {
  const surfaceView = computed(() => props.sourceProfile.snapshot.mapViewMode === 'surface');
  const settings = computed(() => normalizeRenderSettings(JSON.parse(JSON.stringify(props.renderSettings ?? {}))));
  const features = computed(() => renderFeatureFlags(props.renderFeatures));
  const colors = computed(() => {
    const visible = [...props.visibleBiomeIds];
    const profileColors = { ...toRaw(props.profileBiomeColors) };
    return {
      lookup: createMapBiomeColorLookup({
        profileColors,
        mode: props.biomePaletteMode,
        biomeFilterEnabled: props.biomeFilterEnabled,
        visibleBiomeIds: visible,
      }),
      revision: colorRevision(props.biomePaletteMode, props.biomeFilterEnabled, visible, props.profileBiomeColors),
    };
  });
  const style = computed(() => ({ ...toRaw(props.surfaceStyle) }));
  return { surfaceView, settings, features, colors, style };
}
