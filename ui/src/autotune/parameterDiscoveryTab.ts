/**
 * The Parameter Discovery tab: the filters and the sweep estimate, the run that merges into the
 * known set kept across sessions, its export and import, and the alias assignment.
 */
import { getRuntimeTuningLabels, mergeRuntimeTuningLabels } from '../tuning/tuningLabels';
import type { TuningStack } from '../tuning/tuningCatalog';
import { errorText } from '../shared/errorText';
import { resolveAutoTuneBaseStack, type AutoTuneRuntime, type AutoTuneShellContext, type JobClock } from './autoTuneShellContext';
import { createMeasuredJob } from './measuredJob';
import { enumerateDiscoveryCandidates, type DiscoveryFilters, type DiscoveryKind } from './discoveryCandidates';
import {
  mergeParameterDiscoveryReports,
  normalizeParameterDiscoveryReport,
  readStoredDiscoveryKnownSet,
  storeDiscoveryKnownSet,
} from './discoveryKnownSet';
import { runParameterDiscovery, type ParameterDiscoveryProgress, type ParameterDiscoveryReport } from './parameterDiscovery';
import {
  ALIAS_LABELS_STORAGE_KEY,
  WORLDGEN_ALIASES_EN,
  buildTuningLabelDataFromAliases,
  readStoredAliasLabels,
  type WorldgenAliasFile,
} from './worldgenAliases';

export const DISCOVERY_TAB_INITIAL_MESSAGE =
  'Sweeps each numeric control on the fixed current seed, measures what it changes, and suggests aliases plus safe/danger classification.';

export type DiscoveryKindChoice = 'all' | DiscoveryKind;

export const DISCOVERY_KIND_CHOICES: ReadonlyArray<{ id: DiscoveryKindChoice; label: string }> = [
  { id: 'all', label: 'Density functions + noises' },
  { id: 'density_function', label: 'Density functions' },
  { id: 'noise', label: 'Noises' },
];

export interface ParameterDiscoveryState {
  kind: DiscoveryKindChoice;
  /** Empty for all namespaces. */
  namespace: string;
  maxControls: number;
  fullSweep: boolean;
  running: boolean;
  cancelRequested: boolean;
  progress: ParameterDiscoveryProgress | undefined;
  knownSet: ParameterDiscoveryReport | undefined;
  message: string;
  /** Entries ("{resourceKey}|{settingKey}") whose evidence is open. */
  expanded: string[];
}

export function createParameterDiscoveryState(): ParameterDiscoveryState {
  return {
    kind: 'all',
    namespace: '',
    maxControls: 40,
    fullSweep: false,
    running: false,
    cancelRequested: false,
    progress: undefined,
    knownSet: undefined,
    message: DISCOVERY_TAB_INITIAL_MESSAGE,
    expanded: [],
  };
}

export function discoveryProgressLine(progress: ParameterDiscoveryProgress): string {
  return `${progress.completedControls}/${progress.totalControls} controls (${progress.phase}: ${progress.currentControl ?? ''})`;
}

/**
 * What the message line says while a run is in this phase; nothing for its end, which the run's
 * outcome says.
 */
export function discoveryPhaseMessage(progress: ParameterDiscoveryProgress): string | undefined {
  switch (progress.phase) {
    case 'baseline':
      return `Measuring the baseline stack before sweeping ${progress.totalControls} controls...`;
    case 'sweeping':
      return `Sweeping ${progress.totalControls} controls against the baseline...`;
    case 'done':
    case 'cancelled':
      return undefined;
  }
}

/** Max controls as a run takes it: rounded into 1..500. */
export function clampMaxControls(value: number): number {
  const rounded = Math.round(value);
  return Number.isFinite(rounded) ? Math.min(500, Math.max(1, rounded)) : 40;
}

export function measurableCount(report: ParameterDiscoveryReport | undefined): number {
  return report?.controls.filter((entry) => entry.impact !== 'none').length ?? 0;
}

