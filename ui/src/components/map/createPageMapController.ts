/**
 * The map's controller as the page makes it: its inputs read from the component's props at the
 * moment it asks (raw objects, never reactive proxies), the native render client behind its ports,
 * and the page's tile store.
 */
import { toRaw, type Ref } from 'vue';
import { nativeRenderClient } from '../../bridge/nativeRenderClient';
import type { CompareVisualOverlay } from '../../map/compareOverlay';
import type { CanvasMapEvent, CanvasMapSurface } from '../../map/mapCanvasPorts';
import type { StructurePinInputs } from '../../map/structureOverlayPainter';
import type { NativeSourceProfilePreviewStackPayload } from '../../render/previewStackPayload';
import type { UploadSourceProfileState } from '../../render/previewStackUpload';
import type { RenderSession } from '../../render/renderSession';
import { CanvasMapController } from './canvasMapController';
import type { useCanvasMapRenderInputs } from './useCanvasMapRenderInputs';
import type { usePageTileStore } from './usePageTileStore';

export interface PageMapControllerProps {
  session: RenderSession;
  sourceProfile: UploadSourceProfileState;
  revision: string;
  nativeReady: boolean;
  yLevel: number;
  previewStackOverride?: NativeSourceProfilePreviewStackPayload | null;
  compareOverlay?: CompareVisualOverlay;
  baselineStack?: NativeSourceProfilePreviewStackPayload | null;
  structures?: StructurePinInputs;
}

export interface PageMapControllerParts {
  renderInputs: Pick<ReturnType<typeof useCanvasMapRenderInputs>, 'settings' | 'features' | 'style' | 'colors'>;
  wipeSplit: Ref<number>;
  surface: CanvasMapSurface;
  tileStore: Pick<ReturnType<typeof usePageTileStore>, 'persistentCache' | 'writeQueue' | 'rasterStore'>;
  emit(event: CanvasMapEvent): void;
  onMainPaint(): void;
}

export function createPageMapController(props: PageMapControllerProps, parts: PageMapControllerParts): CanvasMapController {
  const { settings, features, style, colors } = parts.renderInputs;
  return new CanvasMapController({
    inputs: () => ({
      session: toRaw(props.session),
      sourceProfile: toRaw(props.sourceProfile),
      revision: props.revision,
      nativeReady: props.nativeReady,
      renderSettings: settings.value,
      previewStackOverride: toRaw(props.previewStackOverride),
      features: features.value,
      surfaceStyle: style.value,
      colorLookup: colors.value.lookup,
      colorRevision: colors.value.revision,
      yLevel: props.yLevel,
      compare: props.compareOverlay ? toRaw(props.compareOverlay) : undefined,
      baselineStack: toRaw(props.baselineStack),
      wipeSplit: parts.wipeSplit.value,
      structures: props.structures ? toRaw(props.structures) : undefined,
    }),
    surface: parts.surface,
    native: {
      upload: (revision, input) => nativeRenderClient.uploadPreviewStack(revision, input),
      sampleTile: (job) => nativeRenderClient.sampleNativeTileWithTiming(job),
      setCurrentRenderRun: (layer, runId, revision) => nativeRenderClient.setCurrentViewportRenderRun(layer, runId, revision),
      installStack: (revision, payload) => nativeRenderClient.uploadPreviewStackPayload(revision, payload),
    },
    persistentCache: parts.tileStore.persistentCache,
    writeQueue: parts.tileStore.writeQueue,
    onMainPaint: parts.onMainPaint,
    rasterStore: parts.tileStore.rasterStore,
    emit: parts.emit,
    writeClipboard: (text) => navigator.clipboard.writeText(text),
    warn: (message, error) => console.warn(message, error),
  });
}
