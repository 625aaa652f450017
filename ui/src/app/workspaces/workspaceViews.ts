// What the Meta and Diagnostics workspaces and the quick strip show, as plain functions of state.
import { STARTUP_PHASE_LABELS } from '../startup/veyraStartupPhase';
import type { VeyraApplicationState } from '../startup/veyraApplicationApi';
import { mapRenderProgressPercent, type MapRenderProgress } from '../../map/mapRenderProgress';
import { profileWarnings, type SourceProfileState } from '../../sources/sourceProfileState';
import {
  averagePerSample,
  hitRatePercent,
  readoutHeight,
  type MapRenderDiagnostics,
} from '../../map/mapRenderProgress';
import type { RegionMetricsState } from '../../metrics/regionMetricsService';

export type RegionMetricsStatus = 'idle' | 'loading' | 'ready' | 'stale' | 'error';

/** The region metrics read-outs the shell shows; the map's metrics display fills them in. */
export interface RegionMetricsView {
  status: RegionMetricsStatus;
  durationMs?: number;
  message?: string;
  topBiome?: string;
  meanSurface?: number;
  landPercent?: number;
  maxAbsGradient?: number;
}

/** The read-outs of one region metrics state. */
export function regionMetricsView(state: RegionMetricsState): RegionMetricsView {
  if (state.status === 'idle') return { status: 'idle' };
  if (state.status === 'loading') return { status: 'loading' };
  if (state.status === 'ready') {
    const m = state.metrics;
    return {
      status: 'ready',
      durationMs: state.durationMs,
      topBiome: m.biomeShares.top[0]?.id,
      meanSurface: m.surface.mean ?? undefined,
      landPercent: m.landOcean.landPercent,
      maxAbsGradient: m.roughness.maxAbsGradient ?? undefined,
    };
  }
  return { status: state.status, durationMs: state.durationMs, message: state.message };
}

export interface Row {
  label: string;
  value: string;
}

const DASH = '--';

/** A missing value keeps its unit ("-- Y", "--%") so the read-out does not jump. */
function fixed(value: number | undefined, digits: number, suffix = ''): string {
  return `${typeof value === 'number' && Number.isFinite(value) ? value.toFixed(digits) : DASH}${suffix}`;
}

/** The map's error line for a profile stack that could not be built (the vanilla stack stands in). */
export function stackFallbackLine(reason: string): string | undefined {
  return reason ? `Profile stack unavailable, showing vanilla: ${reason}` : undefined;
}

/** The error line under the map: the last error, else why the vanilla stack stands in. */
export function mapErrorLine(state: VeyraApplicationState, stackFallbackReason = ''): string | undefined {
  return state.lastError ?? stackFallbackLine(stackFallbackReason);
}

/** The profile's warnings and those of its installed stack's build, each text once. */
export function profileAndStackWarnings(profile: SourceProfileState, stackWarnings: readonly string[] = []): string[] {
  return [...new Set([...profileWarnings(profile), ...stackWarnings])];
}

export function warningCount(state: VeyraApplicationState, stackFallbackReason = '', stackWarnings: readonly string[] = []): number {
  return profileAndStackWarnings(state.sourceProfile, stackWarnings).length + (state.lastError ? 1 : 0) + (stackFallbackReason ? 1 : 0);
}

export const REGION_METRICS_WORDS: Readonly<Record<RegionMetricsStatus, string>> = {
  ready: 'Ready',
  loading: 'Scanning',
  stale: 'Stale',
  error: 'Degraded',
  idle: 'Waiting',
};

export function sessionMetadataRows(state: VeyraApplicationState, revision: string): Row[] {
  const profile = state.sourceProfile;
  const summary = profile.nativeSummary;
  const selected = profile.snapshot.selectedPreviewSourceKeys.length;
  return [
    { label: 'Phase', value: STARTUP_PHASE_LABELS[state.phase] },
    { label: 'Seed', value: state.session.seed },
    { label: 'Dimension', value: state.session.dimension },
    { label: 'Profile', value: profile.snapshot.profileName || 'Vanilla' },
    { label: 'Sources', value: `${selected} / ${summary?.inventory.previewSources ?? 0}` },
    { label: 'Mods', value: String(summary?.inventory.mods ?? 0) },
    { label: 'Revision', value: revision },
  ];
}

