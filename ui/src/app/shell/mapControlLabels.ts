import type { ManualQuality, MapViewMode } from '../../core/vrlSettings';

export const VIEW_MODE_CHOICES: readonly { id: MapViewMode; label: string }[] = [
  { id: 'surface', label: 'Off' },
  { id: 'cave-layered', label: 'Layered' },
  { id: 'cave-full', label: 'Full' },
];

/** Titles of controls whose features are not built yet; the controls stay disabled until they are. */
export const NOT_BUILT_TITLES = {
  compare: 'Not built yet: the before/after comparison of the map comes in a later release.',
  pngExport: 'Not built yet: PNG export of the visible map comes in a later release.',
} as const;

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
