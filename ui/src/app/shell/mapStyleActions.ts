// The map's look: the Map Style with its shadow settings, the Surface Lab's edit of it, the
// render features.
import { computed } from 'vue';
import type { SurfaceStyleId } from '../../settings/vrlSettings';
import { clampShadowLength, clampShadowStrength, surfaceShadowPreset, type RenderFeatureId } from '../../render/surfaceStyleOptions';
import { surfaceStylePreset, type SurfaceRenderStyle } from '../../render/surfaceStyles';
import type { ShellUiState } from './shellUiState';
import type { VrlSettingsLiveState } from './vrlSettingsCompose';

export function createMapStyleActions(live: VrlSettingsLiveState, ui: ShellUiState) {
  /** What the map paints with: the Map Style with its shadow settings, or the Lab's edit of it. */
  const surfaceStyle = computed<SurfaceRenderStyle>(
    () => ui.labStyle ?? { ...surfaceStylePreset(live.surfaceStyleId), ...ui.shadow },
  );

  function setSurfaceStyle(id: SurfaceStyleId) {
    live.surfaceStyleId = id;
    ui.shadow = surfaceShadowPreset(id);
    ui.labStyle = null;
  }

  function setShadowLength(value: unknown) {
    ui.shadow.castShadowLength = clampShadowLength(value);
    if (ui.labStyle) ui.labStyle = { ...ui.labStyle, castShadowLength: ui.shadow.castShadowLength };
  }

  function setShadowStrength(value: unknown) {
    ui.shadow.castShadowStrength = clampShadowStrength(value);
    if (ui.labStyle) ui.labStyle = { ...ui.labStyle, castShadowStrength: ui.shadow.castShadowStrength };
  }

  /** The Lab's style becomes the map's; it is not written to the settings document. */
  function setLabStyle(style: SurfaceRenderStyle) {
    ui.labStyle = { ...style };
  }

  function setRenderFeature(id: RenderFeatureId, enabled: boolean) {
    ui.renderFeatures[id] = enabled;
  }

  return { surfaceStyle, setSurfaceStyle, setShadowLength, setShadowStrength, setLabStyle, setRenderFeature };
}
