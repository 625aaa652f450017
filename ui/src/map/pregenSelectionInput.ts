/**
 * Pointer and keyboard rules of the pregen area selection mode on the 2D map: the cursor over
 * the selection's handles, and which focused elements keep the map's window-wide keys
 * (Space, Enter, Escape) for themselves.
 */

export type SelectionHandle = 'north-west' | 'north-east' | 'south-west' | 'south-east' | 'move' | 'radius';

export interface SelectionCursorInput {
  spaceHeld: boolean;
  dragging: boolean;
  /** The handle under the pointer, or none (no selection, or away from it). */
  handle: SelectionHandle | undefined;
}

export function selectionModeCursor(input: SelectionCursorInput): string {
  if (input.dragging) return 'grabbing';
  if (input.spaceHeld) return 'grab';
  switch (input.handle) {
    case 'move':
      return 'move';
    case 'radius':
      return 'ew-resize';
    case 'north-west':
    case 'south-east':
      return 'nwse-resize';
    case 'north-east':
    case 'south-west':
      return 'nesw-resize';
    case undefined:
      return 'crosshair';
  }
  return input.handle satisfies never;
}

export interface FocusedElementLike {
  tagName?: string;
  isContentEditable?: boolean;
  getAttribute?(name: string): string | null;
  closest?(selector: string): unknown;
}

/** The accessible name of the area toolbar, which also finds it. */
export const PREGEN_TOOLBAR_LABEL = 'Pregen area selection';
const PREGEN_TOOLBAR_SELECTOR = `[role="toolbar"][aria-label="${PREGEN_TOOLBAR_LABEL}"]`;

const ENTRY_TAGS = new Set(['INPUT', 'TEXTAREA', 'SELECT', 'BUTTON']);
const ENTRY_ROLES = new Set(['textbox', 'listbox', 'button']);

/** Keys typed into a text field, text area, list box, button or editable element are not the map's. */
export function isKeyboardEntryTarget(element: FocusedElementLike | null | undefined): boolean {
  if (!element) return false;
  if (element.isContentEditable) return true;
  if (element.tagName && ENTRY_TAGS.has(element.tagName.toUpperCase())) return true;
  const role = element.getAttribute?.('role');
  return role !== null && role !== undefined && ENTRY_ROLES.has(role);
}

/** The focus is on the area toolbar or inside it. */
function isInPregenToolbar(element: FocusedElementLike | null | undefined): boolean {
  const toolbar = element?.closest?.(PREGEN_TOOLBAR_SELECTOR);
  return toolbar !== null && toolbar !== undefined;
}

/**
 * Whether a window key goes to the drawing while `element` has the focus. A pointer click on a
 * toolbar button leaves the focus there, so Enter on it is the drawing's (apply): after Clear and
 * a new drag it would otherwise clear again. A button reached by keyboard keeps its own Enter.
 */
export function isSelectionKey(key: string, element: FocusedElementLike | null | undefined, focusLeftByClick: boolean): boolean {
  if (key === 'Enter' && focusLeftByClick && isInPregenToolbar(element)) return true;
  return !isKeyboardEntryTarget(element);
}

export const THREE_D_BLOCKED_BY_SELECTION = 'Finish or cancel the Pregen area selection first.';
export const THREE_D_TITLE = 'Orbitable WebGPU terrain mesh';

/** The 3D switch while a Pregen area is being drawn: the area is drawn in 2D only. */
export function threeDSwitchState(selectionOpen: boolean): { disabled: boolean; title: string } {
  return selectionOpen ? { disabled: true, title: THREE_D_BLOCKED_BY_SELECTION } : { disabled: false, title: THREE_D_TITLE };
}
