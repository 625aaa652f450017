/**
 * The controller's events, turned into the component's emits and the state its template shows:
 * the render readout, the comparison's baseline failure, the pins' pop-up and warnings, and the
 * installed stack's level.
 */
import { ref, shallowRef } from 'vue';
import type { CompareDifferenceStats } from '../../map/compareOverlay';
import type { CanvasMapEvent, MapHoverPayload, StructureOverlayView } from '../../map/mapCanvasPorts';
import type { MapRenderDiagnostics, MapRenderProgress, ReadoutItem } from '../../map/mapRenderProgress';
import type { TerrainVariationSummary } from '../../map/tileGeometry';
import type { ViewportDiagnosticSnapshot } from '../../map/viewport';
import { type InstalledStackLevel, OVERWORLD_LEVEL, type PreviewStackLevel } from '../../render/stackLevel';

/** The component's emits the controller's events become. */
export interface CanvasMapEventEmit {
  (event: 'render-progress', progress: MapRenderProgress): void;
  (event: 'first-tile'): void;
  (event: 'visible-render-complete'): void;
  (event: 'terrain-summary', summary: TerrainVariationSummary): void;
  (event: 'map-error', error: unknown): void;
  (event: 'viewport-change', snapshot: ViewportDiagnosticSnapshot): void;
  (event: 'map-hover', hover: MapHoverPayload | undefined): void;
  (event: 'teleport-copied', command: string): void;
  (event: 'render-diagnostics', diagnostics: MapRenderDiagnostics): void;
  (event: 'compare-difference-stats', stats: CompareDifferenceStats | undefined): void;
  (event: 'stack-level', installed: InstalledStackLevel): void;
}

export interface CanvasMapEventPorts {
  emit: CanvasMapEventEmit;
  readoutItems(): ReadoutItem[];
  /** Whether an area is being drawn on the map. */
  selecting(): boolean;
  /** The selection overlay follows the view. */
  viewChanged(): void;
}

export function useCanvasMapEvents(ports: CanvasMapEventPorts) {
  const { emit } = ports;
  const readout = shallowRef<ReadoutItem[]>([]);
  /** Why the current run's baseline has no figures; cleared by the next statistics. */
  const baselineFailure = ref<string | undefined>(undefined);
  const overlayView = shallowRef<StructureOverlayView>({ warnings: [], popup: undefined });
  /** The installed stack's sea, for the 3D view's sea plane. */
  const stackLevel = shallowRef<PreviewStackLevel>(OVERWORLD_LEVEL);

  function forward(event: CanvasMapEvent) {
    switch (event.name) {
      case 'render-progress':
        emit('render-progress', event.payload);
        return;
      case 'first-tile':
        emit('first-tile');
        return;
      case 'visible-render-complete':
        emit('visible-render-complete');
        return;
      case 'terrain-summary':
        emit('terrain-summary', event.payload);
        return;
      case 'map-error':
        emit('map-error', event.payload);
        return;
      case 'viewport-change':
        ports.viewChanged();
        emit('viewport-change', event.payload);
        return;
      case 'map-hover':
        // No readout while an area is drawn (a wheel step would pick a cell otherwise).
        emit('map-hover', ports.selecting() ? undefined : event.payload);
        return;
      case 'teleport-copied':
        emit('teleport-copied', event.payload);
        return;
      case 'render-diagnostics':
        readout.value = ports.readoutItems();
        emit('render-diagnostics', event.payload);
        return;
      case 'compare-difference-stats':
        baselineFailure.value = undefined;
        emit('compare-difference-stats', event.payload);
        return;
      case 'compare-baseline-failure':
        baselineFailure.value = event.payload;
        return;
      case 'structure-overlay':
        overlayView.value = event.payload;
        return;
      case 'stack-level':
        stackLevel.value = event.payload.level;
        emit('stack-level', event.payload);
        return;
    }
    event satisfies never;
  }

  return { readout, baselineFailure, overlayView, stackLevel, forward };
}
