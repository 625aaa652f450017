/**
 * What passes between the Pregen workspace and the shell about a map area: the workspace's
 * requests to draw or to take the viewport, and the shell's deliveries of the result.
 */
import type { ChunkSelection } from './chunkSelection';
import type { PregenReturnTab, PregenSelectionScope, PregenSelectionShape } from './selectionDraft';

export interface BeginPregenMapSelectionRequest extends PregenSelectionScope {
  selection: ChunkSelection | null;
  shape: PregenSelectionShape;
  returnTab: PregenReturnTab;
  worldSeed: string;
}

export type UseCurrentViewportRequest = Omit<BeginPregenMapSelectionRequest, 'selection'>;

export interface PregenSelectionDelivery extends PregenSelectionScope {
  selection: ChunkSelection | null;
  returnTab: PregenReturnTab;
  note?: string;
  /** Raised by one for every delivery, so two equal deliveries are still two changes. */
  revision: number;
}
