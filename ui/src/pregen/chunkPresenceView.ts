/**
 * What the Chunks tab shows of an inspection: the counts over every row, the grid cells of the
 * first rows only (one element per chunk of a large area would stall the page), and the
 * protection override ids typed for a reset.
 */
import type { ChunkPresence } from '../bridge/nativePregenControllerClient';
import { formatChunkCount } from './chunkSelection';

export const CHUNK_GRID_LIMIT = 2_048;

export interface PregenChunkSummary {
  existing: number;
  partial: number;
  missing: number;
  rows: number;
}

export function summarizeChunkPresence(presence: readonly ChunkPresence[]): PregenChunkSummary {
  let existing = 0;
  let partial = 0;
  for (const row of presence) {
    if (row.terrain) existing += 1;
    else if (row.entities || row.poi) partial += 1;
  }
  const rows = presence.length;
  return { existing, partial, missing: Math.max(0, rows - existing - partial), rows };
}

export type ChunkCellState = 'existing' | 'partial' | 'missing';

export interface ChunkGridCell {
  key: string;
  state: ChunkCellState;
  title: string;
}

function cellState(row: ChunkPresence): ChunkCellState {
  if (row.terrain) return 'existing';
  return row.entities || row.poi ? 'partial' : 'missing';
}

/** The cells of the first rows, in the order the inspection returned them. */
export function chunkGridCells(presence: readonly ChunkPresence[], limit = CHUNK_GRID_LIMIT): ChunkGridCell[] {
  return presence.slice(0, limit).map((row) => ({
    key: `${row.x},${row.z}`,
    state: cellState(row),
    title: `${row.x},${row.z} terrain=${row.terrain} entities=${row.entities} poi=${row.poi}`,
  }));
}

/** The note under a grid that shows only part of the rows; undefined when it shows them all. */
export function chunkGridNote(rows: number, limit = CHUNK_GRID_LIMIT): string | undefined {
  if (rows <= limit) return undefined;
  return `Grid preview shows the first ${formatChunkCount(limit)} of ${formatChunkCount(rows)} inspected chunks. The Existing / Partial / Missing counts cover all of them.`;
}

/** The typed override ids: split at commas, trimmed, empty pieces dropped, in typed order. */
export function protectionOverrideIds(text: string): string[] {
  return text
    .split(',')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}
