/**
 * The page's side of the preview commands: the only module that invokes set_preview_stack,
 * set_current_viewport_render_run, sample_preview_tile, scan_region_metrics and
 * load_source_profile_preview_stack.
 *
 * It uploads the current profile's stack (falling back to the vanilla stack when the profile's
 * stack cannot be built), joins identical profile-stack requests that are in flight, decodes the
 * binary tile reply and recognises the sampler's stale refusals by their kind. Commands go through
 * the bridge's invoke function, loaded on first use; a failure arrives as the rejection of the
 * promise with a NativeCommandError: the command's message text and the failure's kind.
 */
import { getNativeBridge, nativeFailureKind } from './nativeBridge';
import {
  invokeNativeCommand,
  type NativeCommandArgs,
  type NativeCommandName,
  type NativeCommandReplies,
  type NativeCommandTransport,
} from './nativeCommands.generated';
import { decodeNativeTileResponse } from '../render/nativeTileDecoder';
import {
  applyPreviewMapTarget,
  canonicalWorldSeed,
  createVanillaPreviewStackPayload,
  isProfilePreviewStackPayload,
  type NativeSourceProfilePreviewStackPayload,
  type PreviewStackPayload,
  type VanillaPreviewStackInput,
} from '../render/previewStackPayload';
import type { PreviewStackSourceKind, PreviewStackUploadDiagnostics, PreviewStackUploadInput } from '../render/previewStackUpload';
import type { RegionMetricsResponse } from '../render/regionMetrics.generated';
import type { TileJob, TileResult, TimedTileResult } from '../render/renderSession';
import { expectedStackLevel, type PreviewStackLevel, readPreviewStackLevel } from '../render/stackLevel';
import { changesBetween, derivationFromRoot, memberDelta, type StackDerivation } from './stackDerivation';
import { errorText } from '../shared/errorText';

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

/** Compact JSON text of a stack in its own key order. */
export function serializePreviewStackPayload(payload: PreviewStackPayload): string {
  return JSON.stringify(payload);
}

function diagnosticsOf(payload: PreviewStackPayload, sourceKind: PreviewStackSourceKind, level: PreviewStackLevel): PreviewStackUploadDiagnostics {
  const fields = payload as Partial<NativeSourceProfilePreviewStackPayload>;
  return {
    level,
    sourceKind,
    sourceStackFingerprint: payload.sourceStackFingerprint,
    surfaceDensityFunctionId: 'surfaceDensityFunctionId' in payload ? String(fields.surfaceDensityFunctionId) : '<none>',
    terrainDensityFunctionId:
      'terrainDensityFunctionId' in payload ? String(fields.terrainDensityFunctionId) : 'minecraft:vrl_next/default_terrain',
    stackWarnings: Array.isArray(fields.warnings) ? fields.warnings.filter((w): w is string => typeof w === 'string') : [],
  };
}

