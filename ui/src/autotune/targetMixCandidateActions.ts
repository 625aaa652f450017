/**
 * What the user does with a tuned candidate: apply it to the live preview, build the next tune on
 * it, or export it (or the whole tuned world) as a datapack; saving the report as JSON; and what a
 * complete reset of the Tuning workspace leaves of all that.
 */
import { collectTuningPayloadChanges, type CompleteResetState } from '../tuning/tuningEdits';
import { describeTuningFailure } from '../tuning/tuningRuntime';
import { buildTunedDatapackZip } from '../tuning/tunedDatapack';
import { jsonCopy } from '../shared/jsonCopy';
import { buildTargetMixCandidatePayload, type TargetMixTuneCandidate, type TargetMixTuneReport } from './targetMixReport';
import { scorePercent, type TargetMixHistoryEntry, type TargetMixTabPorts, type TargetMixTabState } from './targetMixTabState';

export function datapackGoalLabel(report: TargetMixTuneReport | undefined): string {
  if (!report) return 'tuned';
  return report.goals.map((goal) => goal.matcher).join('-').replace(/[^A-Za-z0-9_-]+/g, '-');
}

export function createTargetMixCandidateActions(ports: TargetMixTabPorts, state: TargetMixTabState) {
  const { context, runtime } = ports;

  function exportJson(): void {
    if (!state.report) return;
    context.downloadJsonFile(`vrl-target-mix-${runtime.now()}.json`, state.report);
    state.message = 'Target-mix report saved as JSON.';
  }

  async function applyCandidate(candidate: TargetMixTuneCandidate): Promise<void> {
    const runBase = state.runBase;
    if (!runBase) {
      state.message = 'This candidate has no scored run snapshot. Run the tuner again before applying it.';
      return;
    }
    try {
      if (!context.tuningPayload() && !context.baselineTuningPayload()) await context.loadTuningWorkbench();
      const baseline = context.baselineTuningPayload();
      if (!baseline) {
        state.message = 'Load a source profile first so the tuning workbench can hold the applied changes.';
        return;
      }
      context.clearTuningSliderDraft();
      const stack = buildTargetMixCandidatePayload(runBase, candidate);
      const changes = collectTuningPayloadChanges(baseline, stack);
      context.applyTuningChangesToLive(stack, changes);
      state.appliedOverrides = jsonCopy(candidate.overrides);
      state.message = `${candidate.overrides.length} overrides applied and pushed to the live preview (${changes.length} tracked changes visible in Tuning, incl. Biome Source climate bands).`;
    } catch (error) {
      state.message = `Apply failed: ${describeTuningFailure(error, { phase: 'apply' }).message}`;
    }
  }

  function setBase(candidate: TargetMixTuneCandidate): void {
    state.baseOverrides = jsonCopy(candidate.overrides);
    state.baseLabel = `rank ${candidate.rank} (${scorePercent(candidate.score)}%, ${candidate.overrides.length} overrides)`;
    state.message = `Base set to ${state.baseLabel}. The next tune builds on top of it - adjust source priority (e.g. move Lithosphere first) and run again.`;
  }

  function setBaseFromHistory(entry: TargetMixHistoryEntry): void {
    state.baseOverrides = jsonCopy(entry.overrides);
    state.baseLabel = `${entry.timeLabel} (${scorePercent(entry.bestScore)}%)`;
    state.message = `Base set to history run ${state.baseLabel}. The next tune stacks on top.`;
  }

  function clearBase(): void {
    state.baseOverrides = [];
    state.baseLabel = '';
    state.message = 'Base overrides cleared; the next tune starts from the unmodified stack.';
  }

  /**
   * The Tuning workspace went back to its baseline: nothing AutoTune applied is on the map any more,
   * and the last run's candidates and base were measured on stacks that are gone.
   */
  function applyCompleteResetState(reset: CompleteResetState): void {
    state.appliedOverrides = [...reset.appliedAutoTuneOverrides];
    state.baseOverrides = [...reset.targetMixBaseOverrides];
    state.baseLabel = '';
    state.runBase = reset.targetMixRunBase ?? undefined;
    state.report = undefined;
    state.expandedRank = undefined;
  }

  function datapackOptions(name: string) {
    return {
      name,
      baseline: context.baselineTuningPayload(),
      includeDimensionOverride: state.dimensionOverride,
      minecraftVersion: context.session().minecraftVersion,
      heightLimit: context.previewHeightLimit(),
    };
  }

  function exportCandidateDatapack(candidate: TargetMixTuneCandidate): void {
    try {
      const runBase = state.runBase;
      if (!runBase) {
        state.message = 'Load a source profile first - datapack export needs the tuned preview stack.';
        return;
      }
      const stack = buildTargetMixCandidatePayload(runBase, candidate);
      const label = datapackGoalLabel(state.report);
      const zip = buildTunedDatapackZip(stack, datapackOptions(`VEYRA AutoTune ${label}`));
      ports.downloadBlob(`veyra-autotune-${label}-rank${candidate.rank}.zip`, new Blob([zip as BlobPart], { type: 'application/zip' }));
      const mode = state.dimensionOverride ? 'experimental dimension replacement' : 'safe resource overrides only';
      state.message = `Datapack exported (rank ${candidate.rank}, ${mode}). Enable it when creating a NEW world and keep the same mods installed.`;
    } catch (error) {
      state.message = `Datapack export failed: ${describeTuningFailure(error, { phase: 'export' }).message}`;
    }
  }

  function exportWorldDatapack(): void {
    try {
      const stack = context.appliedTuningPayload() ?? context.tuningPayload() ?? context.baselineTuningPayload();
      if (!stack) {
        state.message = 'Nothing to export yet - apply a tuned configuration or load a profile first.';
        return;
      }
      const zip = buildTunedDatapackZip(stack, datapackOptions('VEYRA AutoTune world'));
      ports.downloadBlob(`veyra-autotune-world-${runtime.now()}.zip`, new Blob([zip as BlobPart], { type: 'application/zip' }));
      const mode = state.dimensionOverride ? 'experimental dimension replacement' : 'safe changed density/noise resources only';
      state.message = `Datapack .zip exported (${mode}). Enable it when creating a NEW world with the same mods installed.`;
    } catch (error) {
      state.message = `Datapack export failed: ${describeTuningFailure(error, { phase: 'export' }).message}`;
    }
  }

  return { exportJson, applyCandidate, setBase, setBaseFromHistory, clearBase, applyCompleteResetState, exportCandidateDatapack, exportWorldDatapack };
}
