/**
 * When the shell scans the visible region: 750 ms after the map reports a complete render of an
 * unchanged revision, once per revision and request key. A result is kept only while its revision
 * is current and its key still matches the viewport, so the figures never describe another area.
 */
import type { ViewportDiagnosticSnapshot } from '../map/viewport';
import type { RenderSession } from '../render/renderSession';
import { mapHeightRange, type PreviewStackLevel } from '../render/stackLevel';
import {
  createRegionMetricsRequestKey,
  resetRegionMetricsForRevision,
  type RegionMetricsBoundsInput,
  type RegionMetricsScanOptions,
  type RegionMetricsService,
  type RegionMetricsState,
} from './regionMetricsService';

export const REGION_METRICS_DELAY_MS = 750;

/** The viewport in whole blocks, widened outwards; none before the first snapshot. */
export function regionBoundsFromViewport(snapshot: ViewportDiagnosticSnapshot | undefined): RegionMetricsBoundsInput | undefined {
  if (!snapshot) return undefined;
  return {
    minBlockX: Math.floor(snapshot.minQuartX * 4),
    minBlockZ: Math.floor(snapshot.minQuartZ * 4),
    maxBlockX: Math.ceil(snapshot.maxQuartX * 4),
    maxBlockZ: Math.ceil(snapshot.maxQuartZ * 4),
  };
}

export interface RegionMetricsSchedulerPorts {
  service: RegionMetricsService;
  revision: () => string;
  session: () => RenderSession;
  viewport: () => ViewportDiagnosticSnapshot | undefined;
  previewHeightLimit: () => number;
  /** The sea and heights the region is measured against: the map's installed stack's. */
  stackLevel: () => PreviewStackLevel;
  state: () => RegionMetricsState;
  setState: (state: RegionMetricsState) => void;
  setTimer: (run: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  now?: () => number;
}

export function createRegionMetricsScheduler(ports: RegionMetricsSchedulerPorts) {
  let timer: unknown;
  let scheduledRevision: string | undefined;

  function currentOptions(): RegionMetricsScanOptions {
    const level = ports.stackLevel();
    const heights = mapHeightRange(level, ports.previewHeightLimit());
    return {
      bounds: regionBoundsFromViewport(ports.viewport()),
      seaLevel: level.seaLevel,
      levelMinY: heights.minY,
      previewHeightLimit: heights.maxY,
    };
  }

  function cancelTimer() {
    if (timer !== undefined) ports.clearTimer(timer);
    timer = undefined;
  }

  async function refresh(): Promise<void> {
    const revision = ports.revision();
    const options = currentOptions();
    const key = createRegionMetricsRequestKey(options);
    const state = ports.state();
    if ((state.status === 'loading' || state.status === 'ready') && state.revision === revision && state.requestKey === key) return;
    ports.setState({ status: 'loading', revision, requestKey: key, requestedAt: (ports.now ?? Date.now)() });
    const result = await ports.service.scanCurrentRegion(ports.session(), revision, options);
    const currentKey = createRegionMetricsRequestKey(currentOptions());
    if (ports.revision() !== revision || result.status === 'idle' || result.requestKey !== currentKey) return;
    ports.setState(result);
  }

  function onVisibleRenderComplete() {
    scheduledRevision = ports.revision();
    cancelTimer();
    timer = ports.setTimer(() => {
      timer = undefined;
      if (ports.revision() === scheduledRevision) void refresh();
    }, REGION_METRICS_DELAY_MS);
  }

  function onViewportChange() {
    const state = ports.state();
    if (state.status !== 'idle' && state.requestKey !== createRegionMetricsRequestKey(currentOptions())) {
      ports.setState({ status: 'idle' });
    }
  }

  function onRevisionChange(revision: string) {
    cancelTimer();
    ports.setState(resetRegionMetricsForRevision(ports.state(), revision));
  }

  function reset() {
    ports.setState({ status: 'idle' });
  }

  return { refresh, onVisibleRenderComplete, onViewportChange, onRevisionChange, reset, dispose: cancelTimer };
}
