/**
 * Region metrics of the visible map: the scan request for a block rectangle, the state of one
 * scan, and the rows the Map workspace shows (biome shares, surface histogram).
 *
 * A report is only ever shown for the revision and the exact request it was asked for; a reply
 * that names another revision is kept as "stale" so the user sees why nothing changed.
 */
import type { RegionMetricsRequest, RegionMetricsResponse } from '../bridge/nativeRenderClient';
import type { RenderSession } from '../render/renderSession';
import { errorText } from '../shared/errorText';

export interface RegionMetricsBoundsInput {
  minBlockX: number;
  minBlockZ: number;
  maxBlockX: number;
  maxBlockZ: number;
}

export const DEFAULT_REGION_METRICS_REQUEST = Object.freeze({
  minBlockX: -512,
  minBlockZ: -512,
  maxBlockX: 512,
  maxBlockZ: 512,
  gridSize: 32,
  topN: 5,
  seaLevel: 63,
  levelMinY: -64,
  levelMaxY: 320,
});

export interface RegionMetricsScanOptions {
  bounds?: RegionMetricsBoundsInput;
  gridSize?: number;
  topN?: number;
  seaLevel?: number;
  /** The lowest block of the stack (-64 when absent). */
  levelMinY?: number;
  previewHeightLimit?: number;
}

interface Timed {
  revision: string;
  requestKey: string;
  requestedAt: number;
}

interface Completed extends Timed {
  completedAt: number;
  durationMs: number;
}

export type RegionMetricsState =
  | { status: 'idle' }
  | ({ status: 'loading' } & Timed)
  | ({ status: 'ready'; metrics: RegionMetricsResponse } & Completed)
  | ({ status: 'stale'; message: string } & Completed)
  | ({ status: 'error'; message: string } & Completed);

