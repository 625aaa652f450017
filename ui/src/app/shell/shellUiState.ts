// The shell's own state besides the settings: what the map, the metrics and the Sources
// actions report, and the look the map is painted with.
import type { RegionMetricsState } from '../../metrics/regionMetricsService';
import { createInitialMapRenderDiagnostics, idleMapRenderProgress, type MapRenderDiagnostics, type MapRenderProgress } from '../../map/mapRenderProgress';
import {
  createInitialTerrainStatus,
  formatSurfaceVariation,
  formatTerrainStatus,
  type TerrainStatus,
} from '../../map/terrainStatus';
import type { PickedMapCell, ViewportDiagnosticSnapshot } from '../../map/viewport';
import type { InstalledStackLevel } from '../../render/stackLevel';
import { SURFACE_LAB_DEFAULT_HEIGHT } from '../../render/surfaceLabLayout';
import { defaultRenderFeatures, surfaceShadowPreset } from '../../render/surfaceStyleOptions';
import type { SurfaceRenderStyle } from '../../render/surfaceStyles';
import type { RegionMetricsView } from '../workspaces/workspaceViews';

export type SettingsTab = 'general' | 'render' | 'version' | 'changelog' | 'about';

export interface ShellUiState {
  settingsTab: SettingsTab;
  settingsMessage: string;
  profilePathField: string;
  profileBootstrapped: boolean;
  generation: number;
  mapProgress: MapRenderProgress;
  mapDiagnostics: MapRenderDiagnostics;
  regionMetrics: RegionMetricsView;
  regionMetricsState: RegionMetricsState;
  terrainStatus: { surfaceVar: string; terrain: string };
  terrain: TerrainStatus;
  viewport: ViewportDiagnosticSnapshot | undefined;
  hoveredCell: PickedMapCell | undefined;
  renderFeatures: ReturnType<typeof defaultRenderFeatures>;
  shadow: { castShadowLength: number; castShadowStrength: number };
  pngScale: 1 | 2 | 3;
  exportingPng: boolean;
  /** A Sources action or the MDF search is running. */
  sourcesBusy: boolean;
  /** Why the map shows the vanilla stack in place of the profile's; empty when it does not. */
  stackFallbackReason: string;
  /** What the build of the map's installed profile stack met. */
  stackWarnings: readonly string[];
  mdfDialogOpen: boolean;
  /** The style the Surface Lab gave the map; none until a Lab slider moves. */
  labStyle: SurfaceRenderStyle | null;
  surfaceLabHeight: number;
  /** The sea and heights of the map's installed stack, with the dimension it belongs to. */
  stackLevel: InstalledStackLevel | undefined;
}

export function terrainReadout(status: TerrainStatus) {
  return { surfaceVar: formatSurfaceVariation(status), terrain: formatTerrainStatus(status) };
}

export function createShellUiState(): ShellUiState {
  return {
    settingsTab: 'general',
    settingsMessage: 'Settings workspace ready.',
    profilePathField: '',
    profileBootstrapped: false,
    generation: 1,
    mapProgress: idleMapRenderProgress('', 1),
    mapDiagnostics: createInitialMapRenderDiagnostics(),
    regionMetrics: { status: 'idle' },
    regionMetricsState: { status: 'idle' },
    terrainStatus: terrainReadout(createInitialTerrainStatus()),
    terrain: createInitialTerrainStatus(),
    viewport: undefined,
    hoveredCell: undefined,
    renderFeatures: defaultRenderFeatures(),
    shadow: surfaceShadowPreset('natural-atlas'),
    pngScale: 1,
    exportingPng: false,
    sourcesBusy: false,
    stackFallbackReason: '',
    stackWarnings: [],
    mdfDialogOpen: false,
    labStyle: null,
    surfaceLabHeight: SURFACE_LAB_DEFAULT_HEIGHT,
    stackLevel: undefined,
  };
}
