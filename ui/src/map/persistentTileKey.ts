/**
 * Keys of the persistent sample-tile cache. A key names everything that determines a tile's
 * samples, so a stored tile is never shown for another input: the stack fingerprint, seed,
 * dimension, map target, accuracy, tile position and detail, and also the outside-mod (MDF)
 * mode and the content of the selected sources. The stack fingerprint names sources by path
 * only; a mod or datapack replaced under the same file name, or a stack that fell back to
 * vanilla, must not reuse the old pictures, hence the source-content stamp.
 *
 * The revision is not part of the key: tiles survive refreshes and restarts.
 */
import type { CaveViewMode } from '../render/previewStackPayload';
import type { PreviewStackSourceKind, UploadSourceProfileState } from '../render/previewStackUpload';
import type { RenderSession, TileSampleFields } from '../render/renderSession';

export const PERSISTENT_SAMPLE_TILE_SCHEMA = 'veyra-relief-lab-next.sample-tile-cache.v1';
export const MAP_TUNING_HASH = 'surface-biomes:v1';

/** Step written with six decimals, trailing zeros and point removed, so 0.5625000000001 keys as 0.5625. */
export function formatPersistentStep(step: number): string {
  if (!Number.isFinite(step)) return String(step);
  const fixed = step.toFixed(6);
  const trimmed = fixed.includes('.') ? fixed.replace(/0+$/, '').replace(/\.$/, '') : fixed;
  return trimmed === '-0' ? '0' : trimmed;
}

function tileKeyField(tileKey: string, index: number): number {
  const part = tileKey.split(':')[index];
  return part === undefined || part.trim() === '' ? Number.NaN : Number(part);
}

/** The step a job's key was built with: the fourth field of its tile key, 1 when not a number. */
export function stepFromTileKey(tileKey: string): number {
  const step = tileKeyField(tileKey, 3);
  return Number.isFinite(step) ? step : 1;
}

export interface PersistentTileKeyTile extends TileSampleFields {
  tileKey: string;
  tileSize?: number;
  stepQuart: number;
}

export interface PersistentTileKeyContext {
  session: Pick<RenderSession, 'sourceStackFingerprint' | 'seed' | 'dimension'>;
  /** The render settings' height limit, for surface tiles that carry none. */
  fallbackPreviewHeightLimit: number;
  /** The loaded profile's map-target y level, for cave tiles that carry none. */
  fallbackYLevel: number;
  /** The MDF mode the stack was built with. */
  mdfMode: boolean;
  /** `sourceContentStamp` of the uploaded stack. */
  sourceContentStamp: string;
  tuningHash?: string;
}

/** Percent-encoded parts joined by "|"; none when the tile's size cannot be known. */
export function createPersistentSampleTileKey(tile: PersistentTileKeyTile, context: PersistentTileKeyContext): string | undefined {
  const tileSize = tile.tileSize ?? tileKeyField(tile.tileKey, 2);
  if (!Number.isFinite(tileSize)) return undefined;
  const caveView: CaveViewMode = tile.caveView ?? 'off';
  const surface = caveView === 'off';
  const yPart = surface
    ? (tile.previewHeightLimit ?? context.fallbackPreviewHeightLimit)
    : (tile.yLevel ?? context.fallbackYLevel);
  const parts: Array<string | number> = [
    PERSISTENT_SAMPLE_TILE_SCHEMA,
    context.session.sourceStackFingerprint,
    context.session.seed,
    context.session.dimension,
    surface ? 'surface-biome-preview' : `cave-${caveView}`,
    yPart,
    caveView,
    tile.surfaceAccuracy ?? 'exact',
    tile.computeTerrain === false ? 0 : 1,
    context.tuningHash ?? MAP_TUNING_HASH,
    tile.tileKey,
    tileSize,
    formatPersistentStep(tile.stepQuart),
    `mdf:${context.mdfMode ? 1 : 0}`,
    `sources:${context.sourceContentStamp}`,
  ];
  return parts.map((part) => encodeURIComponent(String(part))).join('|');
}

async function sha256Hex(text: string): Promise<string> {
  const digest = await globalThis.crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

/**
 * Stamp of the content behind an uploaded stack. Vanilla stacks are named by their kind; a
 * profile stack by a digest of the summary's fingerprint and the content fingerprint of every
 * selected source (all sources when the selection is empty). None when the content cannot be
 * known (no summary, or a source whose archive could not be hashed): such tiles are neither
 * restored nor stored.
 */
export async function sourceContentStamp(
  sourceKind: PreviewStackSourceKind,
  sourceProfile: UploadSourceProfileState,
): Promise<string | undefined> {
  if (sourceKind !== 'profile') return sourceKind;
  const summary = sourceProfile.nativeSummary;
  if (!summary) return undefined;
  const sources = summary.previewSources ?? [];
  const selected = new Set(sourceProfile.snapshot.selectedPreviewSourceKeys);
  const chosen = selected.size === 0 ? sources : sources.filter((source) => selected.has(source.key));
  const lines: string[] = [];
  for (const source of chosen) {
    const fingerprint = source.contentFingerprint;
    if (!fingerprint || fingerprint === 'md5:unavailable') return undefined;
    lines.push(`${source.key}=${fingerprint}`);
  }
  lines.sort();
  return `sha256:${await sha256Hex([summary.fingerprint ?? '', ...lines].join('\n'))}`;
}
