// What the map reports to the shell: visibility, the viewport, the terrain summary, the installed
// stack's level, the hovered cell, errors, render progress and diagnostics.
import type { ComputedRef, ShallowRef } from 'vue';
import { markDegraded, markMapVisible, type VeyraApplicationState } from '../startup/veyraApplicationApi';
import type { MapRenderDiagnostics, MapRenderProgress } from '../../map/mapRenderProgress';
import { createReadyTerrainStatus, type TerrainStatus } from '../../map/terrainStatus';
import type { TerrainVariationSummary } from '../../map/tileGeometry';
import type { PickedMapCell, ViewportDiagnosticSnapshot } from '../../map/viewport';
import { clampPreviewY, type PreviewYBounds } from '../../render/previewStackPayload';
import type { InstalledStackLevel } from '../../render/stackLevel';
import type { ShellUiState } from './shellUiState';
import type { VrlSettingsLiveState } from './vrlSettingsCompose';

export interface MapEventsHost {
  app: ShallowRef<VeyraApplicationState>;
  live: VrlSettingsLiveState;
  ui: ShellUiState;
  revision: ComputedRef<string>;
  yBounds: ComputedRef<PreviewYBounds>;
  regionMetrics: { onVisibleRenderComplete(): void; onViewportChange(): void };
  setTerrain(status: TerrainStatus): void;
  appliedDimension(): string;
  applyMapTarget(): void;
}

export function createMapEvents({ app, live, ui, revision, yBounds, regionMetrics, setTerrain, appliedDimension, applyMapTarget }: MapEventsHost) {
  // ---- map events --------------------------------------------------------------------------
  function onMapVisible() {
    app.value = markMapVisible(app.value);
  }

  function onVisibleRenderComplete() {
    onMapVisible();
    regionMetrics.onVisibleRenderComplete();
  }

  function onViewportChange(snapshot: ViewportDiagnosticSnapshot) {
    ui.viewport = snapshot;
    regionMetrics.onViewportChange();
  }

  function onTerrainSummary(summary: TerrainVariationSummary) {
    setTerrain(createReadyTerrainStatus(summary, revision.value));
  }

  /**
   * The installed stack's sea and heights. A cave view whose Y lies outside them (the overworld's
   * -20 carried into the Nether) moves to the nearest level the stack has and renders there.
   */
  function onStackLevel(installed: InstalledStackLevel) {
    ui.stackLevel = installed;
    if (live.mapTarget.viewMode === 'surface' || installed.dimension !== live.mapTarget.dimension) return;
    if (installed.dimension !== appliedDimension()) return;
    if (clampPreviewY(live.mapTarget.yLevel, yBounds.value) !== live.mapTarget.yLevel) applyMapTarget();
  }

  function onHoverCell(cell: PickedMapCell | undefined) {
    ui.hoveredCell = cell;
  }

  function onMapError(error: unknown) {
    app.value = markDegraded(app.value, error);
  }

  function onRenderDiagnostics(diagnostics: MapRenderDiagnostics) {
    ui.mapDiagnostics = diagnostics;
    // Decided once the run's upload is through; a run still uploading keeps the last word.
    if (diagnostics.stackUploadStatus !== 'pending') {
      ui.stackFallbackReason = diagnostics.stackFallbackReason;
      ui.stackWarnings = diagnostics.stackWarnings;
    }
  }

  function onRenderProgress(progress: MapRenderProgress) {
    if (progress.revision === revision.value) ui.mapProgress = progress;
  }

  return {
    onMapVisible,
    onVisibleRenderComplete,
    onViewportChange,
    onTerrainSummary,
    onStackLevel,
    onHoverCell,
    onMapError,
    onRenderDiagnostics,
    onRenderProgress,
  };
}
