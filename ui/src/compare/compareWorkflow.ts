/**
 * The before/after comparison's state and rules: the baseline snapshot of what the map shows,
 * what changed since (fields, kinds, tone), what the map is told to draw (label, caption), the
 * difference statistics of paired current and baseline tiles, and the small display rules of
 * the Compare workspace, the quick strip and the comparison frame. Pure functions.
 */
import type { RenderSession } from '../render/renderSession';
import {
  type CompareDifferenceFilter,
  type CompareMode,
  type CompareTone,
  type CompareVisualOverlay,
  type CompareDifferenceStats,
} from '../map/compareOverlay';
import { errorMessage } from '../shared/errorText';

export interface CompareSnapshot {
  capturedAt: string;
  revision: string;
  seed: string;
  dimension: string;
  sourceStackFingerprint: string;
  sourceProfilePath: string;
  selectedSourceCount: number;
  mapViewMode: string;
  yLevel: number;
  renderDetail: string;
  previewHeightLimit: number;
  appliedTuningChanges: number;
}

export interface CompareWorkflowState {
  enabled: boolean;
  mode: CompareMode;
  showDifference: boolean;
  differenceFilter: CompareDifferenceFilter;
  showClipWarning: boolean;
  baseline: CompareSnapshot | undefined;
}

export interface CompareSnapshotDelta {
  hasBaseline: boolean;
  changedFields: string[];
  tuningChanged: boolean;
  sourceChanged: boolean;
  renderTargetChanged: boolean;
}

// ---- state ---------------------------------------------------------------------------------

export function createInitialCompareWorkflowState(): CompareWorkflowState {
  return { enabled: false, mode: 'mirror', showDifference: false, differenceFilter: 'all', showClipWarning: true, baseline: undefined };
}

export function captureCompareBaseline(state: CompareWorkflowState, snapshot: CompareSnapshot): CompareWorkflowState {
  return { ...state, enabled: true, baseline: snapshot };
}

export function resetCompareBaseline(state: CompareWorkflowState): CompareWorkflowState {
  return { ...state, baseline: undefined };
}

export function setCompareEnabled(state: CompareWorkflowState, enabled: boolean): CompareWorkflowState {
  return { ...state, enabled };
}

export function setCompareMode(state: CompareWorkflowState, mode: CompareMode): CompareWorkflowState {
  return { ...state, mode };
}

export function setCompareDifferenceEnabled(state: CompareWorkflowState, showDifference: boolean): CompareWorkflowState {
  return { ...state, showDifference };
}

export function setCompareDifferenceFilter(state: CompareWorkflowState, differenceFilter: CompareDifferenceFilter): CompareWorkflowState {
  return { ...state, differenceFilter };
}

export function setCompareClipWarningEnabled(state: CompareWorkflowState, showClipWarning: boolean): CompareWorkflowState {
  return { ...state, showClipWarning };
}

// ---- snapshot and delta --------------------------------------------------------------------

export interface CompareSnapshotInput {
  session: Pick<RenderSession, 'seed' | 'dimension' | 'sourceStackFingerprint'>;
  sourceProfile: {
    snapshot: { sourcePath?: string; selectedPreviewSourceKeys: readonly string[]; mapViewMode: string; yLevel: number };
  };
  revision: string;
  renderDetail: string;
  previewHeightLimit: number;
  appliedTuningChanges: number;
  now?: () => Date;
}

export function createCompareSnapshot(input: CompareSnapshotInput): CompareSnapshot {
  const snapshot = input.sourceProfile.snapshot;
  return {
    capturedAt: (input.now?.() ?? new Date()).toISOString(),
    revision: input.revision,
    seed: input.session.seed,
    dimension: input.session.dimension,
    sourceStackFingerprint: input.session.sourceStackFingerprint,
    sourceProfilePath: snapshot.sourcePath ?? '',
    selectedSourceCount: snapshot.selectedPreviewSourceKeys.length,
    mapViewMode: snapshot.mapViewMode,
    yLevel: snapshot.yLevel,
    renderDetail: input.renderDetail,
    previewHeightLimit: input.previewHeightLimit,
    appliedTuningChanges: input.appliedTuningChanges,
  };
}

const TRACKED_FIELDS: readonly [keyof CompareSnapshot, string][] = [
  ['seed', 'seed'],
  ['dimension', 'dimension'],
  ['sourceStackFingerprint', 'source stack'],
  ['sourceProfilePath', 'source profile'],
  ['selectedSourceCount', 'source selection'],
  ['mapViewMode', 'map mode'],
  ['yLevel', 'Y level'],
  ['renderDetail', 'render detail'],
  ['previewHeightLimit', 'height limit'],
  ['appliedTuningChanges', 'tuning'],
];

