import { describe, expect, it } from 'vitest';
import { isKeyboardEntryTarget, isSelectionKey, selectionModeCursor } from './pregenSelectionInput';

describe('selection mode cursor', () => {
  it.each([
    [{ spaceHeld: true, dragging: false, handle: 'move' }, 'grab'],
    [{ spaceHeld: false, dragging: true, handle: undefined }, 'grabbing'],
    [{ spaceHeld: false, dragging: false, handle: undefined }, 'crosshair'],
    [{ spaceHeld: false, dragging: false, handle: 'move' }, 'move'],
    [{ spaceHeld: false, dragging: false, handle: 'radius' }, 'ew-resize'],
    [{ spaceHeld: false, dragging: false, handle: 'north-west' }, 'nwse-resize'],
    [{ spaceHeld: false, dragging: false, handle: 'south-east' }, 'nwse-resize'],
    [{ spaceHeld: false, dragging: false, handle: 'north-east' }, 'nesw-resize'],
    [{ spaceHeld: false, dragging: false, handle: 'south-west' }, 'nesw-resize'],
  ] as const)('%j shows %s', (input, cursor) => {
    expect(selectionModeCursor(input)).toBe(cursor);
  });
});

describe('keyboard entry targets', () => {
  const el = (tagName: string, extra: { isContentEditable?: boolean; role?: string } = {}) => ({
    tagName,
    isContentEditable: extra.isContentEditable ?? false,
    getAttribute: (name: string) => (name === 'role' ? (extra.role ?? null) : null),
  });
  it.each([
    [el('input'), true],
    [el('TEXTAREA'), true],
    [el('SELECT'), true],
    [el('BUTTON'), true],
    [el('DIV', { isContentEditable: true }), true],
    [el('DIV', { role: 'listbox' }), true],
    [el('CANVAS'), false],
    [el('BODY'), false],
    [null, false],
  ])('%j keeps the keys: %s', (element, expected) => {
    expect(isKeyboardEntryTarget(element)).toBe(expected);
  });
});

describe('keys of the drawing', () => {
  /** An element inside the area toolbar or elsewhere, answering closest() as the page's would. */
  const el = (tagName: string, inToolbar: boolean) => ({
    tagName,
    place: inToolbar ? 'toolbar' : 'page',
    getAttribute: () => null,
    closest: (selector: string) => (inToolbar && selector === '[role="toolbar"][aria-label="Pregen area selection"]' ? {} : null),
  });
  // The third column: a pointer click left the focus there (false: the keyboard brought it).
  it.each([
    ['Enter', el('BUTTON', true), true, true],
    ['Enter', el('BUTTON', true), false, false],
    ['Enter', el('DIV', true), false, true],
    ['Enter', el('BUTTON', false), true, false],
    ['Enter', el('INPUT', false), false, false],
    ['Enter', el('CANVAS', false), false, true],
    [' ', el('BUTTON', true), true, false],
    ['Escape', el('BUTTON', true), true, false],
    ['Escape', el('CANVAS', false), false, true],
    ['Enter', null, false, true],
  ])('%j on %j (clicked: %s) goes to the drawing: %s', (key, element, clicked, expected) => {
    expect(isSelectionKey(key, element, clicked)).toBe(expected);
  });
});
