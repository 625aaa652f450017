import type { VrlWorkspaceId } from '../../settings/vrlSettings';
import type { IconName } from './icons';

export type WorkspaceState = 'done' | 'review' | 'blocked';

export interface WorkspaceEntry {
  id: VrlWorkspaceId;
  label: string;
  icon: IconName;
  state: WorkspaceState;
  stateLabel: string;
}

export interface WorkspaceGroup {
  label: string;
  workspaces: readonly WorkspaceEntry[];
}

export const WORKSPACE_GROUPS: readonly WorkspaceGroup[] = [
  {
    label: 'Preview',
    workspaces: [
      { id: 'meta', label: 'Meta', icon: 'circle-question', state: 'done', stateLabel: 'Parity pass' },
      { id: 'map', label: 'Map', icon: 'map', state: 'review', stateLabel: 'Review residuals' },
      { id: 'sources', label: 'Sources', icon: 'folder-open', state: 'done', stateLabel: 'Parity pass' },
      { id: 'search', label: 'Search', icon: 'magnifying-glass', state: 'review', stateLabel: 'Catalog and visibility filters' },
    ],
  },
  {
    label: 'Worldgen',
    workspaces: [
      { id: 'tuning', label: 'Tuning', icon: 'sliders', state: 'done', stateLabel: 'Parity pass' },
      { id: 'compare', label: 'Compare', icon: 'code-compare', state: 'done', stateLabel: 'Parity pass' },
      { id: 'autotune', label: 'AutoTune', icon: 'magnifying-glass-chart', state: 'review', stateLabel: 'Discovery; tuners need learning' },
    ],
  },
  {
    label: 'Halvane',
    workspaces: [
      { id: 'structures', label: 'Structures & Rules', icon: 'dungeon', state: 'blocked', stateLabel: 'Halvane integration follow-up' },
    ],
  },
  {
    label: 'World Generation',
    workspaces: [
      { id: 'pregen', label: 'Pregen', icon: 'play', state: 'review', stateLabel: 'Plan, queue and live run control' },
      { id: 'path', label: 'Path', icon: 'route', state: 'blocked', stateLabel: 'Runtime integration follow-up' },
    ],
  },
  {
    label: 'System',
    workspaces: [
      { id: 'diagnostics', label: 'Diagnostics', icon: 'chart-simple', state: 'done', stateLabel: 'Parity pass' },
      { id: 'export', label: 'Export', icon: 'file-export', state: 'done', stateLabel: 'Parity pass' },
      { id: 'settings', label: 'Settings', icon: 'gear', state: 'review', stateLabel: 'Reviewer pass' },
    ],
  },
];

export const WORKSPACES: readonly WorkspaceEntry[] = WORKSPACE_GROUPS.flatMap((g) => g.workspaces);
