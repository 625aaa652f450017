/**
 * When the Pregen workspace reads on its own: the status document and the server while the Live
 * tab shows an active job, else the server alone while a tab shows a world it may run. Stops with
 * the scope it was made in.
 */
import { onScopeDispose, watch, type ComputedRef } from 'vue';
import type { PregenJobV2 } from './job';
import type { PregenWorkspaceState } from './pregenWorkspaceState';
import { serverKey } from './worldServerWatch';

export const TELEMETRY_PERIOD_MS = 1500;

export interface RunControlTimers {
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export const GLOBAL_TIMERS: RunControlTimers = {
  setInterval: (callback, ms) => setInterval(callback, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
};

export interface RunPollingParts {
  activeJob: ComputedRef<PregenJobV2 | undefined>;
  watchedProfileId(): string;
  /** One read of the status document and of the server. */
  refreshTelemetry(): Promise<void>;
  observeServer(): Promise<void>;
}

/** Starts the watchers; answers the function that stops the timers. */
export function watchRunPolling(state: PregenWorkspaceState, parts: RunPollingParts, timers: RunControlTimers): () => void {
  const { activeJob, watchedProfileId, refreshTelemetry, observeServer } = parts;
  let timer: unknown;
  let serverTimer: unknown;

  function stopPolling() {
    if (timer !== undefined) timers.clearInterval(timer);
    timer = undefined;
    stopServerPolling();
  }

  function stopServerPolling() {
    if (serverTimer !== undefined) timers.clearInterval(serverTimer);
    serverTimer = undefined;
  }

  const liveJob = () => state.tab === 'live' && activeJob.value !== undefined;

  // While the Live tab shows an active job: the status document and the server, at once and every
  // period. Every new snapshot counts as a change of the active job while one exists.
  watch(
    () => [state.tab, activeJob.value, state.snapshot] as const,
    () => {
      if (timer !== undefined) timers.clearInterval(timer);
      timer = undefined;
      if (!liveJob()) return;
      void refreshTelemetry();
      timer = timers.setInterval(() => void refreshTelemetry(), TELEMETRY_PERIOD_MS);
    },
    { immediate: true },
  );

  // Otherwise, while the Live or Queue tab shows a world whose server runs or has not been asked
  // about: the server alone, so a server left up after its job shows until it stops.
  watch(
    () => [state.tab, activeJob.value, watchedProfileId(), `${state.server.profileId}/${serverKey(state.server.server)}`] as const,
    ([tab, active, profileId]) => {
      stopServerPolling();
      if (liveJob() || (tab !== 'live' && tab !== 'queue') || profileId === '') return;
      const known = state.server;
      const unsettled = known.profileId !== profileId || known.server.kind !== 'none';
      if (active === undefined && !unsettled) return;
      void observeServer();
      serverTimer = timers.setInterval(() => void observeServer(), TELEMETRY_PERIOD_MS);
    },
    { immediate: true },
  );
  onScopeDispose(stopPolling);
  return stopPolling;
}
