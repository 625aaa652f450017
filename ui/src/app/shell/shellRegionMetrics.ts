// The region metrics of the map's viewport, scheduled on the shell's revision, session and
// viewport, with their state and its view kept in the shell's state.
import type { ComputedRef, ShallowRef } from 'vue';
import type { VeyraApplicationState } from '../startup/veyraApplicationApi';
import type { RegionMetricsRequest, RegionMetricsResponse } from '../../bridge/nativeRenderClient';
import { createRegionMetricsScheduler } from '../../metrics/regionMetricsScheduler';
import { createRegionMetricsService, type RegionMetricsState } from '../../metrics/regionMetricsService';
import type { PreviewStackLevel } from '../../render/stackLevel';
import { regionMetricsView } from '../workspaces/workspaceViews';
import type { ShellUiState } from './shellUiState';
import type { VrlSettingsLiveState } from './vrlSettingsCompose';

export interface ShellRegionMetricsHost {
  app: ShallowRef<VeyraApplicationState>;
  live: VrlSettingsLiveState;
  ui: ShellUiState;
  revision: ComputedRef<string>;
  now: () => number;
  /** The level of the stack the metrics are taken on. */
  stackLevel(): PreviewStackLevel;
  scanRegionMetrics?: (request: RegionMetricsRequest) => Promise<RegionMetricsResponse>;
  setTimer?: (run: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export function createShellRegionMetrics({ app, live, ui, revision, now, ...host }: ShellRegionMetricsHost) {
  function setRegionMetrics(state: RegionMetricsState) {
    ui.regionMetricsState = state;
    ui.regionMetrics = regionMetricsView(state);
  }

  return createRegionMetricsScheduler({
    service: createRegionMetricsService({
      scanRegionMetrics: host.scanRegionMetrics ?? (() => Promise.reject(new Error('region metrics scanner is not connected'))),
      now,
    }),
    revision: () => revision.value,
    session: () => app.value.session,
    viewport: () => ui.viewport,
    previewHeightLimit: () => live.render.previewHeightLimit,
    stackLevel: host.stackLevel,
    state: () => ui.regionMetricsState,
    setState: setRegionMetrics,
    setTimer: host.setTimer ?? ((run, ms) => setTimeout(run, ms)),
    clearTimer: host.clearTimer ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>)),
    now,
  });
}
