/**
 * The pin canvas of the 2D map: structure pins and the world-origin marker, the pop-up of the
 * pin pressed last, and the warnings and pop-up the component shows beside the canvas (reported
 * only when they change).
 */
import type { CompareVisualOverlay } from './compareOverlay';
import { effectiveCompareSplit } from './compareOverlay';
import type { CanvasMapInputs, StructureOverlayView } from './mapCanvasPorts';
import type { MapCanvasView } from './mapCanvasView';
import { hitTestStructureOverlay, type StructureOverlayDraw } from './structureOverlay';
import {
  type OverlayPaintContext,
  paintStructureOverlay,
  structureOverlayPass,
  structureOverlayWarnings,
  structurePopupFor,
} from './structureOverlayPainter';
import type { CanvasPoint } from './viewport';

export interface MapStructurePinsPorts {
  view: MapCanvasView;
  inputs(): Pick<CanvasMapInputs, 'session' | 'structures' | 'wipeSplit'>;
  overlayContext(): OverlayPaintContext | null | undefined;
  compareOverlay(): CompareVisualOverlay | undefined;
  /** The baseline shows: the pins keep to the current side of the split. */
  baselineShown(): boolean;
  emit(view: StructureOverlayView): void;
}

export class MapStructurePins {
  private draws: StructureOverlayDraw[] = [];
  private popup: { overlayId: string; mirrorCopy: boolean } | undefined;
  private lastView = '';

  constructor(private readonly ports: MapStructurePinsPorts) {}

  /** Clears and repaints the pins and the world-origin marker. */
  paint(): void {
    const { view } = this.ports;
    const ctx = this.ports.overlayContext();
    const inputs = this.ports.inputs();
    const overlay = this.ports.compareOverlay();
    const pass = structureOverlayPass({
      pins: inputs.structures,
      seed: inputs.session.seed,
      dimension: inputs.session.dimension,
      view: '2d',
      viewport: view.bounds,
      quartPerPixel: view.viewport.quartPerPixel,
      canvasSize: view.canvasSize,
      mirror: overlay?.mode === 'mirror',
    });
    this.draws = pass.draws;
    if (ctx) {
      view.clear(ctx);
      paintStructureOverlay(ctx, pass.draws, {
        canvasSize: view.canvasSize,
        viewport: view.bounds,
        view: '2d',
        compareSplitPercent: overlay && this.ports.baselineShown() ? effectiveCompareSplit(overlay.mode, inputs.wipeSplit ?? 50) : undefined,
      });
    }
    const popup = this.popup;
    const draw = popup && pass.draws.find((d) => d.overlay.id === popup.overlayId && d.mirrorCopy === popup.mirrorCopy);
    if (!draw) this.popup = undefined;
    this.report({
      warnings: inputs.structures?.enabled ? structureOverlayWarnings(pass) : [],
      popup: draw ? structurePopupFor(draw, view.canvasSize) : undefined,
    });
  }

  /** The pin under the point, if any. */
  pinAt(point: CanvasPoint): StructureOverlayDraw | undefined {
    return hitTestStructureOverlay(this.draws, point);
  }

  openPopup(pin: StructureOverlayDraw): void {
    this.popup = { overlayId: pin.overlay.id, mirrorCopy: pin.mirrorCopy };
    this.paint();
  }

  closePopup(): void {
    if (!this.popup) return;
    this.popup = undefined;
    this.paint();
  }

  private report(view: StructureOverlayView): void {
    const text = JSON.stringify(view);
    if (text === this.lastView) return;
    this.lastView = text;
    this.ports.emit(view);
  }
}
