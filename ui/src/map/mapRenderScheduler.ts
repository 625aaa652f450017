/**
 * Render scheduling of the 2D map: render requests become generations; a drain loop runs at
 * most one render run at a time, always for the newest generation, skipping the ones in
 * between; run markers reach the sampler in generation order; while the user drags or zooms,
 * renders are throttled to one per 180 ms and a full-detail refinement follows 250 ms after
 * the last input.
 */

export interface SchedulerTimers {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface MapRenderSchedulerOptions {
  /** One render run for a generation; the scheduler awaits it before starting another. */
  runRender: (generation: number) => Promise<void>;
  /** Declares the generation as the current run of the main layer (set_current_viewport_render_run). */
  sendMarker: (generation: number) => Promise<void>;
  isNativeReady: () => boolean;
  timers?: SchedulerTimers;
  /** Told whenever `settled` changes. */
  onSettledChange?: (settled: boolean) => void;
}

export const INTERACTIVE_RENDER_THROTTLE_MS = 180;
export const IDLE_REFINEMENT_MS = 250;

const defaultTimers: SchedulerTimers = {
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export class MapRenderScheduler {
  private generationValue = 0;
  private renderPending = false;
  private runInFlight = false;
  private interactiveTimer: unknown = undefined;
  private idleTimer: unknown = undefined;
  private interactingValue = false;
  private lastMarker: { generation: number; promise: Promise<void> } | undefined;
  private readonly timers: SchedulerTimers;
  private settledValue = true;

  constructor(private readonly options: MapRenderSchedulerOptions) {
    this.timers = options.timers ?? defaultTimers;
  }

  get generation(): number {
    return this.generationValue;
  }

  get interacting(): boolean {
    return this.interactingValue;
  }

  get isRunInFlight(): boolean {
    return this.runInFlight;
  }

  /** Nothing to do: no run in flight or wanted, no throttled render or refinement waiting for its time. */
  get settled(): boolean {
    return this.settledValue;
  }

  isCurrent(generation: number): boolean {
    return generation === this.generationValue;
  }

  /** Set by pointer down and wheel input; cleared by the idle refinement. */
  setInteracting(value: boolean): void {
    this.interactingValue = value;
  }

  scheduleRender(): void {
    this.generationValue += 1;
    this.renderPending = true;
    this.queueMarker(this.generationValue);
    if (!this.runInFlight) void this.drain();
    this.noteSettled();
  }

  scheduleInteractiveRenderThrottled(): void {
    this.generationValue += 1;
    this.renderPending = true;
    this.noteSettled();
    if (this.interactiveTimer !== undefined) return;
    this.queueMarker(this.generationValue);
    this.interactiveTimer = this.timers.setTimeout(() => {
      this.interactiveTimer = undefined;
      this.queueMarker(this.generationValue);
      if (!this.runInFlight) void this.drain();
      this.noteSettled();
    }, INTERACTIVE_RENDER_THROTTLE_MS);
    this.noteSettled();
  }

  scheduleIdleRefinement(): void {
    if (this.idleTimer !== undefined) this.timers.clearTimeout(this.idleTimer);
    this.idleTimer = this.timers.setTimeout(() => {
      this.idleTimer = undefined;
      this.interactingValue = false;
      this.scheduleRender();
    }, IDLE_REFINEMENT_MS);
    this.noteSettled();
  }

  /** The marker call of a generation (resolved at once when none was queued for it). */
  markerFor(generation: number): Promise<void> {
    return this.lastMarker && this.lastMarker.generation === generation ? this.lastMarker.promise : Promise.resolve();
  }

  dispose(): void {
    if (this.interactiveTimer !== undefined) this.timers.clearTimeout(this.interactiveTimer);
    if (this.idleTimer !== undefined) this.timers.clearTimeout(this.idleTimer);
    this.interactiveTimer = undefined;
    this.idleTimer = undefined;
    this.renderPending = false;
    this.noteSettled();
  }

  private noteSettled(): void {
    const settled = !this.runInFlight && !this.renderPending && this.interactiveTimer === undefined && this.idleTimer === undefined;
    if (settled === this.settledValue) return;
    this.settledValue = settled;
    this.options.onSettledChange?.(settled);
  }

  private queueMarker(generation: number): void {
    if (!this.options.isNativeReady()) return;
    if (this.lastMarker && this.lastMarker.generation === generation) return;
    const previous = this.lastMarker?.promise ?? Promise.resolve();
    // A failed marker is ignored: the page's own generation checks keep results right.
    const promise = previous.then(
      () => this.options.sendMarker(generation).catch(() => undefined),
      () => undefined,
    );
    this.lastMarker = { generation, promise };
  }

  private async drain(): Promise<void> {
    if (this.runInFlight || this.interactiveTimer !== undefined) return;
    this.runInFlight = true;
    try {
      while (this.renderPending && this.interactiveTimer === undefined) {
        this.renderPending = false;
        try {
          await this.options.runRender(this.generationValue);
        } catch {
          // A run reports its own failures; the loop goes on with newer requests.
        }
      }
    } finally {
      this.runInFlight = false;
    }
    if (this.renderPending && this.interactiveTimer === undefined) void this.drain();
    this.noteSettled();
  }
}