function finiteOr(value: number | undefined, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

/** Every rectangle is at least one block wide on both axes. */
export function normalizeRegionMetricsBounds(bounds?: Partial<RegionMetricsBoundsInput>): RegionMetricsBoundsInput {
  const d = DEFAULT_REGION_METRICS_REQUEST;
  if (!bounds) {
    return { minBlockX: d.minBlockX, minBlockZ: d.minBlockZ, maxBlockX: d.maxBlockX, maxBlockZ: d.maxBlockZ };
  }
  const minX = Math.floor(finiteOr(bounds.minBlockX, d.minBlockX));
  const minZ = Math.floor(finiteOr(bounds.minBlockZ, d.minBlockZ));
  const maxX = Math.ceil(finiteOr(bounds.maxBlockX, d.maxBlockX));
  const maxZ = Math.ceil(finiteOr(bounds.maxBlockZ, d.maxBlockZ));
  return {
    minBlockX: Math.min(minX, maxX - 1),
    minBlockZ: Math.min(minZ, maxZ - 1),
    maxBlockX: Math.max(maxX, minX + 1),
    maxBlockZ: Math.max(maxZ, minZ + 1),
  };
}

function resolvedOptions(options: RegionMetricsScanOptions = {}) {
  const d = DEFAULT_REGION_METRICS_REQUEST;
  return {
    bounds: normalizeRegionMetricsBounds(options.bounds),
    gridSize: options.gridSize ?? d.gridSize,
    topN: options.topN ?? d.topN,
    seaLevel: options.seaLevel ?? d.seaLevel,
    levelMinY: options.levelMinY ?? d.levelMinY,
    heightLimit: options.previewHeightLimit ?? d.levelMaxY,
  };
}

export function createRegionMetricsRequestKey(options: RegionMetricsScanOptions = {}): string {
  const o = resolvedOptions(options);
  const b = o.bounds;
  return `x${b.minBlockX}:${b.maxBlockX}|z${b.minBlockZ}:${b.maxBlockZ}|g${o.gridSize}|top${o.topN}|sea${o.seaLevel}|y${o.heightLimit}`;
}

export function createRegionMetricsRequest(revision: string, options: RegionMetricsScanOptions = {}): RegionMetricsRequest {
  const o = resolvedOptions(options);
  return {
    revision,
    ...o.bounds,
    gridSize: o.gridSize,
    topN: o.topN,
    seaLevel: o.seaLevel,
    levelMinY: o.levelMinY,
    levelMaxY: o.heightLimit,
  };
}


export interface RegionMetricsServicePorts {
  scanRegionMetrics: (request: RegionMetricsRequest) => Promise<RegionMetricsResponse>;
  now?: () => number;
}

export function createRegionMetricsService(ports: RegionMetricsServicePorts) {
  const now = ports.now ?? Date.now;

  // The session is part of the signature so callers pass what the scan belongs to; the
  // sampler identifies the stack by the revision alone.
  async function scanCurrentRegion(
    _session: RenderSession,
    revision: string,
    options: RegionMetricsScanOptions = {},
  ): Promise<RegionMetricsState> {
    const requestedAt = now();
    const requestKey = createRegionMetricsRequestKey(options);
    const request = createRegionMetricsRequest(revision, options);
    const completed = () => {
      const completedAt = now();
      return { revision, requestKey, requestedAt, completedAt, durationMs: Math.max(0, completedAt - requestedAt) };
    };
    try {
      const metrics = await ports.scanRegionMetrics(request);
      if (metrics.revision !== revision) {
        return {
          status: 'stale',
          message: `Ignored stale region metrics response ${metrics.revision} for ${revision}`,
          ...completed(),
        };
      }
      return { status: 'ready', metrics, ...completed() };
    } catch (error) {
      return { status: 'error', message: errorText(error), ...completed() };
    }
  }

  return { scanCurrentRegion };
}

export type RegionMetricsService = ReturnType<typeof createRegionMetricsService>;

export function resetRegionMetricsForRevision(state: RegionMetricsState, revision: string): RegionMetricsState {
  if (state.status === 'idle' || state.revision === revision) return state;
  return { status: 'idle' };
}

export interface RegionBiomeShareRow {
  id: string;
  label: string;
  samples: number;
  percent: number;
  percentLabel: string;
  sharePercent: number;
}

export interface RegionSurfaceHistogramRow {
  key: string;
  label: string;
  samples: number;
  percent: number;
  percentLabel: string;
  sharePercent: number;
}

/** No decimals from 10 % up, one below. */
export function formatRegionPercent(percent: number): string {
  return `${percent >= 10 ? percent.toFixed(0) : percent.toFixed(1)}%`;
}

export function formatRegionBiomeLabel(id: string): string {
  if (id === 'other') return 'Other';
  const colon = id.indexOf(':');
  const path = colon >= 0 ? id.slice(colon + 1) : id;
  return path.replace(/[_-]+/g, ' ');
}

function shareRow(entry: { id: string; samples: number; percent: number }): RegionBiomeShareRow {
  return {
    id: entry.id,
    label: formatRegionBiomeLabel(entry.id),
    samples: entry.samples,
    percent: entry.percent,
    percentLabel: formatRegionPercent(entry.percent),
    sharePercent: Math.max(2, entry.percent),
  };
}

export function createRegionBiomeShareRows(report: RegionMetricsResponse | undefined, limit = 5): RegionBiomeShareRow[] {
  if (!report) return [];
  const rows = report.biomeShares.top.slice(0, limit).map(shareRow);
  const other = report.biomeShares.other;
  if (other.samples > 0) rows.push(shareRow({ ...other, id: 'other' }));
  return rows;
}

export function createRegionSurfaceHistogramRows(report: RegionMetricsResponse | undefined): RegionSurfaceHistogramRow[] {
  const bins = report?.surface.histogram ?? [];
  const total = bins.reduce((sum, bin) => sum + bin.samples, 0);
  const largest = bins.reduce((max, bin) => Math.max(max, bin.samples), 0);
  if (total === 0 || largest === 0) return [];
  return bins.map((bin) => {
    const percent = (bin.samples / total) * 100;
    return {
      key: `${bin.min}:${bin.max}`,
      label: `${bin.min.toFixed(0)}-${bin.max.toFixed(0)} Y`,
      samples: bin.samples,
      percent,
      percentLabel: formatRegionPercent(percent),
      sharePercent: Math.max(2, (bin.samples / largest) * 100),
    };
  });
}
