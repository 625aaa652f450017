import { describe, expect, it } from 'vitest';
import {
  captureCompareBaseline,
  compareBadgeText,
  compareSnapshotDelta,
  compareSwitchTitle,
  compareTone,
  compareWorkspaceRows,
  createCompareSnapshot,
  createCompareVisualOverlay,
  createInitialCompareWorkflowState,
  oneDecimal,
  resetCompareBaseline,
  selectCompareBaselinePaintTiles,
  setCompareDifferenceEnabled,
  setCompareDifferenceFilter,
  setCompareMode,
  shouldPaintCurrentOverlayAtX,
  wipeSplitAfterKey,
  type CompareSnapshot,
} from './compareWorkflow';
import { compareBaselineFailureText } from '../map/compareOverlay';

const snapshot = (over: Partial<CompareSnapshot> = {}): CompareSnapshot => ({
  capturedAt: '2026-01-01T00:00:00.000Z',
  revision: 'vrl-a:1',
  seed: '0',
  dimension: 'minecraft:overworld',
  sourceStackFingerprint: 'profile:1.21.1:minecraft:overworld:0:/p:a,b:view:surface:y:surface',
  sourceProfilePath: '/p',
  selectedSourceCount: 2,
  mapViewMode: 'surface',
  yLevel: 320,
  renderDetail: 'auto',
  previewHeightLimit: 320,
  appliedTuningChanges: 0,
  ...over,
});

describe('snapshot', () => {
  it('reads the session, profile and render settings', () => {
    expect(
      createCompareSnapshot({
        session: { seed: '5', dimension: 'minecraft:the_nether', sourceStackFingerprint: 'fp' },
        sourceProfile: { snapshot: { selectedPreviewSourceKeys: ['a'], mapViewMode: 'cave-full', yLevel: 12 } },
        revision: 'r:3',
        renderDetail: 'high',
        previewHeightLimit: 512,
        appliedTuningChanges: 0,
        now: () => new Date(Date.UTC(2026, 0, 2)),
      }),
    ).toEqual({
      capturedAt: '2026-01-02T00:00:00.000Z',
      revision: 'r:3',
      seed: '5',
      dimension: 'minecraft:the_nether',
      sourceStackFingerprint: 'fp',
      sourceProfilePath: '',
      selectedSourceCount: 1,
      mapViewMode: 'cave-full',
      yLevel: 12,
      renderDetail: 'high',
      previewHeightLimit: 512,
      appliedTuningChanges: 0,
    });
  });
});

describe('delta and tone', () => {
  it.each([
    ['only the render detail', { renderDetail: 'high', revision: 'vrl-a:2' }, ['render detail'], 'clean'],
    ['a source switched off', { selectedSourceCount: 1, sourceStackFingerprint: 'other' }, ['source stack', 'source selection'], 'mixed'],
    ['only the selection count', { selectedSourceCount: 1 }, ['source selection'], 'source'],
    ['a tuning applied', { appliedTuningChanges: 3 }, ['tuning'], 'tuning'],
    ['the Y level', { yLevel: 40 }, ['Y level'], 'target'],
    ['seed and tuning', { seed: '9', appliedTuningChanges: 1 }, ['seed', 'tuning'], 'mixed'],
    ['nothing', {}, [], 'clean'],
  ])('%s', (_name, change, fields, tone) => {
    const delta = compareSnapshotDelta(snapshot(), snapshot(change));
    expect(delta.changedFields).toEqual(fields);
    expect(compareTone(delta)).toBe(tone);
  });

  it('without a baseline nothing changed', () => {
    expect(compareSnapshotDelta(undefined, snapshot())).toEqual({
      hasBaseline: false,
      changedFields: [],
      tuningChanged: false,
      sourceChanged: false,
      renderTargetChanged: false,
    });
  });
});

