/**
 * Shadows under contour lines over the painted tiles of one map layer, clipped like the tiles.
 * The shapes are kept per layer while the tiles, the view and the style stay the same, so a
 * repaint of an unchanged picture draws them without computing them again.
 */
import type { SurfaceRenderStyle } from '../render/surfaceStyles';
import type { TileResult, ViewportQuartBounds } from '../render/renderSession';
import type { MapPaintTarget } from './mapCanvasPorts';
import { type ContourPaintContext, type ContourSegment, createTerrainContourOverlayDraws, paintContourSegments } from './terrainContourOverlay';
import { sortTilesForPaint } from './tileGeometry';
import type { MapPaintLayer } from './tileMapPainter';
import { surfaceStyleKey } from './tileRasterCache';
import type { RenderFeatureFlags } from './tileSurfacePicture';
import { createViewportShadowOverlayDraws, paintShadowRects, type ShadowPaintContext, type ShadowRect } from './viewportShadowOverlay';
import type { CanvasViewportSize } from './viewport';

export interface TerrainOverlayScene {
  tiles: readonly TileResult[];
  layer: MapPaintLayer;
  bounds: ViewportQuartBounds;
  canvasSize: CanvasViewportSize;
  features: RenderFeatureFlags;
  style: SurfaceRenderStyle;
  /** Shadows wait while the view moves. */
  interacting: boolean;
  /** Only the left half shows this layer. */
  clipToLeftHalf: boolean;
}

export class TerrainOverlayPass {
  private readonly memo: Record<MapPaintLayer, { key: string; rects?: ShadowRect[]; segments?: ContourSegment[] } | undefined> = {
    main: undefined,
    baseline: undefined,
  };

  paint(ctx: MapPaintTarget, scene: TerrainOverlayScene): void {
    // Contour lines are not drawn on the baseline.
    const contours = scene.layer === 'main' && scene.features.surfaceContours;
    const shadows = scene.features.terrainShadows && !scene.interacting;
    if (!shadows && !contours) return;
    const { bounds, canvasSize } = scene;
    ctx.save();
    if (scene.clipToLeftHalf) {
      ctx.beginPath();
      ctx.rect(0, 0, canvasSize.width / 2, canvasSize.height);
      ctx.clip();
    }
    const sorted = sortTilesForPaint(scene.tiles);
    const key = [
      sorted.map((t) => `${t.revision}/${t.sampleKey ?? t.tileKey}`).join(','),
      bounds.minX,
      bounds.minZ,
      bounds.maxX,
      bounds.maxZ,
      canvasSize.width,
      canvasSize.height,
      surfaceStyleKey(scene.style),
    ].join('|');
    let memo = this.memo[scene.layer];
    if (memo?.key !== key) {
      memo = { key };
      this.memo[scene.layer] = memo;
    }
    if (shadows) {
      memo.rects ??= createViewportShadowOverlayDraws({ tiles: sorted, viewport: bounds, canvasSize, style: scene.style, enabled: true });
      if (ctx.fill) paintShadowRects(ctx as MapPaintTarget & ShadowPaintContext, memo.rects);
    }
    if (contours && ctx.moveTo) {
      memo.segments ??= createTerrainContourOverlayDraws({ tiles: sorted, viewport: bounds, canvasSize });
      paintContourSegments(ctx as MapPaintTarget & ContourPaintContext, memo.segments);
    }
    ctx.restore();
  }
}
