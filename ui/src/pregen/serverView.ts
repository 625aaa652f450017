/**
 * What the Live panel and the Queue panel's Runner card say about a managed world's server: the
 * progress of a job whose server runs, a server that stopped under its active job (with its last
 * heartbeat, and Start or Cancel next), a server still up after its job ended (with Graceful Stop),
 * and a server this page did not start (with the way to stop it). A status document that is older
 * than the server now running, or that belongs to another job, is never shown as this job's.
 */
import type { PregenJobV2 } from './job';
import { formatHeartbeat, heartbeatOf } from './telemetryView';
import { outsideHolderText, ownServerText, type WorldServerState } from './worldServer';

const EMPTY: Record<string, unknown> = Object.freeze({}) as Record<string, unknown>;

/**
 * The document as this job's telemetry: one naming another job, or one whose last heartbeat is
 * older than the server this page started, is not its telemetry.
 */
export function currentTelemetry(telemetry: Record<string, unknown>, job: PregenJobV2, startedAt: number | undefined): Record<string, unknown> {
  const jobId = telemetry.jobId;
  if (typeof jobId === 'string' && jobId !== job.jobId) return EMPTY;
  const heartbeat = heartbeatOf(telemetry);
  if (startedAt !== undefined && (heartbeat === undefined || heartbeat < startedAt)) return EMPTY;
  return telemetry;
}

export type LivePhase =
  /** An active job whose server runs (or has not been asked about yet). */
  | 'running'
  /** An active job whose server this page just started and which has not reported yet. */
  | 'starting'
  /** An active job whose server is gone. */
  | 'stopped'
  /** An active job on a world that another process holds. */
  | 'outside'
  /** No active job. */
  | 'idle';

export interface LiveServerView {
  phase: LivePhase;
  /** The status document shown as the job's progress. */
  telemetry: Record<string, unknown>;
  /** The Runner card's header: the mod's state while its server runs. */
  state: string;
  /** What is said about the server under the cards; empty when nothing. */
  notice: string;
  /** Graceful Stop goes to a server this page started. */
  canStop: boolean;
  /** Pause and Resume reach a running server this page started. */
  canControl: boolean;
  /** Start runs the active job again once its server is gone. */
  canStart: boolean;
}

function textOf(value: unknown): string {
  return value === undefined || value === null ? '--' : String(value);
}

/** After "The server … stopped.": its last heartbeat and what may follow. */
function afterStop(telemetry: Record<string, unknown>, now: number): string {
  const heartbeat = formatHeartbeat(telemetry, now);
  const last = heartbeat === '--' ? 'It reported no heartbeat.' : `Its last heartbeat was at ${heartbeat}.`;
  return `${last} Start the job to run it again, or cancel it.`;
}

export function liveServerView(telemetry: Record<string, unknown>, job: PregenJobV2 | undefined, world: WorldServerState, now: number): LiveServerView {
  const idle = { phase: 'idle' as const, telemetry: EMPTY, state: '--', canStop: false, canControl: false, canStart: false };
  if (!job) {
    if (world.server.kind === 'ours') return { ...idle, notice: ownServerText(world.server.pid), canStop: true };
    if (world.server.kind === 'outside') return { ...idle, notice: outsideHolderText(world.server.pid) };
    return { ...idle, notice: '' };
  }
  const server = world.profileId === job.profileId ? world.server : { kind: 'unknown' as const };
  const startedAt = server.kind === 'ours' ? world.startedAt : undefined;
  const shown = currentTelemetry(telemetry, job, startedAt);
  switch (server.kind) {
    case 'none':
      return { phase: 'stopped', telemetry: shown, state: 'Server stopped', notice: `The server stopped. ${afterStop(shown, now)}`, canStop: false, canControl: false, canStart: true };
    case 'outside':
      return { phase: 'outside', telemetry: shown, state: textOf(shown.state), notice: outsideHolderText(server.pid), canStop: false, canControl: false, canStart: false };
    case 'ours':
      if (shown === EMPTY) {
        return { phase: 'starting', telemetry: shown, state: 'Starting', notice: `Its server (PID ${server.pid}) is starting; its progress shows once it reports.`, canStop: true, canControl: true, canStart: false };
      }
      return { phase: 'running', telemetry: shown, state: textOf(shown.state), notice: '', canStop: true, canControl: true, canStart: false };
    case 'unknown':
      return { phase: 'running', telemetry: shown, state: textOf(shown.state), notice: '', canStop: true, canControl: true, canStart: false };
  }
}

export interface RunnerCardView {
  /** "Running", "Stopped" or "Idle". */
  label: string;
  detail: string;
  canStop: boolean;
}

/** The Queue panel's Runner card: what runs the world, not merely whether a job is marked active. */
export function runnerCardView(job: PregenJobV2 | undefined, world: WorldServerState, worldName: string, telemetry: Record<string, unknown>, now: number): RunnerCardView {
  const server = job && world.profileId !== job.profileId ? { kind: 'unknown' as const } : world.server;
  switch (server.kind) {
    case 'ours':
      return { label: 'Running', detail: `Server PID ${server.pid} runs ${worldName}.`, canStop: true };
    case 'outside':
      return { label: 'Running', detail: outsideHolderText(server.pid), canStop: false };
    case 'none':
      if (job) return { label: 'Stopped', detail: `The server of ${job.jobId} stopped. ${afterStop(currentTelemetry(telemetry, job, undefined), now)}`, canStop: false };
      return { label: 'Idle', detail: '', canStop: false };
    case 'unknown':
      return { label: job ? 'Running' : 'Idle', detail: '', canStop: false };
  }
}

/**
 * The world whose server Graceful Stop goes to: with an active job the cards are about its world;
 * without one they offer the stop only for a server this page started, whichever world the form
 * shows. Empty when the cards offer it for none.
 */
export function gracefulStopWorld(job: PregenJobV2 | undefined, world: WorldServerState): string {
  if (job) return job.profileId;
  return world.server.kind === 'ours' ? world.profileId : '';
}
