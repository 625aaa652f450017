/**
 * The Surface Lab's logic without a component: its sliders and debug modes, the style exchange
 * with the map, and the live spawn sample.
 *
 * The live sample installs its stack under a lane of its own ("{map lane}-surface-lab"), built
 * from the map's own stack input (tuning override and height limit): installed under the map's
 * revision, a stack of another height limit would replace the map's and the map would then
 * sample, and store, tiles of the wrong stack.
 */
import type { PreviewStackUploadInput } from './previewStackUpload';
import type { TileJob, TileResult } from './renderSession';
import { revisionInLane, revisionLane } from './revision';
import type { SurfaceDebugMode } from './surfaceRenderer';
import type { SurfaceRenderStyle } from './surfaceStyles';
import { errorText } from '../shared/errorText';

export const SURFACE_DEBUG_MODES: readonly SurfaceDebugMode[] = [
  'final', 'height', 'shade', 'normalX', 'normalZ', 'slope', 'curvature', 'water', 'biome',
];

type NumericStyleField = {
  [K in keyof SurfaceRenderStyle]: SurfaceRenderStyle[K] extends number ? K : never;
}[keyof SurfaceRenderStyle];

export interface SurfaceLabSlider {
  label: string;
  field: NumericStyleField;
  min: number;
  max: number;
  step: number;
}

export const SURFACE_LAB_SLIDERS: readonly SurfaceLabSlider[] = [
  { label: 'Vertical', field: 'verticalExaggeration', min: 0.4, max: 3, step: 0.05 },
  { label: 'Ambient', field: 'ambient', min: 0.4, max: 1, step: 0.01 },
  { label: 'Light', field: 'diffuseStrength', min: 0, max: 0.8, step: 0.01 },
  { label: 'Slope', field: 'slopeDarkenStrength', min: 0, max: 0.5, step: 0.01 },
  { label: 'Valley', field: 'curvatureStrength', min: 0, max: 0.3, step: 0.01 },
  { label: 'Contour', field: 'contourStrength', min: 0, max: 0.16, step: 0.005 },
];

export const LIVE_PANEL = { id: 'live-spawn', label: 'Live spawn sample' } as const;

export function sameSurfaceStyle(a: SurfaceRenderStyle, b: SurfaceRenderStyle): boolean {
  return (Object.keys(a) as Array<keyof SurfaceRenderStyle>).every((key) => a[key] === b[key]) &&
    Object.keys(b).length === Object.keys(a).length;
}

/** The map's style changed: the working copy follows, unless it already equals it. */
export function followMapStyle(working: SurfaceRenderStyle, map: SurfaceRenderStyle): SurfaceRenderStyle | undefined {
  return sameSurfaceStyle(working, map) ? undefined : { ...map };
}

/** The working copy changed: the map gets a copy, unless it already equals it (no echo). */
export function styleForMap(working: SurfaceRenderStyle, map: SurfaceRenderStyle): SurfaceRenderStyle | undefined {
  return sameSurfaceStyle(working, map) ? undefined : { ...working };
}

/** "vrl-abc:7" gives "vrl-abc-surface-lab:7": the same generation in a lane of its own. */
export function surfaceLabRevision(mapRevision: string): string {
  return revisionInLane(mapRevision, `${revisionLane(mapRevision)}-surface-lab`);
}

export function spawnTileJob(session: { id: string }, revision: string): TileJob {
  return {
    sessionId: session.id,
    revision,
    tileKey: 'calibration:spawn',
    boundsQuart: { minX: -192, minZ: -192, maxX: 192, maxZ: 192 },
    tileSize: 96,
    priority: 'analytics',
  };
}

export type LiveSampleStatus = 'waiting' | 'loading' | 'ready' | 'error';

export interface LiveSampleState {
  status: LiveSampleStatus;
  tile?: TileResult;
  error: string;
}

export interface LiveSamplePorts {
  uploadPreviewStack: (revision: string, input: PreviewStackUploadInput) => Promise<unknown>;
  sampleNativeTile: (job: TileJob) => Promise<TileResult>;
}

export interface LiveSampleInput extends PreviewStackUploadInput {
  nativeReady: boolean;
  /** The map's revision. */
  revision: string;
}

/**
 * One live sample. `update` gets the intermediate and final states; a result for a revision that
 * is no longer current is dropped (`isCurrent` false).
 */
export async function runLiveSample(
  ports: LiveSamplePorts,
  input: LiveSampleInput,
  isCurrent: (mapRevision: string) => boolean,
  update: (state: LiveSampleState) => void,
): Promise<void> {
  if (!input.nativeReady) {
    update({ status: 'waiting', error: '' });
    return;
  }
  const mapRevision = input.revision;
  const revision = surfaceLabRevision(mapRevision);
  update({ status: 'loading', error: '' });
  try {
    await ports.uploadPreviewStack(revision, {
      session: input.session,
      sourceProfile: input.sourceProfile,
      mdfMode: input.mdfMode,
      previewHeightLimit: input.previewHeightLimit,
      previewStackOverride: input.previewStackOverride,
    });
    const tile = await ports.sampleNativeTile(spawnTileJob(input.session, revision));
    if (!isCurrent(mapRevision)) return;
    update({ status: 'ready', tile, error: '' });
  } catch (error) {
    if (!isCurrent(mapRevision)) return;
    update({ status: 'error', error: errorText(error) });
  }
}
