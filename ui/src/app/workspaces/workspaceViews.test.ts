import { describe, expect, it } from 'vitest';
import { createInitialApplicationState, markDegraded } from '../startup/veyraApplicationApi';
import { emptyInventoryCounts } from '../../bridge/nativeSourceProfileSummary';
import { dockHeightFromDrag } from '../shell/dock';
import { WORKSPACE_GROUPS, WORKSPACES } from '../shell/workspaces';
import { VRL_WORKSPACE_IDS } from '../../settings/vrlSettings';
import { ICON_SET } from '../shell/icons';
import type { RegionMetricsState } from '../../metrics/regionMetricsService';
import { report } from '../../testing/regionMetricsReport';
import {
  diagnosticsIssues,
  heightLimitLabel,
  issuesHeader,
  mapErrorLine,
  previewStateRows,
  regionMetricsView,
  renderHealthRows,
  warningCount,
  warningSummary,
} from './workspaceViews';

function stateWithWarnings(n: number, error?: string) {
  const state = createInitialApplicationState(0);
  state.sourceProfile = {
    ...state.sourceProfile,
    status: 'restored',
    nativeSummary: {
      profileName: 'Pack',
      warnings: Array.from({ length: n }, (_, i) => `warning ${i + 1}`),
      inventory: emptyInventoryCounts(),
      previewSources: [],
    },
  };
  return error ? markDegraded(state, error) : state;
}

describe('warnings and issues', () => {
  it('counts seven profile warnings and a runtime error as eight', () => {
    const state = stateWithWarnings(7, 'Error: tile failed');
    expect(warningCount(state)).toBe(8);
    expect(warningSummary(state.sourceProfile)).toEqual({
      count: 7,
      shown: ['warning 1', 'warning 2', 'warning 3', 'warning 4', 'warning 5'],
      more: '+2 more in Sources',
    });
    const issues = diagnosticsIssues(state, { status: 'stale', message: 'Region is stale' });
    expect(issues.map((i) => i.label)).toEqual(['Profile', 'Profile', 'Profile', 'Profile', 'Profile', 'Profile', 'Runtime', 'Region']);
    expect(issues[6]!.text).toBe('Error: tile failed');
    expect(issuesHeader(issues)).toBe('8 current');
  });

  it('adds a profile stack fallback to the count; the error line prefers the last error', () => {
    const state = stateWithWarnings(2);
    expect(warningCount(state, 'bad stack')).toBe(3);
    expect(mapErrorLine(state, 'bad stack')).toBe('Profile stack unavailable, showing vanilla: bad stack');
    expect(mapErrorLine(markDegraded(state, new Error('tile failed')), 'bad stack')).toBe('Error: tile failed');
    expect(mapErrorLine(state)).toBeUndefined();
    expect(diagnosticsIssues(state, { status: 'ready' }, 'bad stack').at(-1)).toEqual({
      label: 'Runtime',
      text: 'Profile stack unavailable, showing vanilla: bad stack',
    });
  });

  it('is quiet with no warnings', () => {
    const state = createInitialApplicationState(0);
    expect(warningCount(state)).toBe(0);
    expect(warningSummary(state.sourceProfile)).toBeNull();
    expect(issuesHeader(diagnosticsIssues(state, { status: 'ready', message: 'ignored' }))).toBe('Clean');
  });
});

describe('read-outs', () => {
  it.each([
    [2032, 'Y2031'],
    [512, 'Y511'],
    [320, 'Y319'],
  ])('shows the height limit %d as %s', (limit, label) => {
    expect(heightLimitLabel(limit)).toBe(label);
  });

  it('shows -- with the unit for values that are not finite numbers', () => {
    const rows = previewStateRows({ status: 'ready', meanSurface: 63.25, landPercent: Number.NaN, maxAbsGradient: 1.26 }, { surfaceVar: 'x', terrain: 'y' });
    expect(rows.map((r) => r.value)).toEqual(['--', '63.3 Y', '--%', '1.3', 'x', 'y']);
    expect(previewStateRows({ status: 'idle' }, { surfaceVar: '--', terrain: 'Waiting' }).map((r) => r.value)).toEqual(['--', '-- Y', '--%', '--', '--', 'Waiting']);
  });

  it.each([
    [{ status: 'idle' }, 'Waiting', '--'],
    [{ status: 'loading', revision: 'r:1', requestKey: 'k', requestedAt: 0 }, 'Scanning', '--'],
    [{ status: 'stale', revision: 'r:2', requestKey: 'k', message: 'm', requestedAt: 0, completedAt: 12.6, durationMs: 12.6 }, 'Stale', '13 ms'],
    [{ status: 'error', revision: 'r:2', requestKey: 'k', message: 'm', requestedAt: 0, completedAt: 4, durationMs: 4 }, 'Degraded', '4 ms'],
  ] as Array<[RegionMetricsState, string, string]>)('render health of %j', (state, word, ms) => {
    expect(renderHealthRows(regionMetricsView(state), 'Lean').slice(0, 2).map((r) => r.value)).toEqual([word, ms]);
  });

  it('reads the top biome, mean surface, land share and roughness of a ready report', () => {
    const state: RegionMetricsState = {
      status: 'ready', revision: 'r:2', requestKey: 'k', requestedAt: 0, completedAt: 30, durationMs: 30,
      metrics: report({ revision: 'r:2', biomeShares: { totalSamples: 1, top: [{ id: 'minecraft:plains', samples: 1, percent: 100 }], other: { id: 'other', samples: 0, percent: 0 } } }),
    };
    expect(previewStateRows(regionMetricsView(state), { surfaceVar: '12.0 Y', terrain: 'Varied' }).map((r) => r.value)).toEqual([
      'minecraft:plains', '70.3 Y', '78%', '3.3', '12.0 Y', 'Varied',
    ]);
  });
});

describe('dock', () => {
  it.each([
    [320, 600, 500, 420],
    [320, 600, -2000, 900],
    [320, 600, 2000, 160],
  ])('height %d dragged from y %d to %d gives %d', (start, from, to, expected) => {
    expect(dockHeightFromDrag(start, from, to)).toBe(expected);
  });

  it('lists all thirteen workspaces once, in five groups, each with a registered icon', () => {
    expect(WORKSPACE_GROUPS.map((g) => g.label)).toEqual(['Preview', 'Worldgen', 'Halvane', 'World Generation', 'System']);
    expect([...WORKSPACES.map((w) => w.id)].sort()).toEqual([...VRL_WORKSPACE_IDS].sort());
    for (const w of WORKSPACES) expect(ICON_SET[w.icon]).toBeDefined();
    expect(Object.keys(ICON_SET)).toHaveLength(19);
  });
});
