/**
 * The map's input while a Pregen area draft is open: a primary drag draws, resizes or moves the
 * area in whole chunks, Space or the middle button pans as usual, and the window-wide keys apply,
 * cancel or undo the drag. Updates reach the shell at most once per frame, the latest winning;
 * the release sends the pending one at once.
 */
import { createFrameBatcher, type FrameBatcher, type FrameCanceller, type FrameScheduler } from '../map/frameBatcher';
import { type FocusedElementLike, isSelectionKey, type SelectionHandle, selectionModeCursor } from '../map/pregenSelectionInput';
import { type CanvasPoint, type CanvasViewportSize, type MapViewportState, selectionHitToleranceChunks } from '../map/viewport';
import { canvasPointToChunk, type ChunkCoordinate, type ChunkSelection, normalizeChunkSelection } from './chunkSelection';
import { deriveSelectionFromDrag, hitTestSelection, resizeOrMoveSelection } from './selectionDrag';
import type { PregenMapSelectionDraft, PregenSelectionShape } from './selectionDraft';

export interface SelectionMapInputPorts {
  draft(): PregenMapSelectionDraft | null;
  viewport(): MapViewportState;
  canvasSize(): CanvasViewportSize;
  change(selection: ChunkSelection | null): void;
  shape(shape: PregenSelectionShape): void;
  apply(): void;
  cancel(): void;
  setCursor(cursor: string): void;
  frameScheduler?: FrameScheduler;
  frameCanceller?: FrameCanceller;
}

/** What the map does with a press: pan as usual, hand it to the drawing, or nothing. */
export type SelectionPress = 'pan' | 'selection' | 'none';

interface SelectionDrag {
  kind: 'draw' | 'transform';
  anchor: ChunkCoordinate;
  /** The selection when the press came; Escape puts it back. */
  start: ChunkSelection | null;
  handle: SelectionHandle | undefined;
}

const PRIMARY_BUTTON = 0;
const MIDDLE_BUTTON = 1;

export class PregenSelectionMapInput {
  private drag: SelectionDrag | undefined;
  private pending: { selection: ChunkSelection | null } | undefined;
  private spaceHeld = false;
  /** The element a pointer click left the focus on, until the focus moves elsewhere. */
  private clickedFocus: FocusedElementLike | null = null;
  private readonly updates: FrameBatcher;

  constructor(private readonly ports: SelectionMapInputPorts) {
    this.updates = createFrameBatcher(() => this.sendPending(), ports.frameScheduler, ports.frameCanceller);
  }

  get dragging(): boolean {
    return this.drag !== undefined;
  }

  get panKeyHeld(): boolean {
    return this.spaceHeld;
  }

  pointerDown(point: CanvasPoint, button: number): SelectionPress {
    if (button === MIDDLE_BUTTON || (button === PRIMARY_BUTTON && this.spaceHeld)) return 'pan';
    const draft = this.ports.draft();
    if (button !== PRIMARY_BUTTON || !draft) return 'none';
    const anchor = this.chunkAt(point);
    const start = draft.selection;
    const handle = start ? hitTestSelection(start, anchor, this.tolerance()) : undefined;
    // The shell's draft is reactive state, which structuredClone refuses: the rules' own copy.
    this.drag = { kind: handle ? 'transform' : 'draw', anchor, start: start ? normalizeChunkSelection(start) : null, handle };
    this.ports.setCursor(this.cursor(undefined));
    return 'selection';
  }

  pointerMove(point: CanvasPoint, shiftKey: boolean): void {
    const draft = this.ports.draft();
    if (!draft) return;
    const current = this.chunkAt(point);
    const drag = this.drag;
    if (!drag) {
      const handle = draft.selection ? hitTestSelection(draft.selection, current, this.tolerance()) : undefined;
      this.ports.setCursor(this.cursor(handle));
      return;
    }
    const next =
      drag.kind === 'transform' && drag.start && drag.handle
        ? resizeOrMoveSelection(drag.start, drag.handle, drag.anchor, current)
        : deriveSelectionFromDrag(draft.shape, drag.anchor, current, shiftKey);
    this.pending = { selection: next };
    this.updates.schedule();
  }

  pointerUp(): void {
    if (!this.drag) return;
    this.updates.flush();
    this.drag = undefined;
    this.ports.setCursor(this.cursor(undefined));
  }

  /** A window key; true when the map took it (its default action is then suppressed). */
  keyDown(key: string, focused: FocusedElementLike | null): boolean {
    const draft = this.ports.draft();
    if (!draft || !isSelectionKey(key, focused, focused !== null && focused === this.clickedFocus)) return false;
    switch (key) {
      case ' ':
        this.spaceHeld = true;
        this.ports.setCursor(this.cursor(undefined));
        return true;
      case 'Enter':
        if (draft.selection === null) return false;
        this.ports.apply();
        return true;
      case 'Escape': {
        const drag = this.drag;
        if (drag) {
          this.dropDrag();
          this.ports.change(drag.start);
        } else {
          this.ports.cancel();
        }
        return true;
      }
    }
    return false;
  }

  /** A click by a pointer (a key's click does not count): on the focused element it leaves the focus there. */
  pointerClicked(target: FocusedElementLike | null, focused: FocusedElementLike | null): void {
    if (target !== null && target === focused) this.clickedFocus = target;
  }

  /** The focus came to `element` (by keyboard, say): only the click's own element keeps its mark. */
  focusMoved(element: FocusedElementLike | null): void {
    if (element !== this.clickedFocus) this.clickedFocus = null;
  }

  /** The focus left `element`: coming back by keyboard, it is the button's again. */
  focusLeft(element: FocusedElementLike | null): void {
    if (element === this.clickedFocus) this.clickedFocus = null;
  }

  keyUp(key: string): void {
    if (key === ' ') this.releaseSpace();
  }

  /** The window lost the focus: Space is no longer held. */
  blur(): void {
    this.releaseSpace();
  }

  // ---- the toolbar ----------------------------------------------------------------------------

  chooseShape(shape: PregenSelectionShape): void {
    this.dropDrag();
    this.ports.shape(shape);
  }

  clear(): void {
    this.ports.change(null);
  }

  apply(): void {
    if (this.ports.draft()?.selection) this.ports.apply();
  }

  cancel(): void {
    this.dropDrag();
    this.ports.cancel();
  }

  /** The draft went away: nothing of the drawing is left. */
  draftEnded(): void {
    this.dropDrag();
    this.spaceHeld = false;
    this.clickedFocus = null;
    this.ports.setCursor('');
  }

  dispose(): void {
    this.updates.cancel();
  }

  private sendPending(): void {
    const pending = this.pending;
    this.pending = undefined;
    if (pending) this.ports.change(pending.selection);
  }

  private dropDrag(): void {
    this.updates.cancel();
    this.pending = undefined;
    this.drag = undefined;
  }

  private releaseSpace(): void {
    if (!this.spaceHeld) return;
    this.spaceHeld = false;
    this.ports.setCursor(this.cursor(undefined));
  }

  private chunkAt(point: CanvasPoint): ChunkCoordinate {
    return canvasPointToChunk(this.ports.viewport(), this.ports.canvasSize(), point);
  }

  private tolerance(): number {
    return selectionHitToleranceChunks(this.ports.viewport().quartPerPixel);
  }

  private cursor(handle: SelectionHandle | undefined): string {
    return selectionModeCursor({ spaceHeld: this.spaceHeld, dragging: this.drag !== undefined, handle });
  }
}
