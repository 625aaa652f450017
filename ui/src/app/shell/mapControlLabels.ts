import type { ManualQuality, MapViewMode } from '../../settings/vrlSettings';

export const VIEW_MODE_CHOICES: readonly { id: MapViewMode; label: string }[] = [
  { id: 'surface', label: 'Off' },
  { id: 'cave-layered', label: 'Layered' },
  { id: 'cave-full', label: 'Full' },
];

export const QUALITY_LABELS: Readonly<Record<ManualQuality, string>> = {
  auto: 'Auto',
  lowest: 'Lowest',
  low: 'Low',
  'medium-low': 'Medium-Low',
  medium: 'Medium',
  'medium-high': 'Medium-High',
  high: 'High',
  'very-high': 'Very High',
  extreme: 'Extreme',
  max: 'Max',
};
