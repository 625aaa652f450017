// What a 3D field was built from: the revision, the viewport and the tiles, and the palette mode.
import type { TileResult, ViewportQuartBounds } from '../renderSession';

export function heightFieldTileFingerprint(tiles: readonly TileResult[]): string {
  const parts = tiles.map((t) => `${t.sampleKey ?? t.tileKey}@${t.stepQuart}`);
  return parts.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)).join('|');
}

export function heightFieldKey(revision: string, viewport: ViewportQuartBounds, tiles: readonly TileResult[], paletteMode: string): string {
  const v = [viewport.minX, viewport.minZ, viewport.maxX, viewport.maxZ].map((n) => n.toFixed(3));
  return `${[revision, ...v, heightFieldTileFingerprint(tiles)].join('|')}:${paletteMode}`;
}
