/**
 * The page's side of the preview commands: this client, made of the modules beside it, is the
 * only one that invokes set_preview_stack, set_current_viewport_render_run, sample_preview_tile,
 * scan_region_metrics and load_source_profile_preview_stack.
 *
 * It joins the profile stack loader (profileStackLoader.ts), the stack installer and uploads
 * (previewStackInstaller.ts, previewStackUploads.ts) and the tile sampler (nativeTileSampler.ts),
 * and recognises the sampler's stale refusals by their kind. Commands go through the bridge's
 * invoke function, loaded on first use; a failure arrives as the rejection of the promise with a
 * NativeCommandError: the command's message text and the failure's kind.
 */
import { getNativeBridge, nativeFailureKind } from './nativeBridge';
import type { NativeCommandArgs, NativeCommandTransport } from './nativeCommands.generated';
import { createLazyNativeCall } from './nativeCall';
import { createNativeTileSampler } from './nativeTileSampler';
import { createPreviewStackInstaller } from './previewStackInstaller';
import { createPreviewStackUploads } from './previewStackUploads';
import { createProfileStackLoader } from './profileStackLoader';
import type { RegionMetricsResponse } from '../render/regionMetrics.generated';

/** The bridge's invoke, untyped; the client gives each command its arguments and reply types. */
export type NativeInvoke = NativeCommandTransport;

/** What a region scan asks: the command's own arguments. */
export type RegionMetricsRequest = NativeCommandArgs['scan_region_metrics'];

export type { RegionMetricsResponse } from '../render/regionMetrics.generated';

/** The sampler refused a tile of a render run that is no longer its layer's latest. */
export function isStaleRenderRunError(error: unknown): boolean {
  return nativeFailureKind(error) === 'stale-render-run';
}

/** The sampler refused a revision that is no longer the latest of its lane. */
export function isStalePreviewRevisionError(error: unknown): boolean {
  return nativeFailureKind(error) === 'stale-preview-revision';
}

/** A refusal of superseded work, which the map counts as dropped, not failed. */
export function isStaleSamplerRefusal(error: unknown): boolean {
  return isStaleRenderRunError(error) || isStalePreviewRevisionError(error);
}

function nowMs(): number {
  return typeof performance !== 'undefined' && typeof performance.now === 'function' ? performance.now() : Date.now();
}

export interface NativeRenderClientOptions {
  /** Resolves the bridge's invoke function on first use. */
  loadInvoke: () => Promise<NativeInvoke>;
  clock?: () => number;
}

export function createNativeRenderClient(options: NativeRenderClientOptions) {
  const call = createLazyNativeCall(options.loadInvoke);
  const { loadSourceProfilePreviewStack } = createProfileStackLoader(call);
  const { installStack } = createPreviewStackInstaller(call);
  const uploads = createPreviewStackUploads(installStack, loadSourceProfilePreviewStack);
  const sampler = createNativeTileSampler(call, options.clock ?? nowMs);

  /** The run belongs to the lane of `revision` (this page's session), so other pages keep their own runs. */
  async function setCurrentViewportRenderRun(renderLayer: string, renderRunId: number, revision?: string): Promise<void> {
    await call('set_current_viewport_render_run', { renderLayer, renderRunId, revision: revision ?? null });
  }

  async function scanRegionMetrics(request: RegionMetricsRequest): Promise<RegionMetricsResponse> {
    return call('scan_region_metrics', {
      revision: request.revision,
      minBlockX: request.minBlockX,
      minBlockZ: request.minBlockZ,
      maxBlockX: request.maxBlockX,
      maxBlockZ: request.maxBlockZ,
      gridSize: request.gridSize,
      topN: request.topN,
      seaLevel: request.seaLevel,
      levelMinY: request.levelMinY ?? null,
      levelMaxY: request.levelMaxY ?? null,
    });
  }

  return {
    loadSourceProfilePreviewStack,
    ...uploads,
    ...sampler,
    setCurrentViewportRenderRun,
    scanRegionMetrics,
  };
}

export type NativeRenderClient = ReturnType<typeof createNativeRenderClient>;

/** The page's client over the desktop program's command bridge. */
export const nativeRenderClient: NativeRenderClient = createNativeRenderClient({
  loadInvoke: async () => (command, args) => getNativeBridge().invoke(command, args),
});

export const {
  loadSourceProfilePreviewStack,
  uploadPreviewStack,
  uploadVanillaPreviewStack,
  uploadPreviewStackPayload,
  sampleNativeTile,
  sampleNativeTileWithTiming,
  setCurrentViewportRenderRun,
  scanRegionMetrics,
} = nativeRenderClient;
