/**
 * The map PNG export as the Export workspace and the quick strip's PNG button run it: one export at
 * a time, its progress and Cancel on the quick strip's line, the image saved through the desktop
 * program or downloaded by the web view. Framework-free: the export and the saves are ports.
 */
import { MapPngExportCancelled, type MapPngExportControl, type MapPngExportProgress, type MapPngExportResult, type PngExportScale } from '../../map/mapPngExport';
import { errorText } from '../../shared/errorText';

export interface MapPngExportPorts {
  /** The map's PNG export; none until the map view is ready. */
  mapExport(): ((scale: PngExportScale, control: MapPngExportControl) => Promise<MapPngExportResult>) | undefined;
  hasNativeSave(): boolean;
  /** The desktop save; `base64` is the image's base64 text where the export made it. */
  saveNative(fileName: string, blob: Blob, scale: PngExportScale, base64?: Blob): Promise<{ path: string }>;
  downloadBlob(fileName: string, blob: Blob): void;
}

/** The map PNG export's own line, which the quick strip shows in its notice. */
export interface PngExportLine {
  message: string;
  /** How far the running step is, in percent; none while nothing measurable runs. */
  percent: number | null;
  /** True while Cancel can still stop the export before anything is written. */
  cancellable: boolean;
}

/** The export hub's status the PNG export writes: the shared line, its busy flag and its own line. */
export interface MapPngExportState {
  message: string;
  busy: boolean;
  png: PngExportLine;
}

/** The line while no export has anything to say. */
export function emptyPngLine(): PngExportLine {
  return { message: '', percent: null, cancellable: false };
}

export const PNG_RENDERING = 'Rendering the visible map PNG...';

function sizeText(result: Pick<MapPngExportResult, 'scale' | 'width' | 'height' | 'quality'>): string {
  return `Resolution x${result.scale}, ${result.width} x ${result.height}, ${result.quality} LOD`;
}

/** The PNG export's progress in words and whole percent. */
export function pngProgressLine(progress: MapPngExportProgress): { message: string; percent: number } {
  const percent = Math.min(100, Math.max(0, Math.floor((100 * progress.done) / Math.max(1, progress.total))));
  return { message: `Rendering the visible map PNG: ${percent}%`, percent };
}

export function createMapPngExportAction(ports: MapPngExportPorts, state: MapPngExportState) {
  /** The running PNG export's cancel; none while none runs. */
  let cancelPng: AbortController | undefined;

  /** The PNG export's status on both lines: the Export workspace's and the quick strip's. */
  function pngStatus(message: string, percent: number | null = null, cancellable = false) {
    state.message = message;
    state.png = { message, percent, cancellable };
  }

  /**
   * "Save Map PNG" and the quick strip's PNG button; a click while an export runs does nothing.
   * Until the image is handed to the save, Cancel stops it and nothing is written.
   */
  async function saveMapPng(scale: PngExportScale): Promise<void> {
    if (state.busy) return;
    const exportMap = ports.mapExport();
    if (!exportMap) {
      pngStatus('Map PNG export is unavailable until the map view is ready.');
      return;
    }
    state.busy = true;
    const cancel = new AbortController();
    cancelPng = cancel;
    pngStatus(PNG_RENDERING, 0, true);
    try {
      const result = await exportMap(scale, {
        signal: cancel.signal,
        onProgress: (progress) => {
          const line = pngProgressLine(progress);
          pngStatus(line.message, line.percent, true);
        },
      });
      cancelPng = undefined;
      if (ports.hasNativeSave()) {
        pngStatus(`Saving Resolution x${result.scale} (${result.width} x ${result.height}) PNG to Downloads...`);
        const saved = await ports.saveNative(result.fileName, result.blob, result.scale, result.base64);
        pngStatus(`PNG saved to ${saved.path} (${sizeText(result)}).`);
      } else {
        ports.downloadBlob(result.fileName, result.blob);
        pngStatus(`PNG download started as ${result.fileName} (${sizeText(result)}).`);
      }
    } catch (error) {
      pngStatus(error instanceof MapPngExportCancelled ? error.message : errorText(error));
    } finally {
      cancelPng = undefined;
      state.busy = false;
    }
  }

  /** Cancel of the running PNG export; nothing once its image is being saved. */
  function cancelMapPng(): void {
    cancelPng?.abort();
  }

  /** Closes the quick strip's PNG notice once the export has ended. */
  function dismissPngLine(): void {
    if (!state.busy) state.png = emptyPngLine();
  }

  return { saveMapPng, cancelMapPng, dismissPngLine };
}
