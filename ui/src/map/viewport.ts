/**
 * Viewport model of the 2D map: a world centre in quarts and a scale in quarts per CSS pixel
 * (kept within 0.04..24), with panning, zooming at the pointer, the snapshot sent with
 * "viewport-change", and the small text rules of the hover readout, the teleport command, the
 * origin button and the y slider. All geometry is in CSS pixels; x grows east, z south.
 */
import type { ViewportQuartBounds } from '../render/renderSession';

export interface MapViewportState {
  centerQuartX: number;
  centerQuartZ: number;
  quartPerPixel: number;
}

export interface CanvasViewportSize {
  width: number;
  height: number;
}

export interface CanvasPoint {
  x: number;
  y: number;
}

export interface ViewportDiagnosticSnapshot {
  centerQuartX: number;
  centerQuartZ: number;
  quartPerPixel: number;
  minQuartX: number;
  minQuartZ: number;
  maxQuartX: number;
  maxQuartZ: number;
  widthQuart: number;
  heightQuart: number;
  widthBlocks: number;
  heightBlocks: number;
}

export const MIN_QUART_PER_PIXEL = 0.04;
export const MAX_QUART_PER_PIXEL = 24;
export const DEFAULT_QUART_PER_PIXEL = 0.35;
export const DEFAULT_CANVAS_SIZE: Readonly<CanvasViewportSize> = Object.freeze({ width: 960, height: 640 });
export const ZOOM_IN_FACTOR = 0.8;
export const ZOOM_OUT_FACTOR = 1.25;

export function clampQuartPerPixel(scale: number): number {
  return Math.min(MAX_QUART_PER_PIXEL, Math.max(MIN_QUART_PER_PIXEL, scale));
}

export function createInitialViewportState(overrides: Partial<MapViewportState> = {}): MapViewportState {
  return {
    centerQuartX: overrides.centerQuartX ?? 0,
    centerQuartZ: overrides.centerQuartZ ?? 0,
    quartPerPixel: clampQuartPerPixel(overrides.quartPerPixel ?? DEFAULT_QUART_PER_PIXEL),
  };
}

export function viewportStateToQuartBounds(state: MapViewportState, size: CanvasViewportSize): ViewportQuartBounds {
  const halfWidth = (size.width * state.quartPerPixel) / 2;
  const halfHeight = (size.height * state.quartPerPixel) / 2;
  return {
    minX: state.centerQuartX - halfWidth,
    minZ: state.centerQuartZ - halfHeight,
    maxX: state.centerQuartX + halfWidth,
    maxZ: state.centerQuartZ + halfHeight,
  };
}

export function viewportPointToQuart(
  state: MapViewportState,
  size: CanvasViewportSize,
  point: CanvasPoint,
): { quartX: number; quartZ: number } {
  return {
    quartX: state.centerQuartX + (point.x - size.width / 2) * state.quartPerPixel,
    quartZ: state.centerQuartZ + (point.y - size.height / 2) * state.quartPerPixel,
  };
}

/** The world follows the pointer: the centre moves against the pointer's movement. */
export function panViewportByPixels(state: MapViewportState, delta: CanvasPoint): MapViewportState {
  return {
    centerQuartX: state.centerQuartX - delta.x * state.quartPerPixel,
    centerQuartZ: state.centerQuartZ - delta.y * state.quartPerPixel,
    quartPerPixel: state.quartPerPixel,
  };
}

/** Wheel factor: up (deltaY < 0) zooms in. */
export function wheelZoomFactor(deltaY: number): number {
  return deltaY < 0 ? ZOOM_IN_FACTOR : ZOOM_OUT_FACTOR;
}

/** Changes the scale keeping the world point under the pointer fixed; at a limit nothing moves. */
export function zoomViewportAtPoint(
  state: MapViewportState,
  size: CanvasViewportSize,
  point: CanvasPoint,
  factor: number,
): MapViewportState {
  const scale = clampQuartPerPixel(state.quartPerPixel * factor);
  if (scale === state.quartPerPixel) return { ...state };
  const world = viewportPointToQuart(state, size, point);
  return {
    centerQuartX: world.quartX - (point.x - size.width / 2) * scale,
    centerQuartZ: world.quartZ - (point.y - size.height / 2) * scale,
    quartPerPixel: scale,
  };
}

export function centerViewportOnWorldOrigin(state: MapViewportState): MapViewportState {
  return { centerQuartX: 0, centerQuartZ: 0, quartPerPixel: clampQuartPerPixel(state.quartPerPixel) };
}

export function createViewportDiagnosticSnapshot(state: MapViewportState, size: CanvasViewportSize): ViewportDiagnosticSnapshot {
  const bounds = viewportStateToQuartBounds(state, size);
  const widthQuart = bounds.maxX - bounds.minX;
  const heightQuart = bounds.maxZ - bounds.minZ;
  return {
    centerQuartX: state.centerQuartX,
    centerQuartZ: state.centerQuartZ,
    quartPerPixel: state.quartPerPixel,
    minQuartX: bounds.minX,
    minQuartZ: bounds.minZ,
    maxQuartX: bounds.maxX,
    maxQuartZ: bounds.maxZ,
    widthQuart,
    heightQuart,
    widthBlocks: widthQuart * 4,
    heightBlocks: heightQuart * 4,
  };
}

