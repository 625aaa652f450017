// Between the settings document and the page's live state: which control each key drives.
import type { MinecraftVersionId } from '../../render/minecraftVersion';
import type { SourceProfileState } from '../../sources/sourceProfileState';
import {
  VRL_SETTINGS_SCHEMA,
  VRL_SETTINGS_VERSION,
  type BiomePaletteMode,
  type MapViewMode,
  type SurfaceStyleId,
  type VrlRenderSettings,
  type VrlSafeSourceLocation,
  type VrlSearchSettings,
  type VrlSettingsV1,
  type VrlWorkspaceId,
} from '../../settings/vrlSettings';

export interface VrlSettingsLiveState {
  activeWorkspace: VrlWorkspaceId;
  activeSearchTab: 'biomes' | 'structures';
  dockHeight: number;
  dockCollapsed: boolean;
  surfaceStyleId: SurfaceStyleId;
  biomePaletteMode: BiomePaletteMode;
  mapTarget: { minecraftVersion: MinecraftVersionId; seed: string; dimension: string; viewMode: MapViewMode; yLevel: number };
  render: VrlRenderSettings;
  autoApply: boolean;
  showAllSources: boolean;
  /** The location last stored, so that a display name survives a reset of the profile. */
  storedLocation?: VrlSafeSourceLocation;
  searchBiome: VrlSearchSettings;
  searchStructure: VrlSearchSettings;
  /** One flag drives both the structure pins and the structure search filter. */
  structureFilter: boolean;
  structureFootprints: boolean;
}

function copySearch(s: VrlSearchSettings): VrlSearchSettings {
  return { query: s.query, namespace: s.namespace, enabled: s.enabled, selectedIds: [...s.selectedIds] };
}

export function composeSafeLocation(
  profile: SourceProfileState,
  stored: VrlSafeSourceLocation | undefined,
): VrlSafeSourceLocation | undefined {
  const displayName = profile.nativeSummary?.profileName || profile.snapshot.profileName || stored?.displayName;
  if (!displayName) return undefined;
  const location: VrlSafeSourceLocation = {
    displayName,
    kind: profile.nativeSummary?.sourceKind ?? stored?.kind ?? 'directory',
  };
  if (profile.snapshot.sourcePath) location.path = profile.snapshot.sourcePath;
  return location;
}

export function composeVrlSettings(live: VrlSettingsLiveState, profile: SourceProfileState): VrlSettingsV1 {
  const location = composeSafeLocation(profile, live.storedLocation);
  const sources: VrlSettingsV1['settings']['sources'] = {
    showAll: live.showAllSources,
    sortMode: 'natural',
    selectedSourceKeys: [...profile.snapshot.selectedPreviewSourceKeys],
  };
  if (location) sources.lastSafeLocation = location;
  return {
    schema: VRL_SETTINGS_SCHEMA,
    version: VRL_SETTINGS_VERSION,
    settings: {
      activeWorkspace: live.activeWorkspace,
      activeSearchTab: live.activeSearchTab,
      dock: { height: live.dockHeight, collapsed: live.dockCollapsed },
      presentation: { surfaceStyleId: live.surfaceStyleId, biomePaletteMode: live.biomePaletteMode },
      map: { ...live.mapTarget },
      render: JSON.parse(JSON.stringify(live.render)) as VrlRenderSettings,
      autoApply: live.autoApply,
      sources,
      search: {
        biome: copySearch(live.searchBiome),
        structure: { ...copySearch(live.searchStructure), enabled: live.structureFilter },
      },
      overlays: { structurePins: live.structureFilter, structureFootprints: live.structureFootprints },
    },
  };
}

/** The live state a (normalised) document asks for. */
export function liveStateFromSettings(document: VrlSettingsV1): VrlSettingsLiveState {
  const s = document.settings;
  const live: VrlSettingsLiveState = {
    activeWorkspace: s.activeWorkspace,
    activeSearchTab: s.activeSearchTab,
    dockHeight: s.dock.height,
    dockCollapsed: s.dock.collapsed,
    surfaceStyleId: s.presentation.surfaceStyleId,
    biomePaletteMode: s.presentation.biomePaletteMode,
    mapTarget: { ...s.map },
    render: JSON.parse(JSON.stringify(s.render)) as VrlRenderSettings,
    autoApply: s.autoApply,
    showAllSources: s.sources.showAll,
    searchBiome: copySearch(s.search.biome),
    searchStructure: copySearch(s.search.structure),
    structureFilter: s.search.structure.enabled && s.overlays.structurePins,
    structureFootprints: s.overlays.structureFootprints,
  };
  if (s.sources.lastSafeLocation) live.storedLocation = { ...s.sources.lastSafeLocation };
  return live;
}
