/**
 * What the shell hands the AutoTune workspace, the base stack every job starts from, and the job
 * clock the quick strip shows. All AutoTune work runs in the page; the program only sees stack
 * installs and region scans.
 */
import type { NativeSourceProfileSummary } from '../bridge/nativeSourceProfileSummary';
import type { RenderSession } from '../render/renderSession';
import type { TuningCatalog, TuningStack } from '../tuning/tuningCatalog';
import type { TuningAppliedChange } from '../tuning/tuningEdits';
import { jsonCopy } from '../shared/jsonCopy';
import type { AutoTuneMeasurePorts } from './seedScan';

export interface AutoTuneShellContext {
  /** The render session and the source profile state. */
  session(): Pick<RenderSession, 'seed' | 'dimension' | 'minecraftVersion'>;
  sourceProfile(): { status: string; snapshot: { sourcePath?: string } };
  /** The map's render settings: the preview height limit. */
  previewHeightLimit(): number;
  /** Bumps the map's render generation so that it installs its own stack again. */
  raiseGeneration(): void;
  tuningPayload(): TuningStack | undefined;
  baselineTuningPayload(): TuningStack | undefined;
  appliedTuningPayload(): TuningStack | undefined;
  tuningWorkbench(): TuningCatalog | undefined;
  selectedTuningResourceKey(): string;
  sourceProfileSummary(): NativeSourceProfileSummary | undefined;
  applySeedToMap(seed: string): void;
  loadTuningWorkbench(): Promise<void>;
  clearTuningSliderDraft(): void;
  applyTuningChangesToLive(stack: TuningStack, changes: TuningAppliedChange[]): TuningStack;
  downloadJsonFile(name: string, value: unknown): void;
  /** The profile's preview stack for the render session at the preview height limit. */
  loadProfileStack(): Promise<TuningStack>;
  /** The runtime tuning labels changed: the Tuning workspace draws its names again. */
  tuningLabelsChanged(): void;
}

/** What AutoTune needs of the page around it beyond the shell: the program, storage, time. */
export interface AutoTuneRuntime extends AutoTuneMeasurePorts {
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;
  writeClipboard(text: string): Promise<void>;
  /** Unix milliseconds. */
  now(): number;
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  /** A random unsigned 32-bit integer. */
  random32(): number;
}

/**
 * A copy of the Tuning workspace's applied stack, else of its baseline; else the restored
 * profile's preview stack; else none.
 */
export async function resolveAutoTuneBaseStack(context: AutoTuneShellContext): Promise<TuningStack | undefined> {
  const tuned = context.appliedTuningPayload() ?? context.baselineTuningPayload();
  if (tuned) return jsonCopy(tuned);
  const profile = context.sourceProfile();
  if (profile.status !== 'restored' || !profile.snapshot.sourcePath) return undefined;
  return jsonCopy(await context.loadProfileStack());
}

export function elapsedLabel(elapsedMs: number): string {
  const seconds = Math.max(0, Math.floor(elapsedMs / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

export interface JobClockState {
  startedAt: number | undefined;
  elapsed: string;
}

/** Started by a job, ticking once a second, cleared when it stops. */
export function createJobClock(runtime: Pick<AutoTuneRuntime, 'now' | 'setInterval' | 'clearInterval'>, state: JobClockState) {
  let timer: unknown;
  function stop() {
    if (timer !== undefined) runtime.clearInterval(timer);
    timer = undefined;
    state.startedAt = undefined;
    state.elapsed = '';
  }
  function start() {
    stop();
    const startedAt = runtime.now();
    state.startedAt = startedAt;
    state.elapsed = elapsedLabel(0);
    timer = runtime.setInterval(() => {
      state.elapsed = elapsedLabel(runtime.now() - startedAt);
    }, 1000);
  }
  return { start, stop };
}

export type JobClock = ReturnType<typeof createJobClock>;
