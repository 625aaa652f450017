/**
 * Pointer input on the 2D map: drags pan, wheel steps zoom about the pointer, a press on a pin
 * opens its pop-up, the cell under a resting pointer is reported at most once per frame, and a
 * right-click copies the teleport command of the cell under it.
 */
import type { TileResult } from '../render/renderSession';
import { createFrameBatcher, type FrameBatcher, type FrameScheduler } from './frameBatcher';
import type { MapHoverPayload } from './mapCanvasPorts';
import type { MapCanvasView } from './mapCanvasView';
import type { MapRenderScheduler } from './mapRenderScheduler';
import type { StructureOverlayDraw } from './structureOverlay';
import { pickMapCellAtCanvasPoint, tilesOverlappingViewport } from './tileGeometry';
import {
  type CanvasPoint,
  type MapViewportState,
  panViewportByPixels,
  type PickedMapCell,
  sameHoverCell,
  teleportCommandForCell,
  wheelZoomFactor,
  zoomViewportAtPoint,
} from './viewport';

export interface MapPointerInputPorts {
  view: MapCanvasView;
  /** Every tile the map holds. */
  tiles(): TileResult[];
  dimension(): string;
  pins: {
    pinAt(point: CanvasPoint): StructureOverlayDraw | undefined;
    openPopup(pin: StructureOverlayDraw): void;
    closePopup(): void;
  };
  setPinHover?(over: boolean): void;
  renders: Pick<MapRenderScheduler, 'setInteracting' | 'scheduleInteractiveRenderThrottled' | 'scheduleIdleRefinement'>;
  /** The view moved: it is shown at once. */
  moved(next: MapViewportState): void;
  hovered(payload: MapHoverPayload | undefined): void;
  teleportCopied(command: string): void;
  writeClipboard(text: string): Promise<void>;
  frameScheduler?: FrameScheduler;
}

export class MapPointerInput {
  private dragPoint: CanvasPoint | undefined;
  private hoverPoint: CanvasPoint | undefined;
  private hoverCell: PickedMapCell | undefined;
  /** The pointer moved since the last hover pick: the next pick reports even an unchanged cell. */
  private hoverMoved = false;
  private readonly hover: FrameBatcher;

  constructor(private readonly ports: MapPointerInputPorts) {
    this.hover = createFrameBatcher(() => this.pickHover(), ports.frameScheduler);
  }

  get dragging(): boolean {
    return this.dragPoint !== undefined;
  }

  /** A press on a pin opens its pop-up and starts no pan; reports whether a pan started. */
  pointerDown(point: CanvasPoint): boolean {
    const pin = this.ports.pins.pinAt(point);
    if (pin) {
      this.ports.pins.openPopup(pin);
      return false;
    }
    this.ports.pins.closePopup();
    this.ports.renders.setInteracting(true);
    this.dragPoint = point;
    return true;
  }

  pointerMove(point: CanvasPoint): void {
    if (!this.dragPoint) {
      this.hoverAt(point);
      this.ports.setPinHover?.(this.ports.pins.pinAt(point) !== undefined);
      return;
    }
    const delta = { x: point.x - this.dragPoint.x, y: point.y - this.dragPoint.y };
    this.dragPoint = point;
    if (delta.x === 0 && delta.y === 0) return;
    this.ports.moved(panViewportByPixels(this.ports.view.viewport, delta));
    this.ports.renders.scheduleInteractiveRenderThrottled();
  }

  pointerUp(): void {
    if (!this.dragPoint) return;
    this.dragPoint = undefined;
    this.ports.renders.scheduleIdleRefinement();
  }

  wheel(point: CanvasPoint, deltaY: number): void {
    const { view, renders } = this.ports;
    renders.setInteracting(true);
    this.ports.moved(zoomViewportAtPoint(view.viewport, view.canvasSize, point, wheelZoomFactor(deltaY)));
    // Other ground lies under the pointer now: the readout follows without a pointer move.
    this.hoverAt(point);
    renders.scheduleInteractiveRenderThrottled();
    renders.scheduleIdleRefinement();
  }

  pointerLeave(): void {
    this.hover.cancel();
    this.hoverPoint = undefined;
    this.hoverCell = undefined;
    this.ports.hovered(undefined);
  }

  /**
   * The picture changed under a resting pointer (tiles of a new Y or revision arrived, or the
   * cache was emptied): the readout follows it; a pick that finds the same cell reports nothing.
   */
  pictureChanged(): void {
    if (this.hoverPoint && !this.dragPoint) this.hover.schedule();
  }

  /** Right-click: the teleport command of the cell under the pointer, among all cached tiles. */
  async copyTeleportCommand(point: CanvasPoint): Promise<string | undefined> {
    const { view } = this.ports;
    const cell = pickMapCellAtCanvasPoint(this.ports.tiles(), view.bounds, view.canvasSize, point);
    if (!cell) return undefined;
    const command = teleportCommandForCell(this.ports.dimension(), cell);
    try {
      await this.ports.writeClipboard(command);
    } catch {
      return undefined;
    }
    this.ports.teleportCopied(command);
    return command;
  }

  dispose(): void {
    this.hover.cancel();
  }

  private hoverAt(point: CanvasPoint): void {
    this.hoverPoint = point;
    this.hoverMoved = true;
    this.hover.schedule();
  }

  private pickHover(): void {
    const point = this.hoverPoint;
    if (!point) return;
    const { view } = this.ports;
    const tiles = tilesOverlappingViewport(this.ports.tiles(), view.bounds);
    const cell = pickMapCellAtCanvasPoint(tiles, view.bounds, view.canvasSize, point);
    const changed = !sameHoverCell(cell, this.hoverCell);
    if (changed) this.hoverCell = cell;
    if (!changed && !this.hoverMoved) return;
    this.hoverMoved = false;
    this.ports.hovered({ cell: this.hoverCell, point, canvasWidth: view.canvasSize.width });
  }
}