describe('visual overlay', () => {
  const base = captureCompareBaseline(createInitialCompareWorkflowState(), snapshot());
  const current = snapshot({ revision: 'vrl-a:4', yLevel: 40 });
  const delta = compareSnapshotDelta(base.baseline, current);

  it('is nothing while off or without a baseline', () => {
    expect(createCompareVisualOverlay({ state: { ...base, enabled: false }, current, delta })).toBeUndefined();
    expect(createCompareVisualOverlay({ state: resetCompareBaseline(base), current, delta })).toBeUndefined();
  });

  it.each([
    ['mirror', false, undefined, 'Mirror Compare', 'Baseline vrl-a:1 vs current vrl-a:4', false],
    ['comparison', true, undefined, 'Comparison Wipe', 'Diff cliffs: Y level', false],
    ['mirror', false, 'isolated-fp', 'Mirror Compare', 'Baseline vrl-a:1 vs current vrl-a:4', true],
  ] as const)('%s, difference %s, isolated %s', (mode, diff, isolated, label, caption, baselineIsolated) => {
    let state = setCompareMode(base, mode);
    state = setCompareDifferenceEnabled(state, diff);
    state = setCompareDifferenceFilter(state, 'cliffs');
    const overlay = createCompareVisualOverlay({ state, current, delta, isolatedBaselineFingerprint: isolated })!;
    expect(overlay).toMatchObject({ active: true, mode, label, caption, baselineIsolated, tone: 'target', changedFields: ['Y level'] });
    expect(overlay.baselineSourceStackFingerprint).toBe(isolated ?? snapshot().sourceStackFingerprint);
  });

  it('says "no tracked changes" with the difference shown and nothing changed', () => {
    const state = setCompareDifferenceEnabled(base, true);
    const same = snapshot({ revision: 'vrl-a:2' });
    expect(createCompareVisualOverlay({ state, current: same, delta: compareSnapshotDelta(state.baseline, same) })!.caption).toBe(
      'Diff all: no tracked changes',
    );
  });

  it('badge and workspace read-outs', () => {
    const overlay = createCompareVisualOverlay({ state: setCompareDifferenceEnabled(base, true), current, delta })!;
    const stats = { pairedTiles: 1, comparedCells: 400, changedCells: 50, changedPercent: 12.5, maxDelta: 7.25, averageDelta: 3.05, clipCount: 2 };
    expect(compareBadgeText(overlay, stats)).toBe('Mirror Compare · all · 12.5% changed / max 7.3b / avg 3.1b');
    expect(compareBadgeText(overlay, undefined)).toBe('Mirror Compare · all · 1 tracked');
    expect(compareBadgeText(overlay, undefined, compareBaselineFailureText(new Error('stack too large')))).toBe(
      'Mirror Compare · all · baseline failed: stack too large',
    );
    expect(compareBaselineFailureText({})).toBe('baseline failed');
    const rows = compareWorkspaceRows({ state: base, current, delta, overlay, stats });
    expect(Object.fromEntries(rows.map((r) => [r.label, r.value]))).toMatchObject({
      Changed: 'Y level',
      Overlay: 'target',
      Mode: 'mirror',
      'Changed %': '12.5% changed / 400 cells',
      'Max |dY|': '7.3 blocks',
      'Clip Cells': '2',
      'Baseline Stack': 'No isolated baseline stack',
    });
    const empty = compareWorkspaceRows({ state: createInitialCompareWorkflowState(), current, delta: compareSnapshotDelta(undefined, current), overlay: undefined, stats: undefined });
    expect(Object.fromEntries(empty.map((r) => [r.label, r.value]))).toMatchObject({
      Baseline: 'No baseline',
      Changed: 'No baseline captured',
      Overlay: 'off',
      'Changed %': 'Waiting for paired tiles',
      'Avg |dY|': '--',
      'Clip Cells': '--',
    });
  });
});

describe('layers and controls', () => {
  it('takes the target tiles once complete', () => {
    expect(selectCompareBaselinePaintTiles({ progressiveTiles: [1, 2], targetTiles: [3], targetComplete: true })).toEqual([3]);
    expect(selectCompareBaselinePaintTiles({ progressiveTiles: [1, 2], targetTiles: [3], targetComplete: false })).toEqual([1, 2]);
  });

  it.each([
    [10, false, 30, true],
    [29, true, 30, true],
    [30, true, 30, false],
    [50, true, 150, true],
  ])('current overlay at x %s (active %s, split %s): %s', (x, compareActive, splitPercent, expected) => {
    expect(shouldPaintCurrentOverlayAtX({ x, width: 100, compareActive, splitPercent })).toBe(expected);
  });

  it.each([
    ['ArrowLeft', false, 50, 48],
    ['ArrowRight', true, 50, 60],
    ['ArrowLeft', true, 12, 8],
    ['ArrowRight', false, 91, 92],
    ['Home', false, 50, 8],
    ['End', false, 50, 92],
    ['a', false, 50, undefined],
  ])('key %s (shift %s) from %s gives %s', (key, shift, from, to) => {
    expect(wipeSplitAfterKey(from, key, shift)).toBe(to);
  });

  it.each([
    [true, false, true, 'Toggle baseline-vs-current compare overlay'],
    [false, true, true, 'Enable compare (captures the default baseline automatically)'],
    [false, false, false, 'Capture baseline first'],
  ])('switch with baseline %s, capturable %s', (hasBaseline, canCapture, enabled, title) => {
    expect(compareSwitchTitle({ hasBaseline, canCapture })).toEqual({ enabled, title });
  });

  it.each([
    [0.05, '0.1'],
    [-0.05, '0.0'],
    [12.25, '12.3'],
  ])('one decimal of %s', (v, text) => expect(oneDecimal(v)).toBe(text));
});