export function compareSnapshotDelta(baseline: CompareSnapshot | undefined, current: CompareSnapshot): CompareSnapshotDelta {
  if (!baseline) return { hasBaseline: false, changedFields: [], tuningChanged: false, sourceChanged: false, renderTargetChanged: false };
  const differs = (field: keyof CompareSnapshot) => baseline[field] !== current[field];
  return {
    hasBaseline: true,
    changedFields: TRACKED_FIELDS.filter(([field]) => differs(field)).map(([, label]) => label),
    tuningChanged: differs('appliedTuningChanges') || differs('sourceStackFingerprint'),
    sourceChanged: differs('sourceProfilePath') || differs('selectedSourceCount'),
    renderTargetChanged: (['seed', 'dimension', 'mapViewMode', 'yLevel', 'previewHeightLimit'] as const).some(differs),
  };
}

export function compareTone(delta: CompareSnapshotDelta): CompareTone {
  const kinds: CompareTone[] = [];
  if (delta.tuningChanged) kinds.push('tuning');
  if (delta.sourceChanged) kinds.push('source');
  if (delta.renderTargetChanged) kinds.push('target');
  if (kinds.length === 0) return 'clean';
  return kinds.length > 1 ? 'mixed' : kinds[0]!;
}

export function createCompareVisualOverlay(input: {
  state: CompareWorkflowState;
  current: CompareSnapshot;
  delta: CompareSnapshotDelta;
  isolatedBaselineFingerprint?: string;
}): CompareVisualOverlay | undefined {
  const { state, current, delta } = input;
  const baseline = state.baseline;
  if (!state.enabled || !baseline) return undefined;
  const baselineFingerprint = input.isolatedBaselineFingerprint ?? baseline.sourceStackFingerprint;
  const changes = delta.changedFields.length ? delta.changedFields.join(', ') : 'no tracked changes';
  return {
    active: true,
    mode: state.mode,
    showDifference: state.showDifference,
    showClipWarning: state.showClipWarning,
    differenceFilter: state.differenceFilter,
    tone: compareTone(delta),
    baselineRevision: baseline.revision,
    baselineSourceStackFingerprint: baselineFingerprint,
    currentRevision: current.revision,
    currentSourceStackFingerprint: current.sourceStackFingerprint,
    baselineIsolated: baselineFingerprint !== current.sourceStackFingerprint,
    changedFields: [...delta.changedFields],
    label: state.mode === 'comparison' ? 'Comparison Wipe' : 'Mirror Compare',
    caption: state.showDifference
      ? `Diff ${state.differenceFilter}: ${changes}`
      : `Baseline ${baseline.revision} vs current ${current.revision}`,
  };
}

export function selectCompareBaselinePaintTiles<T>(input: { progressiveTiles: readonly T[]; targetTiles: readonly T[]; targetComplete: boolean }): readonly T[] {
  return input.targetComplete ? input.targetTiles : input.progressiveTiles;
}

export function shouldPaintCurrentOverlayAtX(input: { x: number; width: number; compareActive: boolean; splitPercent: number }): boolean {
  if (!input.compareActive) return true;
  return input.x < (input.width * Math.min(100, Math.max(0, input.splitPercent))) / 100;
}

// ---- display rules -------------------------------------------------------------------------

/** One decimal, halves rounded towards positive infinity. */
export function oneDecimal(value: number): string {
  return (Math.floor(value * 10 + 0.5) / 10).toFixed(1);
}

export const COMPARE_TONE_BORDERS: Readonly<Record<CompareTone, string>> = {
  clean: 'rgba(145, 211, 185, 0.28)',
  tuning: 'rgba(255, 213, 87, 0.52)',
  mixed: 'rgba(255, 213, 87, 0.52)',
  source: 'rgba(78, 178, 255, 0.52)',
  target: 'rgba(78, 178, 255, 0.52)',
};

export const COMPARE_MODE_CHOICES: readonly { id: CompareMode; workspaceLabel: string; stripLabel: string }[] = [
  { id: 'mirror', workspaceLabel: 'Mirror', stripLabel: 'Mirror' },
  { id: 'comparison', workspaceLabel: 'Comparison', stripLabel: 'Wipe' },
];

/** The filters offered by the Compare workspace, in its order; the quick strip orders them otherwise. */
export const COMPARE_FILTER_CHOICES: readonly { id: CompareDifferenceFilter; label: string }[] = [
  { id: 'all', label: 'All' },
  { id: 'terrain', label: 'Terrain' },
  { id: 'cliffs', label: 'Cliffs' },
  { id: 'mountains', label: 'Mountains' },
  { id: 'peaks', label: 'Peaks' },
  { id: 'coasts', label: 'Coasts' },
  { id: 'ocean', label: 'Ocean' },
  { id: 'caves', label: 'Caves' },
  { id: 'biomes', label: 'Biomes' },
];

