// Tiles for the map's tests, built from rules per cell.
import type { TileResult } from '../render/renderSession';

/** A halo tile (stride size + 3, x-major) whose cells follow the given rules. */
export function haloTile(
  tileKey: string,
  size: number,
  surface: (x: number, z: number) => number,
  options: { terrain?: (x: number, z: number) => number; biome?: (x: number, z: number) => number; palette?: string[]; extra?: Partial<TileResult> } = {},
): TileResult {
  const stride = size + 3;
  const n = stride * stride;
  const s = new Float64Array(n);
  const t = new Float64Array(n);
  const b = new Uint16Array(n);
  for (let x = 0; x < stride; x++) {
    for (let z = 0; z < stride; z++) {
      s[x * stride + z] = surface(x - 1, z - 1);
      t[x * stride + z] = options.terrain?.(x - 1, z - 1) ?? Number.POSITIVE_INFINITY;
      b[x * stride + z] = options.biome?.(x - 1, z - 1) ?? 0;
    }
  }
  const parts = tileKey.split(':');
  return {
    sessionId: 's',
    revision: 's:1',
    tileKey,
    tileSize: size,
    stepQuart: Number(parts[3]) || 1,
    palette: options.palette ?? ['minecraft:plains', 'minecraft:river'],
    biomes: b,
    surface: s,
    terrain: t,
    ...options.extra,
  };
}
