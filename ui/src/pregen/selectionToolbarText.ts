/**
 * What the area toolbar shows: where it floats, whether the area is large, and the summary lines
 * of its live region.
 */
import { type ChunkSelection, formatChunkCount, formatSelectionSummary, isSelectionLarge } from './chunkSelection';

/** Windows up to this width keep the toolbar at the bottom, clear of the map's top controls. */
export const TOOLBAR_BOTTOM_MAX_WIDTH = 1366;

export function toolbarPlacement(windowWidth: number): 'top' | 'bottom' {
  return windowWidth <= TOOLBAR_BOTTOM_MAX_WIDTH ? 'bottom' : 'top';
}

export interface ToolbarSummary {
  count: string;
  line: string;
  hint: string;
  large: boolean;
}

const NAVIGATION_HINT = ' · Space or middle-drag to pan · wheel to zoom';

export function toolbarSummary(selection: ChunkSelection | null): ToolbarSummary {
  if (selection === null) {
    return {
      count: `${formatChunkCount(0)} chunks`,
      line: 'Draw an area · Left-drag to select chunks',
      hint: `Drag to draw${NAVIGATION_HINT}`,
      large: false,
    };
  }
  const summary = formatSelectionSummary(selection);
  return {
    count: `${formatChunkCount(summary.count)} chunks`,
    line: `${summary.title} · ${summary.blocks}`,
    hint: `Drag inside to move · handles resize · drag outside to redraw${NAVIGATION_HINT}`,
    large: isSelectionLarge(selection),
  };
}
