/** The Seed Discovery tab: its fields, the scan it starts and cancels, the ranked results. */
import type { TuningStack } from '../tuning/tuningCatalog';
import type { AutoTuneRuntime, AutoTuneShellContext, JobClock } from './autoTuneShellContext';
import { createMeasuredJob } from './measuredJob';
import { drawRandomSeeds, parseSeedList, randomSeedCount } from './seedList';
import { runSeedScan, type SeedScanProgress, type SeedScanReport } from './seedScan';
import { BUILT_IN_SEED_SCAN_PROFILES, getBuiltInSeedScanProfile } from './seedScanProfiles';

export const SEED_TAB_INITIAL_MESSAGE =
  'Scores candidate seeds against a theme profile via the native region scanner. Estimated spawn + biome-token scoring; no world writes.';

export interface SeedDiscoveryState {
  themeId: string;
  seedText: string;
  randomCountText: string;
  running: boolean;
  cancelRequested: boolean;
  progress: SeedScanProgress | undefined;
  report: SeedScanReport | undefined;
  message: string;
  /** Seeds whose "Why" is open. */
  expanded: string[];
}

export function createSeedDiscoveryState(): SeedDiscoveryState {
  return {
    themeId: BUILT_IN_SEED_SCAN_PROFILES[0]!.id,
    seedText: '',
    randomCountText: '8',
    running: false,
    cancelRequested: false,
    progress: undefined,
    report: undefined,
    message: SEED_TAB_INITIAL_MESSAGE,
    expanded: [],
  };
}

export function seedProgressLine(progress: SeedScanProgress): string {
  const seed = progress.currentSeed === null ? '' : `, seed ${progress.currentSeed}`;
  return `${progress.completedSeeds}/${progress.totalSeeds} seeds (${progress.phase}${seed})`;
}

export function createSeedDiscoveryTab(context: AutoTuneShellContext, runtime: AutoTuneRuntime, clock: JobClock, state: SeedDiscoveryState) {
  /** The typed seeds, or drawn ones written back into the box so the scan can be repeated. */
  function seedsToScan(): string[] {
    const typed = parseSeedList(state.seedText);
    if (typed.length > 0) return typed;
    const drawn = drawRandomSeeds(randomSeedCount(state.randomCountText), runtime.random32);
    state.seedText = drawn.join('\n');
    return drawn;
  }

  const job = createMeasuredJob(context, clock, state, {
    noBase: 'Load a source profile first - the seed scanner needs the native preview stack.',
    failed: 'Seed scan failed',
    cancelling: 'Cancelling after the current seed...',
  });
  let seeds: string[] = [];

  async function measure(base: TuningStack): Promise<void> {
    const theme = { ...getBuiltInSeedScanProfile(state.themeId), dimension: base.dimension, previewHeightLimit: context.previewHeightLimit() };
    state.message = `Scanning ${seeds.length} seeds for ${theme.label}...`;
    const report = await runSeedScan({
      uploadPreviewStackPayload: runtime.uploadPreviewStackPayload,
      scanRegionMetrics: runtime.scanRegionMetrics,
      baseStack: base,
      profile: theme,
      seeds,
      jobId: `autotune-${runtime.now()}`,
      now: runtime.now,
      isCancelled: () => state.cancelRequested,
      onProgress: (progress) => {
        state.progress = progress;
      },
    });
    state.report = report;
    state.message =
      report.status === 'cancelled'
        ? `Scan cancelled after ${report.seedsScanned}/${report.seedsRequested} seeds. Partial ranking kept.`
        : `Scanned ${report.seedsScanned} seeds for ${theme.label}. Best seed: ${report.results[0]?.seed ?? 'none'}.`;
  }

  function scan(): Promise<void> {
    return job.run(measure, () => {
      state.report = undefined;
      state.expanded = [];
      seeds = seedsToScan();
    });
  }

  function exportReport(): void {
    const report = state.report;
    job.exportReport(report, () => `vrl-seed-scan-${report!.profile.id}-${runtime.now()}.json`, 'Seed scan report saved as JSON.');
  }

  function useSeed(seed: string): void {
    context.applySeedToMap(seed);
    state.message = `Seed ${seed} applied as map target.`;
  }

  function toggleWhy(seed: string): void {
    state.expanded = state.expanded.includes(seed) ? state.expanded.filter((s) => s !== seed) : [...state.expanded, seed];
  }

  return { state, scan, cancel: job.cancel, exportReport, useSeed, toggleWhy };
}

export type SeedDiscoveryTab = ReturnType<typeof createSeedDiscoveryTab>;
