/**
 * The colour of lava seas, shared by the relief renderer and the cell painter. Lava takes no
 * biome tint (water does): a glowing orange that deepens to a dull red.
 */
import { mixRgb, type RGB, rgb } from './color';

const LAVA_SURFACE = rgb(232, 116, 30);
const LAVA_DEEP = rgb(164, 52, 16);

/** `depth` from 0 (at the sea's surface) to 1 (deep). */
export function lavaColor(depth: number): RGB {
  return mixRgb(LAVA_SURFACE, LAVA_DEEP, Math.min(1, Math.max(0, depth)));
}
