/**
 * What the 2D map's parts are handed: the component's current inputs, its stacked canvases, the
 * native calls and the events they report. The component supplies them; tests supply fakes.
 */
import type { PreviewStackUploader } from '../render/previewStackUploadGate';
import type { TimedTileResult } from '../render/renderSession';
import type { TileJob } from '../render/renderSession';
import type { SurfaceRenderStyle } from '../render/surfaceStyles';
import type { PreviewStackLevel } from '../render/stackLevel';
import type { NativeSourceProfilePreviewStackPayload } from '../render/previewStackPayload';
import type { CompareDifferenceStats, CompareVisualOverlay } from './compareOverlay';
import type { MapRenderDiagnostics } from './mapRenderProgress';
import type { MapRenderEvent, MapRenderInputs } from './mapRenderRun';
import type { OverlayPaintContext, StructurePinInputs, StructurePopup } from './structureOverlayPainter';
import type { ContourPaintContext } from './terrainContourOverlay';
import type { StoredTileRaster } from './persistentSampleTileCache';
import type { PaintContext, RasterTarget } from './tileMapPainter';
import type { RenderFeatureFlags } from './tileSurfacePicture';
import type { CanvasPoint, CanvasViewportSize, PickedMapCell, ViewportDiagnosticSnapshot } from './viewport';

/** What the component currently shows: its properties, read at the moment they are needed. */
export interface CanvasMapInputs
  extends Pick<
    MapRenderInputs,
    'session' | 'sourceProfile' | 'revision' | 'nativeReady' | 'renderSettings' | 'previewStackOverride'
  > {
  features: RenderFeatureFlags;
  surfaceStyle: SurfaceRenderStyle;
  /** Biome id to colour text, the biome filter applied. */
  colorLookup: (biomeId: string) => string;
  /** Everything that changes the colours, for the raster key. */
  colorRevision: string;
  /** The live y input: the clip ceiling of surface tiles. */
  yLevel: number;
  /** The comparison as the shell describes it; absent while it is off. */
  compare?: CompareVisualOverlay;
  /** The isolated baseline stack; none when the baseline was captured without one. */
  baselineStack?: NativeSourceProfilePreviewStackPayload | null;
  /** The wipe split in percent (the mirror mode pins it at 50). */
  wipeSplit?: number;
  structures?: StructurePinInputs;
}

export type MapPaintTarget = PaintContext &
  Pick<CanvasRenderingContext2D, 'setTransform'> &
  Partial<ContourPaintContext> &
  Partial<Pick<CanvasRenderingContext2D, 'fill'>>;
export type BaselinePaintTarget = PaintContext & Pick<CanvasRenderingContext2D, 'setTransform' | 'clearRect'>;

/** What the structure overlay shows besides its canvas. */
export interface StructureOverlayView {
  warnings: string[];
  popup: StructurePopup | undefined;
}

/** The stacked canvases of the component. */
export interface CanvasMapSurface {
  /** The CSS box of the map canvas; none while it is hidden or not laid out. */
  measure(): CanvasViewportSize | undefined;
  devicePixelRatio(): number;
  /** Gives every canvas this backing store; reports whether the main canvas changed. */
  setBackingStore(width: number, height: number): boolean;
  context(): MapPaintTarget | null;
  setProgressive(on: boolean): void;
  /** Tiles the last paint left for later frames (shown to tests and benchmarks as an attribute). */
  setPendingRasters?(count: number): void;
  /** Whether the render scheduler has nothing to do (shown to tests as an attribute). */
  setRenderSettled?(settled: boolean): void;
  /** The whole last map paint in milliseconds: tiles, shadows, contours and pins (for benchmarks). */
  setPaintMs?(ms: number): void;
  /** The comparison baseline's canvas, above the map. */
  baselineContext?(): BaselinePaintTarget | null;
  /** Shown once something of the baseline is painted. */
  setBaselineVisible?(ready: boolean): void;
  /** The transparent canvas of pins and the world-origin marker, above both. */
  overlayContext?(): OverlayPaintContext | null;
  /** The pointer is over a pin. */
  setPinHover?(over: boolean): void;
}

export interface MapHoverPayload {
  cell: PickedMapCell | undefined;
  point: CanvasPoint;
  canvasWidth: number;
}

export type CanvasMapEvent =
  | MapRenderEvent
  | { name: 'viewport-change'; payload: ViewportDiagnosticSnapshot }
  | { name: 'map-hover'; payload: MapHoverPayload | undefined }
  | { name: 'teleport-copied'; payload: string }
  | { name: 'render-diagnostics'; payload: MapRenderDiagnostics }
  | { name: 'compare-difference-stats'; payload: CompareDifferenceStats | undefined }
  | { name: 'structure-overlay'; payload: StructureOverlayView };

export interface CanvasMapNativePorts {
  upload: PreviewStackUploader;
  sampleTile(job: TileJob): Promise<TimedTileResult>;
  /** The run of the layer in the lane of `revision`: runs belong to the page that numbers them. */
  setCurrentRenderRun(layer: string, runId: number, revision: string): Promise<void>;
  /** Installs a stack document as it is (the comparison's baseline stack); answers its level. */
  installStack?(revision: string, payload: NativeSourceProfilePreviewStackPayload): Promise<{ level: PreviewStackLevel }>;
}

export type Raster = RasterTarget['canvas'];

/** Painted rasters kept beside the stored samples. */
export interface MapRasterStore {
  get(key: string): Promise<StoredTileRaster | undefined>;
  keep(key: string, raster: Raster): void;
}