function sortedCodeUnits(values: readonly string[]): string[] {
  return [...values].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

function definedFields<T extends object, K extends keyof T>(source: T, keys: readonly K[]): Partial<Pick<T, K>> {
  const out: Partial<Pick<T, K>> = {};
  for (const key of keys) if (source[key] !== undefined) out[key] = source[key];
  return out;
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
  const clock = options.clock ?? nowMs;
  let invokePromise: Promise<NativeInvoke> | undefined;
  const pendingProfileStacks = new Map<string, Promise<NativeSourceProfilePreviewStackPayload>>();
  /** Per root stack, the last stack made from it that this client installed: what the next one's changes are laid over. */
  const lastInstalledFromRoot = new WeakMap<object, { revision: string; derivation: StackDerivation; payload: PreviewStackPayload }>();

  async function call<C extends NativeCommandName>(command: C, args: NativeCommandArgs[C]): Promise<NativeCommandReplies[C]> {
    invokePromise ??= options.loadInvoke();
    return invokeNativeCommand(await invokePromise, command, args);
  }

  function loadSourceProfilePreviewStack(input: PreviewStackUploadInput): Promise<NativeSourceProfilePreviewStackPayload> {
    const snapshot = input.sourceProfile.snapshot;
    const profilePath = (snapshot.sourcePath ?? '').trim();
    if (profilePath === '') return Promise.reject(new Error('source profile path must not be empty'));
    const args = {
      profilePath,
      selectedSourceKeys: sortedCodeUnits(snapshot.selectedPreviewSourceKeys),
      seed: canonicalWorldSeed(input.session.seed),
      dimension: input.session.dimension,
      minecraftVersion: input.session.minecraftVersion,
      mdfMode: input.mdfMode ?? snapshot.mdfMode === true,
    };
    const key = JSON.stringify(args);
    const pending = pendingProfileStacks.get(key);
    if (pending) return pending;
    const promise = call('load_source_profile_preview_stack', args);
    pendingProfileStacks.set(key, promise);
    const forget = () => {
      if (pendingProfileStacks.get(key) === promise) pendingProfileStacks.delete(key);
    };
    promise.then(forget, forget);
    return promise;
  }

  /**
   * Installs `payload` (`source` with the map target laid over it) and answers the installed stack's
   * level; the dimension's expected one where the answer is not a level. A stack made from a root
   * that this client installed a stack of before goes as the changes over that revision; when the
   * program refuses them (that revision evicted, say), as the whole document.
   */
  async function installStack(revision: string, payload: PreviewStackPayload, source: object = payload): Promise<PreviewStackLevel> {
    const derivation = derivationFromRoot(source);
    const previous = lastInstalledFromRoot.get(derivation.root);
    let reply: unknown;
    let installed = false;
    const delta = previous ? memberDelta(previous.payload as Record<string, unknown>, payload as Record<string, unknown>) : undefined;
    if (previous && delta) {
      const changes = changesBetween(previous.derivation, derivation);
      try {
        reply = await call('set_preview_stack', { revision, payloadJson: JSON.stringify(delta), baseRevision: previous.revision, changes });
        installed = true;
      } catch {
        // The whole document below; should it fail too, its answer is the one shown.
      }
    }
    if (!installed) reply = await call('set_preview_stack', { revision, payloadJson: serializePreviewStackPayload(payload), baseRevision: null });
    lastInstalledFromRoot.set(derivation.root, { revision, derivation, payload });
    return readPreviewStackLevel(reply) ?? { ...expectedStackLevel(payload.dimension) };
  }

  async function uploadPreviewStack(revision: string, input: PreviewStackUploadInput): Promise<PreviewStackUploadDiagnostics> {
    const { session, sourceProfile, previewHeightLimit } = input;
    const snapshot = sourceProfile.snapshot;
    const vanilla = () =>
      createVanillaPreviewStackPayload({
        seed: session.seed,
        minecraftVersion: session.minecraftVersion,
        dimension: session.dimension,
        mapViewMode: snapshot.mapViewMode,
        yLevel: snapshot.yLevel,
        previewHeightLimit,
      });
    let payload: PreviewStackPayload;
    let sourceKind: PreviewStackSourceKind;
    let fallbackReason: string | undefined;
    if (sourceProfile.status !== 'restored' || !snapshot.sourcePath) {
      payload = vanilla();
      sourceKind = 'vanilla';
    } else if (input.previewStackOverride) {
      payload = input.previewStackOverride;
      sourceKind = 'profile';
    } else {
      try {
        payload = await loadSourceProfilePreviewStack(input);
        sourceKind = 'profile';
      } catch (error) {
        // The map still shows something; the reason reaches the shell's error line.
        payload = vanilla();
        sourceKind = 'vanilla-fallback';
        fallbackReason = errorText(error);
      }
    }
    const source = payload;
    payload = applyPreviewMapTarget(payload, {
      mapViewMode: snapshot.mapViewMode,
      yLevel: snapshot.yLevel,
      previewHeightLimit,
    });
    const level = await installStack(revision, payload, source);
    const diagnostics = diagnosticsOf(payload, sourceKind, level);
    return fallbackReason === undefined ? diagnostics : { ...diagnostics, fallbackReason };
  }

  async function uploadVanillaPreviewStack(revision: string, input: VanillaPreviewStackInput): Promise<PreviewStackUploadDiagnostics> {
    const payload = createVanillaPreviewStackPayload(input);
    return diagnosticsOf(payload, 'vanilla', await installStack(revision, payload));
  }

  async function uploadPreviewStackPayload(revision: string, payload: PreviewStackPayload): Promise<PreviewStackUploadDiagnostics> {
    const level = await installStack(revision, payload);
    return diagnosticsOf(payload, isProfilePreviewStackPayload(payload) ? 'profile' : 'vanilla', level);
  }

  async function sampleNativeTileWithTiming(job: TileJob): Promise<TimedTileResult> {
    const start = clock();
    const reply = await call('sample_preview_tile', {
      revision: job.revision,
      minX: job.boundsQuart.minX,
      minZ: job.boundsQuart.minZ,
      maxX: job.boundsQuart.maxX,
      tileSize: job.tileSize,
      surfaceAccuracy: job.surfaceAccuracy ?? 'exact',
      computeTerrain: job.computeTerrain ?? true,
      renderLayer: job.renderLayer ?? null,
      renderRunId: job.renderRunId ?? null,
    });
    const replied = clock();
    if (!(reply instanceof ArrayBuffer) && !ArrayBuffer.isView(reply)) {
      throw new Error('sample_preview_tile did not answer with bytes');
    }
    const decoded = decodeNativeTileResponse(reply);
    const decodedAt = clock();
    const tile: TileResult = {
      sessionId: job.sessionId,
      revision: job.revision,
      tileKey: job.tileKey,
      // The job's optional fields as it had them: an absent field stays absent.
      ...definedFields(job, ['sampleKey', 'surfaceAccuracy', 'computeTerrain', 'caveView', 'yLevel', 'previewHeightLimit']),
      stepQuart: decoded.stepQuart,
      tileSize: decoded.tileSize,
      palette: decoded.palette,
      biomes: decoded.biomes,
      surface: decoded.surface,
      terrain: decoded.terrain,
    };
    return { tile, timing: { invokeMs: replied - start, decodeMs: decodedAt - replied } };
  }

  async function sampleNativeTile(job: TileJob): Promise<TileResult> {
    return (await sampleNativeTileWithTiming(job)).tile;
  }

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
    uploadPreviewStack,
    uploadVanillaPreviewStack,
    uploadPreviewStackPayload,
    sampleNativeTile,
    sampleNativeTileWithTiming,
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
