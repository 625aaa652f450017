// What the Map workspace's Region Analytics, Legend and Inspector cards show, as plain functions of state.
import {
  createRegionBiomeShareRows,
  createRegionSurfaceHistogramRows,
  DEFAULT_REGION_METRICS_REQUEST,
  type RegionMetricsState,
} from '../../metrics/regionMetricsService';
import { regionBoundsFromViewport } from '../../metrics/regionMetricsScheduler';
import { createBiomeLegendEntries, createBiomePaletteDiagnostics, type BiomeColorMap, type BiomePaletteMode } from '../../render/biomeSurfacePalette';
import type { PickedMapCell, ViewportDiagnosticSnapshot } from '../../map/viewport';
import type { RegionMetricsResponse } from '../../bridge/nativeRenderClient';
import type { Row } from './workspaceViews';

const DASH = '--';

export function reportOf(state: RegionMetricsState): RegionMetricsResponse | undefined {
  return state.status === 'ready' ? state.metrics : undefined;
}

export function regionScopeRows(snapshot: ViewportDiagnosticSnapshot | undefined): Row[] {
  const d = DEFAULT_REGION_METRICS_REQUEST;
  const b = regionBoundsFromViewport(snapshot) ?? d;
  return [
    {
      label: 'Scope',
      value: snapshot
        ? `Visible viewport | ${Math.round(snapshot.widthBlocks)} x ${Math.round(snapshot.heightBlocks)} blocks`
        : 'Default spawn region',
    },
    { label: 'Bounds', value: `${b.minBlockX}, ${b.minBlockZ} -> ${b.maxBlockX}, ${b.maxBlockZ}` },
  ];
}

const thousands = new Intl.NumberFormat('en-US');

export interface BarRow {
  key: string;
  label: string;
  percentLabel: string;
  width: number;
  title: string;
}

export function regionBiomeBars(state: RegionMetricsState): BarRow[] {
  return createRegionBiomeShareRows(reportOf(state)).map((row) => ({
    key: row.id,
    label: row.label,
    percentLabel: row.percentLabel,
    width: row.sharePercent,
    title: `${row.id} / ${thousands.format(row.samples)} samples`,
  }));
}

export function regionHistogramBars(state: RegionMetricsState): BarRow[] {
  return createRegionSurfaceHistogramRows(reportOf(state)).map((row) => ({
    key: row.key,
    label: row.label,
    percentLabel: row.percentLabel,
    width: row.sharePercent,
    title: `${thousands.format(row.samples)} samples / ${row.percentLabel}`,
  }));
}

export function regionErrorLine(state: RegionMetricsState): string | undefined {
  return state.status === 'error' || state.status === 'stale' ? state.message : undefined;
}

export interface LegendView {
  entries: Array<{ id: string; color: string; label: string; percent: string; title: string }>;
  provenance: string;
}

export function legendView(state: RegionMetricsState, paletteMode: BiomePaletteMode, profileColors: BiomeColorMap): LegendView {
  const report = reportOf(state);
  const input = {
    topBiomes: report?.biomeShares.top.map((b) => ({ id: b.id, percent: b.percent })),
    paletteMode,
    profileColors,
    limit: 5,
  };
  const diagnostics = createBiomePaletteDiagnostics(input);
  // The legend entries carry the percentage text; both lists come in the same order.
  const legend = createBiomeLegendEntries(input);
  const notes = [...new Set(diagnostics.map((e) => e.note))];
  return {
    entries: diagnostics.map((e, i) => ({
      id: e.id,
      color: e.color,
      label: e.label,
      percent: report ? legend[i].detail : '',
      title: `${e.id} | ${e.note}`,
    })),
    provenance: notes.length ? notes.join(' | ') : 'No palette provenance yet',
  };
}

export interface InspectorRow extends Row {
  title?: string;
}

export const TERRAIN_OFF_TITLE = 'Terrain density is only sampled at Export render quality; live LODs skip it for speed.';

export function inspectorRows(cell: PickedMapCell | undefined): InspectorRow[] {
  if (!cell) {
    return [
      { label: 'Biome', value: DASH },
      { label: 'Surface', value: DASH },
      { label: 'Terrain', value: DASH },
      { label: 'Quart', value: DASH },
    ];
  }
  const terrain: InspectorRow = Number.isFinite(cell.terrain)
    ? { label: 'Terrain', value: cell.terrain.toFixed(2) }
    : { label: 'Terrain', value: 'off (LOD)', title: TERRAIN_OFF_TITLE };
  return [
    { label: 'Biome', value: cell.biome || DASH },
    { label: 'Surface', value: Number.isFinite(cell.surface) ? `${cell.surface.toFixed(1)} Y` : '-- Y' },
    terrain,
    { label: 'Quart', value: `${cell.quartX}, ${cell.quartZ}` },
  ];
}
