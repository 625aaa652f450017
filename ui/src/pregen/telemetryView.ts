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

export function liveTelemetryView(telemetry: Record<string, unknown>): LiveTelemetryView {
  const number = (key: string) => telemetryNumber(telemetry, key);
  const text = (key: string) => telemetryText(telemetry, key);
  const whole = (key: string) => number(key).toFixed(0);
  const total = number('total');
  return {
    percent: `${number('percent').toFixed(1)}%`,
    progressValue: number('generated'),
    progressMax: Math.max(total, 1),
    chunks: `${number('generated').toLocaleString('en-US')} / ${total.toLocaleString('en-US')}`,
    chunksPerSecond: number('chunksPerSecond').toFixed(2),
    eta: `${text('etaSeconds')}s`,
    elapsed: `${Math.round(number('elapsedMillis') / 1000)}s`,
    failedOrInterrupted: String(number('failed') + number('interrupted')),
    state: text('state'),
    heartbeat: text('heartbeatAtEpochMillis'),
    pending: String(number('pending')),
    inFlight: String(number('inFlight')),
    lastTick: text('lastTick'),
    workers: `${text('configuredWorkers')} workers`,
    heap: `${whole('heapUsedMiB')} / ${whole('heapMaxMiB')} MiB`,
    freeDisk: `${whole('freeDiskMiB')} MiB`,
    processors: text('availableProcessors'),
  };
}
