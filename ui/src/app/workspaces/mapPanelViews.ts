// What the Map workspace's "Terrain/Map" panel shows and the seed it draws, as plain functions.
import { minecraftVersionLabel, vanillaDimensionsForVersion, type MinecraftVersionId } from '../../render/minecraftVersion';
import type { MapViewMode } from '../../settings/vrlSettings';
import type { ViewportDiagnosticSnapshot } from '../../map/viewport';
import type { Row } from './workspaceViews';

const DASH = '--';

export const VIEW_MODE_OPTIONS: ReadonlyArray<{ value: MapViewMode; label: string }> = [
  { value: 'surface', label: 'Surface' },
  { value: 'cave-layered', label: 'Cave Layered' },
  { value: 'cave-full', label: 'Cave Full' },
];

export const DIMENSION_WARNING = 'Non-Overworld and modded dimension previews are not yet rendered reliably in Beta 1.0.';

export function mapPanelNote(appliedViewMode: MapViewMode): string {
  return appliedViewMode === 'surface' ? 'Surface preview active' : 'Native cave sampling active';
}

export function versionOptionLabel(id: MinecraftVersionId): string {
  return `Minecraft ${minecraftVersionLabel(id)}`;
}

/**
 * A seed from two independent random 32-bit halves, read as a signed 64-bit integer and written
 * exactly in decimal (BigInt: beyond 2^53 a Number would round).
 */
export function randomSeedText(random32: () => number): string {
  const high = BigInt(random32() >>> 0);
  const low = BigInt(random32() >>> 0);
  return BigInt.asIntN(64, (high << 32n) | low).toString();
}

/** One uniform 32-bit value from the platform's cryptographic source. */
export function cryptoRandom32(): number {
  return crypto.getRandomValues(new Uint32Array(1))[0]!;
}

export interface DimensionSource {
  key: string;
  dimensions?: readonly string[];
}

/** The session's dimension, the version's vanilla ones and those of the (selected) preview sources. */
export function dimensionOptions(input: {
  sessionDimension: string;
  version: MinecraftVersionId;
  previewSources: readonly DimensionSource[];
  selectedKeys: readonly string[];
}): string[] {
  const selected = new Set(input.selectedKeys);
  const sources = selected.size > 0 ? input.previewSources.filter((s) => selected.has(s.key)) : input.previewSources;
  const all = new Set<string>([input.sessionDimension, ...vanillaDimensionsForVersion(input.version)]);
  for (const source of sources) for (const d of source.dimensions ?? []) all.add(d);
  return [...all].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export interface AppliedMapTarget {
  seed: string;
  dimension: string;
  mapViewMode: MapViewMode;
  yLevel: number;
}

export function viewportDiagnosticsRows(input: {
  viewport: ViewportDiagnosticSnapshot | undefined;
  fingerprint: string;
  revision: string;
  target: AppliedMapTarget;
}): Row[] {
  const v = input.viewport;
  const t = input.target;
  return [
    { label: 'Viewport Center', value: v ? `${Math.round(v.centerQuartX)}, ${Math.round(v.centerQuartZ)} q` : DASH },
    { label: 'Viewport Scale', value: v ? `${(4 * v.quartPerPixel).toFixed(2)} blocks/px` : DASH },
    { label: 'Viewport Span', value: v ? `${Math.round(v.widthBlocks)} x ${Math.round(v.heightBlocks)} blocks` : DASH },
    { label: 'Stack Fingerprint', value: input.fingerprint },
    { label: 'Render Revision', value: input.revision },
    { label: 'Map Target', value: `${t.mapViewMode} | ${t.dimension} | seed ${t.seed} | Y ${t.yLevel}` },
  ];
}

export function mapTargetJsonLine(target: AppliedMapTarget, viewport: ViewportDiagnosticSnapshot | undefined): string {
  return JSON.stringify({
    seed: target.seed,
    dimension: target.dimension,
    mapViewMode: target.mapViewMode,
    yLevel: target.yLevel,
    centerQuartX: viewport?.centerQuartX ?? 0,
    centerQuartZ: viewport?.centerQuartZ ?? 0,
    quartPerPixel: viewport?.quartPerPixel ?? 0,
  });
}
