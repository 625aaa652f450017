// The map's render progress record as the shell reads it: the map's own record, with the shell's percent and label.
import { createMapRenderProgress as createMapProgressRecord, type MapRenderProgress } from '../map/mapRenderProgress';

export type { MapRenderProgress };

/** The idle record of a revision before the map has reported anything. */
export function createMapRenderProgress(revision: string, generation: number, quality = 'auto'): MapRenderProgress {
  return createMapProgressRecord({ revision, generation, phase: 'idle', quality });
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
