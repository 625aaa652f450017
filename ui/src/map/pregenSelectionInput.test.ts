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
    getAttribute: () => null,
    closest: (selector: string) => (inToolbar && selector === '[role="toolbar"][aria-label="Pregen area selection"]' ? {} : null),
  });
  it.each([
    ['Enter', el('BUTTON', true), true],
    ['Enter', el('DIV', true), true],
    ['Enter', el('BUTTON', false), false],
    ['Enter', el('INPUT', false), false],
    ['Enter', el('CANVAS', false), true],
    [' ', el('BUTTON', true), false],
    ['Escape', el('BUTTON', true), false],
    ['Escape', el('CANVAS', false), true],
    ['Enter', null, true],
  ])('%j on %j goes to the drawing: %s', (key, element, expected) => {
    expect(isSelectionKey(key, element)).toBe(expected);
  });
});
