/**
 * The run, cancel and export shape the Seed Discovery and Parameter Discovery tabs share: one job
 * at a time on the base stack, the job clock while it runs, a cancel asked between measurements,
 * the map's stack installed again after anything was measured, and the report saved as JSON.
 */
import type { TuningStack } from '../tuning/tuningCatalog';
import { errorMessage } from '../shared/errorText';
import { resolveAutoTuneBaseStack, type AutoTuneShellContext, type JobClock } from './autoTuneShellContext';

export interface MeasuredJobState {
  running: boolean;
  cancelRequested: boolean;
  progress: unknown;
  message: string;
}

export interface MeasuredJobWords {
  /** Said when there is no base stack to measure. */
  noBase: string;
  /** What failed, without a full stop: "Seed scan failed". */
  failed: string;
  /** Said when a cancel is asked. */
  cancelling: string;
}

export function createMeasuredJob(context: AutoTuneShellContext, clock: JobClock, state: MeasuredJobState, words: MeasuredJobWords) {
  /** Runs the measurement on the base stack unless a job runs already; prepare runs first, before the job counts as running. */
  async function run(measure: (base: TuningStack) => Promise<void>, prepare?: () => void): Promise<void> {
    if (state.running) return;
    prepare?.();
    state.running = true;
    state.cancelRequested = false;
    clock.start();
    state.message = 'Loading base preview stack...';
    let measured = false;
    try {
      const base = await resolveAutoTuneBaseStack(context);
      if (!base) {
        state.message = words.noBase;
        return;
      }
      measured = true;
      await measure(base);
    } catch (error) {
      const text = errorMessage(error);
      state.message = text ? `${words.failed}: ${text}` : `${words.failed}.`;
    } finally {
      state.running = false;
      state.progress = undefined;
      clock.stop();
      // The map installs its own stack again under a new revision.
      if (measured) context.raiseGeneration();
    }
  }

  function cancel(): void {
    if (!state.running) return;
    state.cancelRequested = true;
    state.message = words.cancelling;
  }

  /** Saves the report, when there is one, under the file name and says so. */
  function exportReport(report: object | undefined, fileName: () => string, saved: string): void {
    if (!report) return;
    context.downloadJsonFile(fileName(), report);
    state.message = saved;
  }

  return { run, cancel, exportReport };
}