const STRIP_FILTER_ORDER: readonly CompareDifferenceFilter[] = ['all', 'terrain', 'biomes', 'cliffs', 'mountains', 'peaks', 'coasts', 'ocean', 'caves'];
export const COMPARE_STRIP_FILTER_CHOICES = STRIP_FILTER_ORDER.map((id) => COMPARE_FILTER_CHOICES.find((c) => c.id === id)!);

export const COMPARE_MESSAGES = {
  initial: 'Capture a baseline to enable visual compare.',
  capturing: 'Capturing isolated baseline stack...',
  captured: 'Baseline captured with isolated preview stack.',
  metadataOnly: 'Baseline metadata captured; no source profile stack available for isolated render.',
  cleared: 'Compare baseline cleared.',
} as const;

export function baselineCaptureFailedMessage(error: unknown): string {
  const message = errorMessage(error);
  return message ? `Baseline metadata captured; stack capture failed: ${message}` : 'Baseline metadata captured; stack capture failed.';
}

/** The quick strip's Compare switch: on with a baseline, or when one can be captured on the spot. */
export function compareSwitchTitle(input: { hasBaseline: boolean; canCapture: boolean }): { enabled: boolean; title: string } {
  if (input.hasBaseline) return { enabled: true, title: 'Toggle baseline-vs-current compare overlay' };
  if (input.canCapture) return { enabled: true, title: 'Enable compare (captures the default baseline automatically)' };
  return { enabled: false, title: 'Capture baseline first' };
}

export function compareBadgeText(overlay: CompareVisualOverlay, stats: CompareDifferenceStats | undefined, baselineFailure?: string): string {
  const figures = stats
    ? `${oneDecimal(stats.changedPercent)}% changed / max ${oneDecimal(stats.maxDelta)}b / avg ${oneDecimal(stats.averageDelta)}b`
    : (baselineFailure ?? `${overlay.changedFields.length} tracked`);
  return `${overlay.label} · ${overlay.differenceFilter} · ${figures}`;
}

export function compareFrameTitle(overlay: CompareVisualOverlay): string {
  return `${overlay.caption} | baseline ${overlay.baselineSourceStackFingerprint} | current ${overlay.currentSourceStackFingerprint}`;
}

export const WIPE_SPLIT_MIN = 8;
export const WIPE_SPLIT_MAX = 92;

export function clampWipeSplit(percent: number): number {
  return Math.min(WIPE_SPLIT_MAX, Math.max(WIPE_SPLIT_MIN, percent));
}

/** The split after a key on the wipe handle; none for other keys. */
export function wipeSplitAfterKey(split: number, key: string, shift: boolean): number | undefined {
  const stepBy = shift ? 10 : 2;
  switch (key) {
    case 'ArrowLeft':
      return clampWipeSplit(split - stepBy);
    case 'ArrowRight':
      return clampWipeSplit(split + stepBy);
    case 'Home':
      return WIPE_SPLIT_MIN;
    case 'End':
      return WIPE_SPLIT_MAX;
  }
  return undefined;
}

export interface CompareReadoutRow {
  label: string;
  value: string;
  title?: string;
}

export function compareWorkspaceRows(input: {
  state: CompareWorkflowState;
  current: CompareSnapshot;
  delta: CompareSnapshotDelta;
  isolatedBaselineFingerprint?: string;
  overlay: CompareVisualOverlay | undefined;
  stats: CompareDifferenceStats | undefined;
}): CompareReadoutRow[] {
  const { state, current, delta, stats } = input;
  const baseline = state.baseline;
  const blocks = (v: number | undefined) => (stats && v !== undefined ? `${oneDecimal(v)} blocks` : '--');
  return [
    { label: 'Baseline', value: baseline ? `${baseline.revision} | ${baseline.sourceStackFingerprint}` : 'No baseline' },
    { label: 'Current', value: current.revision, title: current.sourceStackFingerprint },
    {
      label: 'Changed',
      value: !baseline ? 'No baseline captured' : delta.changedFields.length ? delta.changedFields.join(', ') : 'No tracked changes',
    },
    { label: 'Baseline Stack', value: input.isolatedBaselineFingerprint ?? 'No isolated baseline stack' },
    { label: 'Overlay', value: input.overlay ? input.overlay.tone : 'off' },
    { label: 'Mode', value: state.mode },
    {
      label: 'Changed %',
      value: stats ? `${oneDecimal(stats.changedPercent)}% changed / ${stats.comparedCells} cells` : 'Waiting for paired tiles',
    },
    { label: 'Max |dY|', value: blocks(stats?.maxDelta) },
    { label: 'Avg |dY|', value: blocks(stats?.averageDelta) },
    { label: 'Clip Cells', value: stats ? String(stats.clipCount) : '--' },
  ];
}
