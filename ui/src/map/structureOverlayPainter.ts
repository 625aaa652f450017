/**
 * The structure overlay canvas: the pass that decides what the pins show (off, hidden at
 * overview zoom, or the decluttered draws of the model), the painting of footprints, the
 * world-origin marker and the markers, and the pop-up's place and text.
 */
import type { ViewportQuartBounds } from '../render/renderSession';
import type { ProfileStructurePlacementRule } from './structurePlacement';
import {
  createStructureOverlayModel,
  declutterStructureOverlayDraws,
  projectStructureOverlayDraws,
  shouldRenderStructureOverlay,
  STRUCTURE_ICONS,
  type StructureOverlayDraw,
} from './structureOverlay';
import { type OriginPaintContext, paintWorldOriginMarker } from './worldOriginMarker';
import type { CanvasViewportSize } from './viewport';

export interface StructurePinInputs {
  /** "Show selected structures". */
  enabled: boolean;
  selectedIds: readonly string[];
  showFootprints: boolean;
  placementRules?: readonly ProfileStructurePlacementRule[];
}

export interface StructureOverlayPass {
  draws: StructureOverlayDraw[];
  unsupported: number;
  zoomLimited: boolean;
  hiddenAtOverview: boolean;
}

export function structureOverlayPass(input: {
  pins: StructurePinInputs | undefined;
  seed: string;
  dimension: string;
  view: '2d' | '3d';
  viewport: ViewportQuartBounds;
  quartPerPixel: number;
  canvasSize: CanvasViewportSize;
  mirror: boolean;
}): StructureOverlayPass {
  const none: StructureOverlayPass = { draws: [], unsupported: 0, zoomLimited: false, hiddenAtOverview: false };
  const pins = input.pins;
  if (!pins?.enabled || pins.selectedIds.length === 0 || input.view !== '2d') return none;
  if (!shouldRenderStructureOverlay(input.quartPerPixel)) return { ...none, hiddenAtOverview: true };
  const model = createStructureOverlayModel({
    seed: input.seed,
    dimension: input.dimension,
    selectedStructureIds: pins.selectedIds,
    placementRules: pins.placementRules,
    viewportQuart: input.viewport,
    showFootprints: pins.showFootprints,
  });
  const draws = projectStructureOverlayDraws({
    overlays: model.overlays,
    viewportQuart: input.viewport,
    canvasSize: input.canvasSize,
    compareMode: input.mirror ? 'mirror' : undefined,
  });
  return {
    draws: declutterStructureOverlayDraws(draws),
    unsupported: model.unsupportedIds.length,
    zoomLimited: model.zoomLimited,
    hiddenAtOverview: false,
  };
}

/** The overlay's warnings, each shown when it applies (2D view, overlay switched on). */
export function structureOverlayWarnings(pass: StructureOverlayPass): string[] {
  const out: string[] = [];
  if (pass.unsupported > 0) out.push(`${pass.unsupported} unsupported ${pass.unsupported === 1 ? 'placement' : 'placements'}`);
  if (pass.zoomLimited) out.push('Zoom in for additional candidates');
  if (pass.hiddenAtOverview) out.push('Structure pins hidden at overview zoom');
  return out;
}

export type OverlayPaintContext = OriginPaintContext &
  Pick<CanvasRenderingContext2D, 'clearRect' | 'setTransform' | 'ellipse' | 'rect' | 'globalAlpha'>;

export function paintStructureOverlay(
  ctx: OverlayPaintContext,
  draws: readonly StructureOverlayDraw[],
  origin: Parameters<typeof paintWorldOriginMarker>[1],
): void {
  ctx.save();
  for (const draw of draws) {
    const f = draw.footprint;
    if (!f) continue;
    ctx.beginPath();
    if (f.shape === 'circle') ctx.ellipse(draw.x, draw.y, Math.max(1, f.width / 2), Math.max(1, f.height / 2), 0, 0, Math.PI * 2);
    else ctx.rect(f.x, f.y, f.width, f.height);
    ctx.globalAlpha = f.opacity;
    ctx.fillStyle = f.color;
    ctx.fill();
    ctx.globalAlpha = 0.82;
    ctx.strokeStyle = f.color;
    ctx.lineWidth = 1;
    ctx.stroke();
  }
  ctx.globalAlpha = 1;
  ctx.restore();
  paintWorldOriginMarker(ctx, origin);
  ctx.save();
  ctx.font = '700 10px system-ui, sans-serif';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  for (const draw of draws) {
    const icon = STRUCTURE_ICONS[draw.overlay.iconKey];
    ctx.shadowColor = 'rgba(0, 0, 0, 0.72)';
    ctx.shadowBlur = 6;
    ctx.beginPath();
    ctx.arc(draw.x, draw.y, draw.markerRadius, 0, Math.PI * 2);
    ctx.fillStyle = 'rgba(8, 15, 18, 0.92)';
    ctx.fill();
    ctx.lineWidth = 2;
    ctx.strokeStyle = icon.color;
    ctx.stroke();
    ctx.shadowBlur = 0;
    ctx.fillStyle = icon.color;
    ctx.fillText(icon.glyph, draw.x, draw.y + 0.5);
  }
  ctx.restore();
}

export interface StructurePopup {
  overlayId: string;
  mirrorCopy: boolean;
  left: number;
  top: number;
  label: string;
  structureId: string;
  position: string;
  accuracy: string;
  setId: string;
  source: string;
  possible?: string;
}

export function structurePopupFor(draw: StructureOverlayDraw, canvasSize: CanvasViewportSize): StructurePopup {
  const o = draw.overlay;
  const popup: StructurePopup = {
    overlayId: o.id,
    mirrorCopy: draw.mirrorCopy,
    left: Math.max(8, Math.min(canvasSize.width - 286, draw.x + 14)),
    top: Math.max(8, Math.min(canvasSize.height - 190, draw.y + 14)),
    label: o.label,
    structureId: o.structureId,
    position: `X ${o.worldX} · Y unknown · Z ${o.worldZ}`,
    accuracy: `${o.accuracy} · footprint ${o.footprint?.accuracy ?? 'off'}`,
    setId: o.setId,
    source: o.source,
  };
  if (o.candidateStructureIds.length > 1) popup.possible = `Possible: ${o.candidateStructureIds.join(', ')}`;
  return popup;
}
