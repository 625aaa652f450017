/**
 * Records a map render run reports: the progress record emitted with every state change, the
 * completion test, the coarse-pass rule, the record's percent and label as the shell shows them,
 * the diagnostics record with its display rules, and the short items of the render performance
 * readout.
 */
import type { CaveViewMode } from '../render/previewStackPayload';
import type { SurfaceAccuracy } from '../render/renderSession';
import { mapHeightRange, type PreviewStackLevel } from '../render/stackLevel';

export type MapRenderProgressPhase = 'idle' | 'uploading' | 'rendering' | 'complete' | 'partial' | 'error';

export interface MapRenderProgressCounts {
  visibleTiles: number;
  queuedTiles: number;
  targetTiles: number;
  completedTiles: number;
  failedTiles: number;
  droppedStaleTiles: number;
  fallbackTiles: number;
}

export interface MapRenderProgress extends MapRenderProgressCounts {
  revision: string;
  generation: number;
  phase: MapRenderProgressPhase;
  quality: string;
  targetCoverage: number;
}

export interface BaselineProgress {
  visibleTiles: number;
  targetTiles: number;
  fallbackTiles: number;
  queuedTiles: number;
  failedTiles: number;
  droppedStaleTiles: number;
  complete: boolean;
}

export const NO_BASELINE_PROGRESS: Readonly<BaselineProgress> = Object.freeze({
  visibleTiles: 0,
  targetTiles: 0,
  fallbackTiles: 0,
  queuedTiles: 0,
  failedTiles: 0,
  droppedStaleTiles: 0,
  complete: true,
});

const count = (v: number | undefined) => (v !== undefined && Number.isFinite(v) ? Math.max(0, Math.round(v)) : 0);

export interface MapRenderProgressInput extends Partial<MapRenderProgressCounts> {
  revision: string;
  generation: number;
  phase: MapRenderProgressPhase;
  quality: string;
  /** Added while compare is active, so progress and completion cover both layers. */
  baseline?: BaselineProgress;
}

export function createMapRenderProgress(input: MapRenderProgressInput): MapRenderProgress {
  const b = input.baseline ?? NO_BASELINE_PROGRESS;
  const target = count(input.targetTiles);
  const visibleTiles = count(input.visibleTiles) + count(b.visibleTiles);
  const targetTiles = target + count(b.targetTiles);
  return {
    revision: input.revision,
    generation: input.generation,
    phase: input.phase,
    quality: input.quality,
    visibleTiles,
    queuedTiles: count(input.queuedTiles) + count(b.queuedTiles),
    targetTiles,
    completedTiles: count(input.completedTiles ?? target) + count(b.targetTiles),
    failedTiles: count(input.failedTiles) + count(b.failedTiles),
    droppedStaleTiles: count(input.droppedStaleTiles) + count(b.droppedStaleTiles),
    fallbackTiles: count(input.fallbackTiles) + count(b.fallbackTiles),
    targetCoverage: visibleTiles > 0 ? Math.min(1, targetTiles / visibleTiles) : input.phase === 'complete' ? 1 : 0,
  };
}

// ---- percent and label -----------------------------------------------------------------------

/** The idle record of a revision before the map has reported anything. */
export function idleMapRenderProgress(revision: string, generation: number, quality = 'auto'): MapRenderProgress {
  return createMapRenderProgress({ revision, generation, phase: 'idle', quality });
}

export function clampPercent(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.min(100, Math.max(0, Math.round(value)));
}

export function mapRenderProgressPercent(progress: MapRenderProgress): number {
  if (progress.phase === 'complete') return 100;
  if (progress.phase === 'idle') return 0;
  if (progress.phase === 'uploading' && progress.visibleTiles === 0) return 5;
  return clampPercent(progress.targetCoverage * 100);
}

export function formatMapRenderProgressLabel(progress: MapRenderProgress): string {
  const percent = mapRenderProgressPercent(progress);
  switch (progress.phase) {
    case 'idle':
      return 'Map idle';
    case 'uploading':
      return 'Preparing map render';
    case 'error':
      return 'Map render failed';
    case 'complete':
      return `Map ready (${progress.quality}, ${progress.completedTiles}/${progress.targetTiles} tiles)`;
    case 'partial':
      return `Waiting for target tiles (${percent}% target, ${progress.targetTiles}/${progress.visibleTiles})`;
    case 'rendering':
      return `Rendering ${progress.quality} (${percent}% target, ${progress.targetTiles}/${progress.visibleTiles})`;
  }
  return progress.phase satisfies never;
}

export function shouldTreatVisibleRenderComplete(progress: MapRenderProgress): boolean {
  return (
    progress.phase === 'complete' &&
    progress.targetCoverage >= 0.999 &&
    progress.queuedTiles === 0 &&
    progress.failedTiles === 0 &&
    progress.droppedStaleTiles === 0
  );
}

