/** How the Live panel reads the companion mod's status document: whichever keys it carries. */

/** A number key: its number, 0 when missing or not a number. */
export function telemetryNumber(telemetry: Record<string, unknown>, key: string): number {
  const value = Number(telemetry[key]);
  return telemetry[key] === undefined || telemetry[key] === null || !Number.isFinite(value) ? 0 : value;
}

/** A text key: its text form, "--" when missing. */
export function telemetryText(telemetry: Record<string, unknown>, key: string): string {
  const value = telemetry[key];
  return value === undefined || value === null ? '--' : String(value);
}

/** The mod's last heartbeat (Unix ms), when the document carries one. */
export function heartbeatOf(telemetry: Record<string, unknown>): number | undefined {
  const value = telemetry.heartbeatAtEpochMillis;
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : undefined;
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

const timeFormat = new Intl.DateTimeFormat(undefined, { timeStyle: 'medium' });
const dateTimeFormat = new Intl.DateTimeFormat(undefined, { dateStyle: 'short', timeStyle: 'medium' });

/** A heartbeat (Unix ms) as the locale's time, with the date when it is not today; "--" without one. */
export function formatHeartbeat(telemetry: Record<string, unknown>, now: number): string {
  const heartbeat = heartbeatOf(telemetry);
  if (heartbeat === undefined) return '--';
  const at = new Date(heartbeat);
  return sameDay(at, new Date(now)) ? timeFormat.format(at) : dateTimeFormat.format(at);
}

export interface LiveTelemetryView {
  percent: string;
  progressValue: number;
  progressMax: number;
  chunks: string;
  chunksPerSecond: string;
  eta: string;
  elapsed: string;
  failedOrInterrupted: string;
  state: string;
  heartbeat: string;
  pending: string;
  inFlight: string;
  lastTick: string;
  workers: string;
  heap: string;
  freeDisk: string;
  processors: string;
}

/**
 * The Live panel's texts from a status document. A stopped server has no ETA and no rate; the
 * heartbeat reads as a time (see formatHeartbeat).
 */
export function liveTelemetryView(telemetry: Record<string, unknown>, stopped = false, now = Date.now()): LiveTelemetryView {
  const number = (key: string) => telemetryNumber(telemetry, key);
  const text = (key: string) => telemetryText(telemetry, key);
  const whole = (key: string) => number(key).toFixed(0);
  const total = number('total');
  return {
    percent: `${number('percent').toFixed(1)}%`,
    progressValue: number('generated'),
    progressMax: Math.max(total, 1),
    chunks: `${number('generated').toLocaleString('en-US')} / ${total.toLocaleString('en-US')}`,
    chunksPerSecond: stopped ? '--' : number('chunksPerSecond').toFixed(2),
    eta: stopped ? '--' : `${text('etaSeconds')}s`,
    elapsed: `${Math.round(number('elapsedMillis') / 1000)}s`,
    failedOrInterrupted: String(number('failed') + number('interrupted')),
    state: text('state'),
    heartbeat: formatHeartbeat(telemetry, now),
    pending: String(number('pending')),
    inFlight: String(number('inFlight')),
    lastTick: text('lastTick'),
    workers: `${text('configuredWorkers')} workers`,
    heap: `${whole('heapUsedMiB')} / ${whole('heapMaxMiB')} MiB`,
    freeDisk: `${whole('freeDiskMiB')} MiB`,
    processors: text('availableProcessors'),
  };
}
