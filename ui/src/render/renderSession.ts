/**
 * Render-session types shared by every map module: the render session, tile jobs and tile
 * results, and the rules for session ids and vanilla stack fingerprints. A session's revisions
 * are those of the lane named by its id (revision.ts).
 */
import { DEFAULT_MINECRAFT_VERSION, minecraftVersionNumber } from './minecraftVersion';
import type { CaveViewMode, PreviewHeightLimit } from './previewStackPayload';

export type TileJobPriority = 'visible' | 'prefetch' | 'analytics';
export type SurfaceAccuracy = 'estimate' | 'local' | 'exact';

export interface RenderSession {
  id: string;
  minecraftVersion: string;
  seed: string;
  dimension: string;
  sourceStackFingerprint: string;
  createdAt: number;
}

export interface ViewportQuartBounds {
  minX: number;
  minZ: number;
  maxX: number;
  maxZ: number;
}

/** The request fields a tile carries through sampling, caching and painting. */
export interface TileSampleFields {
  surfaceAccuracy?: SurfaceAccuracy;
  computeTerrain?: boolean;
  caveView?: CaveViewMode;
  yLevel?: number;
  previewHeightLimit?: PreviewHeightLimit;
}

export interface TileJob extends TileSampleFields {
  sessionId: string;
  revision: string;
  tileKey: string;
  boundsQuart: ViewportQuartBounds;
  tileSize: number;
  priority: TileJobPriority;
  renderLayer?: string;
  renderRunId?: number;
  sampleKey?: string;
}

export interface TileSamples {
  stepQuart: number;
  palette: string[];
  /** (tileSize + 3)² entries, x-major, one halo cell before and two after on each axis. */
  biomes: Uint16Array;
  surface: Float64Array;
  terrain: Float64Array;
}

export interface TileResult extends TileSampleFields, TileSamples {
  sessionId: string;
  revision: string;
  tileKey: string;
  tileSize?: number;
  sampleKey?: string;
}

export interface NativeDecodedTile extends TileSamples {
  tileSize: number;
}

export const DEFAULT_DIMENSION = 'minecraft:overworld';

export function vanillaSourceStackFingerprint(dimension?: string, minecraftVersion?: string): string {
  return `vanilla:${minecraftVersionNumber(minecraftVersion || DEFAULT_MINECRAFT_VERSION)}:${dimension || DEFAULT_DIMENSION}`;
}

export function createInitialRenderSession(now: number = Date.now()): RenderSession {
  return {
    id: `vrl-${Math.trunc(now).toString(36)}`,
    minecraftVersion: DEFAULT_MINECRAFT_VERSION,
    seed: '0',
    dimension: DEFAULT_DIMENSION,
    sourceStackFingerprint: vanillaSourceStackFingerprint(),
    createdAt: now,
  };
}

export function shouldAcceptTileResult(
  session: Pick<RenderSession, 'id'>,
  currentRevision: string,
  result: Pick<TileResult, 'sessionId' | 'revision'>,
): boolean {
  return result.sessionId === session.id && result.revision === currentRevision;
}

export interface NativeTileTiming {
  invokeMs: number;
  decodeMs: number;
}

export interface TimedTileResult {
  tile: TileResult;
  timing: NativeTileTiming;
}