export interface RunCompletionInput {
  targetCoverage: number;
  remainingMissing: number;
  failed: number;
  dropped: number;
  compareActive: boolean;
  baselineComplete: boolean;
}

/** The final phase of a run that reached its end. */
export function finalRunPhase(input: RunCompletionInput): 'complete' | 'partial' {
  const complete =
    input.targetCoverage >= 0.999 &&
    input.remainingMissing === 0 &&
    input.failed === 0 &&
    input.dropped === 0 &&
    (!input.compareActive || input.baselineComplete);
  return complete ? 'complete' : 'partial';
}

export const COARSE_PREVIEW_FACTOR = 4;

export function shouldRunCoarsePass(missingJobs: number, tileSize: number): boolean {
  return missingJobs > 2 && tileSize >= COARSE_PREVIEW_FACTOR * 24;
}

/** The quick grid over the same squares: a quarter of the cells per side at four times the step. */
export function coarsePassGrid(tileSize: number, stepQuart: number): {
  tileSize: number;
  stepQuart: number;
  surfaceAccuracy: SurfaceAccuracy;
  computeTerrain: false;
} {
  return {
    tileSize: Math.round(tileSize / COARSE_PREVIEW_FACTOR),
    stepQuart: COARSE_PREVIEW_FACTOR * stepQuart,
    surfaceAccuracy: 'estimate',
    computeTerrain: false,
  };
}

export type StackUploadStatus = 'pending' | 'uploaded' | 'cached' | 'joined';
export type StackSourceKindReadout = 'pending' | 'vanilla' | 'profile' | 'vanilla-fallback';

export interface MapRenderDiagnostics {
  renderRunId: number;
  quality: string;
  activeJobs: number;
  queuedJobs: number;
  completed: number;
  failed: number;
  droppedStale: number;
  visibleTiles: number;
  tileCacheEntries: number;
  tileCacheCapacity: number;
  tileCacheHits: number;
  persistentHits: number;
  persistentMisses: number;
  rasterCacheEntries: number;
  rasterHits: number;
  rasterMisses: number;
  nativeTileMsTotal: number;
  nativeInvokeMsTotal: number;
  decodeMsTotal: number;
  nativeTileSamples: number;
  paintMsTotal: number;
  paintCount: number;
  fullCanvasPaints: number;
  rasterizeMsTotal: number;
  rasterizedCells: number;
  drawImages: number;
  stackUploadMs: number;
  stackUploadStatus: StackUploadStatus;
  sourceKind: StackSourceKindReadout;
  sourceStackFingerprint: string;
  surfaceDensityFunctionId: string;
  terrainDensityFunctionId: string;
  /** Why the profile's stack could not be built and the vanilla stack stands in; empty otherwise. */
  stackFallbackReason: string;
  /** What the installed profile stack's build met. */
  stackWarnings: readonly string[];
  surfaceAccuracy: SurfaceAccuracy;
  computeTerrain: boolean;
  caveView: CaveViewMode;
  yLevel: number;
  previewHeightLimit: number;
  tileSampleSize: number;
  stepQuart: number;
  sampleStepBlocks: number;
  targetCoverage: number;
  fallbackTiles: number;
}

export function createInitialMapRenderDiagnostics(): MapRenderDiagnostics {
  return {
    renderRunId: 0,
    quality: 'pending',
    activeJobs: 0,
    queuedJobs: 0,
    completed: 0,
    failed: 0,
    droppedStale: 0,
    visibleTiles: 0,
    tileCacheEntries: 0,
    tileCacheCapacity: 0,
    tileCacheHits: 0,
    persistentHits: 0,
    persistentMisses: 0,
    rasterCacheEntries: 0,
    rasterHits: 0,
    rasterMisses: 0,
    nativeTileMsTotal: 0,
    nativeInvokeMsTotal: 0,
    decodeMsTotal: 0,
    nativeTileSamples: 0,
    paintMsTotal: 0,
    paintCount: 0,
    fullCanvasPaints: 0,
    rasterizeMsTotal: 0,
    rasterizedCells: 0,
    drawImages: 0,
    stackUploadMs: 0,
    stackUploadStatus: 'pending',
    sourceKind: 'pending',
    sourceStackFingerprint: '',
    surfaceDensityFunctionId: '',
    terrainDensityFunctionId: '',
    stackFallbackReason: '',
    stackWarnings: [],
    surfaceAccuracy: 'exact',
    computeTerrain: true,
    caveView: 'off',
    yLevel: 320,
    previewHeightLimit: 512,
    tileSampleSize: 0,
    stepQuart: 0,
    sampleStepBlocks: 0,
    targetCoverage: 0,
    fallbackTiles: 0,
  };
}

