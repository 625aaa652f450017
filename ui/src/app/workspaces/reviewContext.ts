// What the Export, Structures & Rules and Path workspaces and the quick strip's PNG button share
// with the shell: the export hub (one status line, one PNG export at a time) and the map's last
// viewport record. The shell provides it once; the workspaces inject it.
import { type InjectionKey, inject, provide, reactive, type Ref, type ShallowRef } from 'vue';
import { hasNativeMapPngSave, saveMapPngNative } from '../../bridge/nativeMapPngClient';
import { downloadBlobInBrowser, downloadJson } from '../../shared/pageDownload';
import type { MapPngExportControl, MapPngExportResult, PngExportScale } from '../../map/mapPngExport';
import type { ViewportDiagnosticSnapshot } from '../../map/viewport';
import type { ShellStore } from '../shell/shellStore';
import { createExportHub, createExportHubState, type ExportHub } from './exportHub';
import { tuningExportPort } from '../shell/tuningController';

export interface ReviewContext {
  hub: ExportHub;
  mapViewport: ShallowRef<ViewportDiagnosticSnapshot | undefined>;
}

export const REVIEW_CONTEXT: InjectionKey<ReviewContext> = Symbol('vrl-review-context');

export function provideReviewContext(
  store: ShellStore,
  map: Ref<{ exportVisibleMapPng(scale: PngExportScale, control: MapPngExportControl): Promise<MapPngExportResult> } | null>,
  mapViewport: ShallowRef<ViewportDiagnosticSnapshot | undefined>,
): ReviewContext {
  const hub = createExportHub(
    {
      profileState: () => store.app.value.sourceProfile,
      mapExport: () => {
        const view = map.value;
        return view ? (scale, control) => view.exportVisibleMapPng(scale, control) : undefined;
      },
      hasNativeSave: () => hasNativeMapPngSave(),
      saveNative: (fileName, blob, scale, base64) => saveMapPngNative(fileName, blob, scale, { base64 }),
      downloadBlob: (fileName, blob) => downloadBlobInBrowser(fileName, blob),
      downloadJson: (fileName, value) => downloadJson(fileName, value),
      clipboard: () => (typeof navigator !== 'undefined' && navigator.clipboard ? navigator.clipboard : undefined),
      tuning: tuningExportPort(store.tuning),
      minecraftVersion: () => store.app.value.session.minecraftVersion,
      heightLimit: () => store.live.render.previewHeightLimit,
      now: () => Date.now(),
    },
    reactive(createExportHubState()),
  );
  const context = { hub, mapViewport };
  provide(REVIEW_CONTEXT, context);
  return context;
}

export function useReviewContext(): ReviewContext {
  const context = inject(REVIEW_CONTEXT);
  if (!context) throw new Error('review context is not provided');
  return context;
}