/** A measured CSS size, or none when a side is not finite or below 1. */
export function resolveVisibleCanvasSize(measured: CanvasViewportSize): CanvasViewportSize | undefined {
  const { width, height } = measured;
  if (!Number.isFinite(width) || !Number.isFinite(height) || width < 1 || height < 1) return undefined;
  return { width: Math.max(1, Math.round(width)), height: Math.max(1, Math.round(height)) };
}

/** Backing-store side of one canvas: CSS size times the device-pixel ratio (at least 1) capped by the level. */
export function canvasBackingStoreSize(
  css: CanvasViewportSize,
  devicePixelRatio: number | undefined,
  maxDevicePixelRatio: number,
): CanvasViewportSize & { ratio: number } {
  const ratio = Math.min(Math.max(1, devicePixelRatio || 1), maxDevicePixelRatio);
  return { width: Math.round(css.width * ratio), height: Math.round(css.height * ratio), ratio };
}

/** The "Return to World Origin" button shows unless the origin lies in the view (edges included). */
export function shouldShowReturnToOrigin(snapshot: ViewportDiagnosticSnapshot | undefined): boolean {
  if (!snapshot) return false;
  const inX = snapshot.minQuartX <= 0 && 0 <= snapshot.maxQuartX;
  const inZ = snapshot.minQuartZ <= 0 && 0 <= snapshot.maxQuartZ;
  return !(inX && inZ);
}

export interface PickedMapCell {
  biome: string;
  surface: number;
  terrain: number;
  quartX: number;
  quartZ: number;
  /** The Y a cave view tile was sampled at; absent for surface tiles. */
  yLevel?: number;
}

export function cellBlockCoordinates(cell: Pick<PickedMapCell, 'quartX' | 'quartZ'>): { x: number; z: number } {
  return { x: Math.round(4 * cell.quartX), z: Math.round(4 * cell.quartZ) };
}

export function teleportCommandForCell(dimension: string, cell: PickedMapCell): string {
  const { x, z } = cellBlockCoordinates(cell);
  const y = Number.isFinite(cell.surface) ? Math.round(cell.surface) + 1 : 320;
  return `/execute in ${dimension} run tp @s ${x} ${y} ${z}`;
}

export interface HoverReadout {
  coordinates: string;
  height: string;
  biome: string;
  /** Surface view only. */
  clip?: string;
}

export function hoverReadoutForCell(cell: PickedMapCell, surfaceView: boolean, yInput: number): HoverReadout {
  const { x, z } = cellBlockCoordinates(cell);
  const finite = Number.isFinite(cell.surface);
  // A cave view shows the world at one Y, so that is the height it reports: the Y it is set to,
  // also while the cell still comes from the tiles of the Y before.
  const readout: HoverReadout = {
    coordinates: `${x} / ${z}`,
    height: surfaceView ? `Y ${finite ? Math.round(cell.surface) : '--'}` : `Y ${Math.round(yInput)}`,
    biome: cell.biome,
  };
  if (surfaceView) {
    const c = Math.round(yInput);
    if (!finite) readout.clip = `Clip Y${c} · Terrain Y--`;
    else {
      const t = Math.round(cell.surface);
      const clipped = t - c;
      readout.clip = clipped > 0 ? `Clip Y${c} · Terrain Y${t} · ${clipped} blocks clipped` : `Clip Y${c} · Terrain Y${t}`;
    }
  }
  return readout;
}

/** The stored hover cell is replaced only when something the readout shows differs. */
export function sameHoverCell(a: PickedMapCell | undefined, b: PickedMapCell | undefined): boolean {
  if (!a || !b) return a === b;
  return (
    Object.is(a.quartX, b.quartX) &&
    Object.is(a.quartZ, b.quartZ) &&
    a.biome === b.biome &&
    Object.is(a.surface, b.surface) &&
    Object.is(a.terrain, b.terrain) &&
    Object.is(a.yLevel, b.yLevel)
  );
}

/** Label placement: right of and below the pointer, flipped left near the canvas's right edge. */
export function hoverReadoutPosition(pointer: CanvasPoint, canvasWidth: number): { left: number; top: number; alignRight: boolean } {
  const nearRightEdge = canvasWidth - pointer.x <= 300;
  return { left: nearRightEdge ? pointer.x - 16 : pointer.x + 16, top: pointer.y + 20, alignRight: nearRightEdge };
}

export function ySliderTooltip(yLevel: number, yMin: number, yMax: number, surfaceView: boolean): string {
  const tail = surfaceView
    ? 'Surface clip ceiling; cached terrain above this height is truncated.'
    : 'Updates the active cave target on release.';
  return `Y ${yLevel} (${yMin}..${yMax}). ${tail}`;
}

/** Pregen selection hit tolerance: about nine screen pixels, never under one chunk. */
export function selectionHitToleranceChunks(quartPerPixel: number): number {
  return Math.max(1, Math.ceil((9 * quartPerPixel) / 4));
}