/** Average of a total over a sample count; none without samples or with a total that is not finite. */
export function averagePerSample(total: number, samples: number): number | undefined {
  return samples > 0 && Number.isFinite(total) ? total / samples : undefined;
}

/** Hit rate in whole percent; none when nothing was looked up. */
export function hitRatePercent(hits: number, misses: number): number | undefined {
  const all = hits + misses;
  return all > 0 ? Math.round((100 * hits) / all) : undefined;
}

/** Namespace and the last two path segments, cut to its last 31 characters behind "..." when too long. */
export function shortenDensityFunctionId(id: string): string {
  if (id === '') return '--';
  if (id === '<none>') return id;
  const colon = id.indexOf(':');
  const namespace = colon < 0 ? '' : id.slice(0, colon);
  const path = colon < 0 ? id : id.slice(colon + 1);
  const short = `${namespace}:${path.split('/').slice(-2).join('/')}`;
  return short.length > 34 ? `...${short.slice(-31)}` : short;
}

/** The highest block under a height limit: 2031 for the 2032 limit, else the limit minus one. */
export function readoutHeight(previewHeightLimit: number): number {
  return previewHeightLimit === 2032 ? 2031 : previewHeightLimit - 1;
}

export interface ReadoutItem {
  text: string;
  title?: string;
}

export interface RenderReadoutInput {
  diagnostics: MapRenderDiagnostics;
  /** The heights of the map's stack: a Nether is searched from 127 down, whatever the height limit. */
  stackLevel: Pick<PreviewStackLevel, 'minY' | 'maxY'>;
  rasterWidth: number;
  lastPaintRasterHits: number;
  lastPaintRasterMisses: number;
}

const oneDecimal = (v: number) => (Math.round(v * 10) / 10).toFixed(1);

export function renderPerformanceReadoutItems(input: RenderReadoutInput): ReadoutItem[] {
  const d = input.diagnostics;
  // The first height above the stack's highest block, as the height limit is for the overworld.
  const top = mapHeightRange(input.stackLevel, d.previewHeightLimit).maxY;
  const items: ReadoutItem[] = [
    { text: d.quality },
    { text: `${d.completed}/${d.queuedJobs}` },
    { text: `vis ${d.visibleTiles}` },
    { text: `q ${d.activeJobs}` },
    { text: `tile ${d.tileSampleSize}` },
    { text: `step ${d.stepQuart.toFixed(2)}` },
    { text: `surfq ${d.surfaceAccuracy}` },
    { text: `cave ${d.caveView}` },
    { text: `Y ${Math.min(d.yLevel, top)}` },
    { text: `height ${top - 1}` },
    { text: `terr ${d.computeTerrain ? 'on' : 'off'}` },
    { text: `run ${d.renderRunId}` },
    { text: `${d.sampleStepBlocks}b` },
    { text: `${input.rasterWidth}px` },
    { text: `coverage ${Math.round(d.targetCoverage * 100)}% target / ${d.fallbackTiles} fallback` },
  ];
  const optional = (show: boolean, text: string) => show && items.push({ text });
  optional(d.tileCacheHits !== 0, `hit ${d.tileCacheHits}`);
  optional(d.persistentHits !== 0 || d.persistentMisses !== 0, `disk ${d.persistentHits}/${d.persistentMisses}`);
  for (const [label, total, samples] of [
    ['native', d.nativeTileMsTotal, d.nativeTileSamples],
    ['invoke', d.nativeInvokeMsTotal, d.nativeTileSamples],
    ['decode', d.decodeMsTotal, d.nativeTileSamples],
    ['paint', d.paintMsTotal, d.paintCount],
  ] as const) {
    const average = averagePerSample(total, samples);
    optional(average !== undefined && average !== 0, `${label} ${oneDecimal(average ?? 0)}ms`);
  }
  items.push({ text: `rast now ${input.lastPaintRasterHits}/${input.lastPaintRasterMisses}` });
  optional(d.paintCount !== 0, `paints ${d.paintCount}`);
  optional(d.drawImages !== 0, `img ${d.drawImages}`);
  optional(d.fullCanvasPaints !== 0, `full ${d.fullCanvasPaints}`);
  items.push({ text: d.sourceKind, title: d.sourceStackFingerprint });
  items.push({ text: `surf ${shortenDensityFunctionId(d.surfaceDensityFunctionId)}`, title: d.surfaceDensityFunctionId });
  items.push({ text: `terr ${shortenDensityFunctionId(d.terrainDensityFunctionId)}`, title: d.terrainDensityFunctionId });
  items.push({ text: `${d.stackUploadStatus} ${Math.round(d.stackUploadMs)}ms` });
  optional(d.droppedStale !== 0, `drop ${d.droppedStale}`);
  return items;
}
