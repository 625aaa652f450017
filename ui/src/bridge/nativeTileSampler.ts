/** Samples one preview tile in the program and decodes its binary reply, timing the call and the decoding. */
import type { NativeCall } from './nativeCall';
import { decodeNativeTileResponse } from '../render/nativeTileDecoder';
import type { TileJob, TileResult, TimedTileResult } from '../render/renderSession';

function definedFields<T extends object, K extends keyof T>(source: T, keys: readonly K[]): Partial<Pick<T, K>> {
  const out: Partial<Pick<T, K>> = {};
  for (const key of keys) if (source[key] !== undefined) out[key] = source[key];
  return out;
}

export function createNativeTileSampler(call: NativeCall, clock: () => number) {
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

  return { sampleNativeTileWithTiming, sampleNativeTile };
}
