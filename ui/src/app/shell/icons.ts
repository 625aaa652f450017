// The icon set the dock and quick strip use, registered once by the page entry.
import {
  ChartColumn,
  Castle,
  CircleHelp,
  FileOutput,
  FolderOpen,
  GitCompare,
  Layers,
  ListChecks,
  Map as MapIcon,
  Menu,
  Play,
  RefreshCw,
  RotateCw,
  Route,
  ScanSearch,
  Search,
  Settings,
  SlidersHorizontal,
  WandSparkles,
} from 'lucide-vue-next';
import type { Component } from 'vue';

export const ICON_SET = {
  'arrows-rotate': RefreshCw,
  bars: Menu,
  'chart-simple': ChartColumn,
  'circle-question': CircleHelp,
  'code-compare': GitCompare,
  dungeon: Castle,
  'file-export': FileOutput,
  'folder-open': FolderOpen,
  gear: Settings,
  'layer-group': Layers,
  'list-check': ListChecks,
  'magnifying-glass': Search,
  'magnifying-glass-chart': ScanSearch,
  map: MapIcon,
  play: Play,
  'rotate-right': RotateCw,
  route: Route,
  sliders: SlidersHorizontal,
  'wand-magic-sparkles': WandSparkles,
} as const satisfies Record<string, Component>;

export type IconName = keyof typeof ICON_SET;