export function previewStateRows(metrics: RegionMetricsView, terrain: { surfaceVar: string; terrain: string }): Row[] {
  return [
    { label: 'Top Biome', value: metrics.topBiome ?? DASH },
    { label: 'Surface', value: fixed(metrics.meanSurface, 1, ' Y') },
    { label: 'Land', value: fixed(metrics.landPercent, 0, '%') },
    { label: 'Roughness', value: fixed(metrics.maxAbsGradient, 1) },
    { label: 'Surface Var', value: terrain.surfaceVar },
    { label: 'Terrain', value: terrain.terrain },
  ];
}

export function renderHealthRows(metrics: RegionMetricsView, renderSummary: string): Row[] {
  return [
    { label: 'Metrics', value: REGION_METRICS_WORDS[metrics.status] },
    {
      label: 'Metric ms',
      value:
        typeof metrics.durationMs === 'number' && Number.isFinite(metrics.durationMs)
          ? `${Math.round(metrics.durationMs)} ms`
          : DASH,
    },
    { label: 'Render', value: renderSummary },
  ];
}

export interface WarningSummary {
  count: number;
  shown: string[];
  more: string | null;
}

export function warningSummary(profile: SourceProfileState, stackWarnings: readonly string[] = []): WarningSummary | null {
  const warnings = profileAndStackWarnings(profile, stackWarnings);
  if (warnings.length === 0) return null;
  return {
    count: warnings.length,
    shown: warnings.slice(0, 5),
    more: warnings.length > 5 ? `+${warnings.length - 5} more in Sources` : null,
  };
}

export interface ModuleRow extends Row {
  tone: string;
}

export function diagnosticsModuleRows(input: {
  progress: MapRenderProgress;
  metrics: RegionMetricsView;
  warnings: number;
  compareBaseline: boolean;
  compareEnabled: boolean;
  tuningPending: string;
}): ModuleRow[] {
  return [
    { label: 'Map render', value: `${mapRenderProgressPercent(input.progress)}%`, tone: input.progress.phase },
    { label: 'Region scan', value: REGION_METRICS_WORDS[input.metrics.status], tone: input.metrics.status },
    { label: 'Warnings', value: String(input.warnings), tone: input.warnings > 0 ? 'warn' : 'idle' },
    {
      label: 'Compare',
      value: input.compareBaseline ? 'Baseline' : 'No base',
      tone: input.compareEnabled ? 'active' : 'idle',
    },
    { label: 'Pregen', value: 'Controller', tone: 'idle' },
    { label: 'Tuning', value: input.tuningPending, tone: 'idle' },
  ];
}

function ms(value: number | undefined): string {
  return value === undefined ? DASH : `${Math.round(value)} ms`;
}

function percentOrDash(value: number | undefined): string {
  return value === undefined ? DASH : `${value}%`;
}

export function heightLimitLabel(limit: number): string {
  return `Y${readoutHeight(limit)}`;
}

export interface DiagnosticsCard {
  title: string;
  header: string;
  rows: Row[];
  percent?: number;
}