export function createParameterDiscoveryTab(
  context: AutoTuneShellContext,
  runtime: AutoTuneRuntime,
  clock: JobClock,
  state: ParameterDiscoveryState,
  aliasFile: WorldgenAliasFile = WORLDGEN_ALIASES_EN,
) {
  function filters(): DiscoveryFilters {
    return {
      kinds: state.kind === 'all' ? [] : [state.kind],
      namespaces: state.namespace === '' ? [] : [state.namespace],
      maxControls: clampMaxControls(state.maxControls),
      fullSweep: state.fullSweep,
    };
  }

  function estimate(): string {
    const stack = context.appliedTuningPayload() ?? context.baselineTuningPayload();
    if (!stack) return 'Load a source profile to estimate the sweep size.';
    const n = enumerateDiscoveryCandidates(stack, filters()).length;
    return `~${2 * n + 1} scans for ${n} controls (2 test values each + baseline).`;
  }

  function namespaces(): string[] {
    return context.tuningWorkbench()?.groups.map((group) => group.id) ?? [];
  }

  function keep(report: ParameterDiscoveryReport): void {
    state.knownSet = report;
    storeDiscoveryKnownSet(runtime.storage, report);
  }

  const job = createMeasuredJob(context, clock, state, {
    noBase: 'Load a source profile first - discovery sweeps the native preview stack.',
    failed: 'Discovery failed',
    cancelling: 'Cancelling after the current control...',
  });

  async function measure(base: TuningStack): Promise<void> {
    const result = await runParameterDiscovery({
      uploadPreviewStackPayload: runtime.uploadPreviewStackPayload,
      scanRegionMetrics: runtime.scanRegionMetrics,
      baseStack: base,
      filters: filters(),
      previewHeightLimit: context.previewHeightLimit(),
      jobId: `discovery-${runtime.now()}`,
      now: runtime.now,
      isCancelled: () => state.cancelRequested,
      onProgress: (progress) => {
        state.progress = progress;
        state.message = discoveryPhaseMessage(progress) ?? state.message;
      },
    });
    const merged = mergeParameterDiscoveryReports(state.knownSet, result);
    keep(merged);
    const total = merged.controls.length;
    state.message =
      result.status === 'cancelled'
        ? `Discovery cancelled after ${result.controlsScanned}/${result.candidatesRequested} controls. Partial results merged (${total} total known).`
        : `Discovered ${result.controlsScanned} controls this run; ${total} known in total, ${measurableCount(merged)} with measurable impact.`;
  }

  function discover(): Promise<void> {
    return job.run(measure);
  }

  function exportReport(): void {
    job.exportReport(state.knownSet, () => `vrl-parameter-discovery-${runtime.now()}.json`, 'Parameter discovery report saved as JSON.');
  }

  async function copyLabelsPatch(): Promise<void> {
    try {
      await runtime.writeClipboard(JSON.stringify(state.knownSet?.labelsPatch ?? { resources: {}, settings: {} }, null, 2));
      state.message = 'Alias suggestions copied as tuningParameterLabels patch JSON.';
    } catch {
      state.message = 'Clipboard unavailable; use Export JSON instead.';
    }
  }

  function importReport(fileName: string, text: string): void {
    try {
      const imported = normalizeParameterDiscoveryReport(JSON.parse(text));
      const merged = mergeParameterDiscoveryReports(state.knownSet, imported);
      keep(merged);
      state.message = `Imported ${imported.controls.length} controls from ${fileName}; ${merged.controls.length} known in total.`;
    } catch (error) {
      state.message = `Import failed: ${errorText(error)}`;
    }
  }

  async function autoAssignAliases(): Promise<void> {
    let stack = context.tuningPayload() ?? context.appliedTuningPayload() ?? context.baselineTuningPayload();
    if (!stack) {
      try {
        stack = await resolveAutoTuneBaseStack(context);
      } catch {
        stack = undefined;
      }
    }
    if (!stack) {
      state.message = 'Load a source profile first - alias assignment walks the loaded tuning stack.';
      return;
    }
    const { labels, resourceCount, settingCount } = buildTuningLabelDataFromAliases(aliasFile, stack);
    const language = aliasFile.language ?? 'en';
    mergeRuntimeTuningLabels({ ...labels.resources, ...labels.settings }, language);
    try {
      const stored = readStoredAliasLabels(runtime.storage);
      runtime.storage.setItem(ALIAS_LABELS_STORAGE_KEY, JSON.stringify({ ...stored, [language]: getRuntimeTuningLabels(language) }));
    } catch {
      // The labels still hold for this session.
    }
    context.tuningLabelsChanged();
    state.message = `Auto-assigned ${resourceCount} function aliases and ${settingCount} parameter aliases (${language}); persisted for future sessions. Curated data files keep priority.`;
  }

  /** The known set and the alias labels of the last session. */
  function restore(): void {
    for (const [language, labels] of Object.entries(readStoredAliasLabels(runtime.storage))) mergeRuntimeTuningLabels(labels, language);
    const known = readStoredDiscoveryKnownSet(runtime.storage);
    if (!known) return;
    state.knownSet = known;
    state.message = `${known.controls.length} discovered controls restored from the last session (fingerprint ${String(known.sourceStackFingerprint ?? '').slice(0, 16)}...). Re-run discovery after changing sources.`;
  }

  function toggleEvidence(key: string): void {
    state.expanded = state.expanded.includes(key) ? state.expanded.filter((k) => k !== key) : [...state.expanded, key];
  }

  return { state, estimate, namespaces, discover, cancel: job.cancel, exportReport, copyLabelsPatch, importReport, autoAssignAliases, restore, toggleEvidence };
}

export type ParameterDiscoveryTab = ReturnType<typeof createParameterDiscoveryTab>;
