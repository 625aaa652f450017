import { clampPercent } from '../../map/mapRenderProgress';

export const VEYRA_STARTUP_PHASES = [
  'shell-visible',
  'native-core-loading',
  'profile-restoring',
  'source-index-ready',
  'first-map-visible',
  'ready',
  'degraded',
] as const;
export type VeyraStartupPhase = (typeof VEYRA_STARTUP_PHASES)[number];

export const STARTUP_PHASE_LABELS: Readonly<Record<VeyraStartupPhase, string>> = {
  'shell-visible': 'Shell visible',
  'native-core-loading': 'Native core',
  'profile-restoring': 'Profile restore',
  'source-index-ready': 'Source stack',
  'first-map-visible': 'First map',
  ready: 'Ready',
  degraded: 'Degraded',
};

export interface UnifiedProgressView {
  label: string;
  percent: number;
}

export function createUnifiedProgressView(
  phase: VeyraStartupPhase,
  mapLabel: string,
  mapPercent: number,
): UnifiedProgressView {
  switch (phase) {
    case 'shell-visible':
      return { label: 'Starting Relief Lab...', percent: 5 };
    case 'native-core-loading':
      return { label: 'Starting native core...', percent: 20 };
    case 'profile-restoring':
      return { label: 'Restoring profile...', percent: 45 };
    case 'degraded':
      return { label: 'Degraded', percent: 100 };
    case 'source-index-ready':
    case 'first-map-visible':
    case 'ready':
      return { label: mapLabel, percent: clampPercent(mapPercent) };
  }
  return phase satisfies never;
}