export function diagnosticsCards(input: {
  progress: MapRenderProgress;
  diagnostics: MapRenderDiagnostics;
  state: VeyraApplicationState;
  revision: string;
  previewHeightLimit: number;
  caveView: string;
  yLevel: number;
}): DiagnosticsCard[] {
  const { progress: p, diagnostics: d, state } = input;
  const profile = state.sourceProfile;
  return [
    {
      title: 'Render lifecycle',
      header: `${p.phase} | ${d.activeJobs} active / ${d.queuedJobs} queued`,
      percent: mapRenderProgressPercent(p),
      rows: [
        { label: 'Visible target', value: `${p.targetTiles} / ${p.visibleTiles}` },
        { label: 'Queued jobs', value: String(p.queuedTiles) },
        { label: 'Completed', value: String(p.completedTiles) },
        { label: 'Fallback', value: String(p.fallbackTiles) },
        { label: 'Failed', value: String(p.failedTiles) },
        { label: 'Stale drops', value: String(p.droppedStaleTiles) },
        { label: 'Coverage', value: `${Math.round(p.targetCoverage * 100)}%` },
        { label: 'Run', value: String(d.renderRunId) },
      ],
    },
    {
      title: 'Cache health',
      header: `${d.tileCacheEntries}/${d.tileCacheCapacity} tiles`,
      rows: [
        { label: 'Tile cache', value: `${d.tileCacheEntries}/${d.tileCacheCapacity}` },
        { label: 'Tile hits', value: String(d.tileCacheHits) },
        { label: 'Disk cache', value: `${d.persistentHits} / ${d.persistentMisses}` },
        { label: 'Disk hit rate', value: percentOrDash(hitRatePercent(d.persistentHits, d.persistentMisses)) },
        { label: 'Raster cache', value: String(d.rasterCacheEntries) },
        { label: 'Raster hit rate', value: percentOrDash(hitRatePercent(d.rasterHits, d.rasterMisses)) },
        { label: 'Raster cells', value: String(d.rasterizedCells) },
        { label: 'Draw images', value: String(d.drawImages) },
      ],
    },
    {
      title: 'Native timing',
      header: `${d.nativeTileSamples} sampled`,
      rows: [
        { label: 'Native tile', value: ms(averagePerSample(d.nativeTileMsTotal, d.nativeTileSamples)) },
        { label: 'Invoke', value: ms(averagePerSample(d.nativeInvokeMsTotal, d.nativeTileSamples)) },
        { label: 'Decode', value: ms(averagePerSample(d.decodeMsTotal, d.nativeTileSamples)) },
        { label: 'Rasterize', value: ms(averagePerSample(d.rasterizeMsTotal, d.rasterMisses)) },
        { label: 'Paint', value: ms(averagePerSample(d.paintMsTotal, d.paintCount)) },
        { label: 'Full canvas', value: String(d.fullCanvasPaints) },
        { label: 'Stack upload', value: `${d.stackUploadStatus} ${Math.round(d.stackUploadMs)} ms` },
        { label: 'Samples', value: String(d.nativeTileSamples) },
      ],
    },
    {
      title: 'Source stack identity',
      header: profile.snapshot.profileName || 'Vanilla',
      rows: [
        { label: 'Source kind', value: d.sourceKind || profile.nativeSummary?.sourceKind || 'vanilla' },
        { label: 'Source stack', value: d.sourceStackFingerprint || state.session.sourceStackFingerprint },
        { label: 'Session revision', value: input.revision },
        { label: 'Profile fingerprint', value: profile.nativeSummary?.fingerprint || DASH },
        { label: 'Height limit', value: heightLimitLabel(input.previewHeightLimit) },
        { label: 'Target', value: `${input.caveView} | Y ${input.yLevel}` },
        { label: 'Surface DF', value: d.surfaceDensityFunctionId || '<none>' },
        { label: 'Terrain DF', value: d.terrainDensityFunctionId || '<none>' },
      ],
    },
  ];
}

export interface IssueItem {
  label: 'Profile' | 'Runtime' | 'Region';
  text: string;
}

export function diagnosticsIssues(
  state: VeyraApplicationState,
  metrics: RegionMetricsView,
  stackFallbackReason = '',
  stackWarnings: readonly string[] = [],
): IssueItem[] {
  const issues: IssueItem[] = profileAndStackWarnings(state.sourceProfile, stackWarnings)
    .slice(0, 6)
    .map((text) => ({ label: 'Profile' as const, text }));
  if (state.lastError) issues.push({ label: 'Runtime', text: state.lastError });
  const fallback = stackFallbackLine(stackFallbackReason);
  if (fallback) issues.push({ label: 'Runtime', text: fallback });
  if ((metrics.status === 'error' || metrics.status === 'stale') && metrics.message) {
    issues.push({ label: 'Region', text: metrics.message });
  }
  return issues;
}

export function issuesHeader(issues: readonly IssueItem[]): string {
  return issues.length ? `${issues.length} current` : 'Clean';
}
