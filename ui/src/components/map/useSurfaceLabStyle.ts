// The Surface Lab's working style: it follows the map's style, and its slider moves go back to the map.
import { ref, watch } from 'vue';
import type { SurfaceRenderStyle } from '../../render/surfaceStyles';
import { followMapStyle, styleForMap, type SurfaceLabSlider } from '../../render/surfaceLabModel';

export function useSurfaceLabStyle(
  props: Readonly<{ surfaceStyle: SurfaceRenderStyle }>,
  emitStyle: (style: SurfaceRenderStyle) => void,
) {
  const working = ref<SurfaceRenderStyle>({ ...props.surfaceStyle });

  watch(
    () => props.surfaceStyle,
    (style) => {
      const next = followMapStyle(working.value, style);
      if (next) working.value = next;
    },
    { deep: true },
  );
  watch(
    working,
    (style) => {
      const next = styleForMap(style, props.surfaceStyle);
      if (next) emitStyle(next);
    },
    { deep: true },
  );

  function onSlider(field: SurfaceLabSlider['field'], event: Event) {
    working.value = { ...working.value, [field]: Number((event.target as HTMLInputElement).value) };
  }

  return { working, onSlider };
}
