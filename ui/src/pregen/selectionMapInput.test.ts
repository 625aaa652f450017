import { describe, expect, it } from 'vitest';
import { reactive } from 'vue';
import { threeDSwitchState } from '../map/pregenSelectionInput';
import type { ChunkSelection } from './chunkSelection';
import { type PregenMapSelectionDraft, type PregenSelectionShape } from './selectionDraft';
import { PregenSelectionMapInput } from './selectionMapInput';

/** One quart per pixel around quart 0 at (400, 300): the middle of chunk (x, z) is here. */
const px = (x: number, z: number) => ({ x: 400 + 4 * x + 2, y: 300 + 4 * z + 2 });
const rect = (fx: number, fz: number, tx: number, tz: number): ChunkSelection => ({ kind: 'rectangle', from: { x: fx, z: fz }, to: { x: tx, z: tz } });

function harness(selection: ChunkSelection | null = null, shape: PregenSelectionShape = 'rectangle', asShell = false) {
  const draft: { current: PregenMapSelectionDraft | null } = {
    current: {
      scope: { profileId: 'w', profileFingerprint: 'f', dimensionId: 'minecraft:overworld' },
      selection,
      committedSelection: selection,
      mode: selection ? 'editing' : 'armed',
      shape,
      returnWorkspace: 'pregen',
      returnTab: 'plan',
    },
  };
  // The shell keeps its draft in reactive state, so the map sees proxies.
  if (asShell) draft.current = reactive(draft.current!) as PregenMapSelectionDraft;
  const events: string[] = [];
  const frames: (() => void)[] = [];
  const cursors: string[] = [];
  const input = new PregenSelectionMapInput({
    draft: () => draft.current,
    viewport: () => ({ centerQuartX: 0, centerQuartZ: 0, quartPerPixel: 1 }),
    canvasSize: () => ({ width: 800, height: 600 }),
    change: (s) => {
      events.push(`change ${JSON.stringify(s)}`);
      if (draft.current) draft.current = { ...draft.current, selection: s };
    },
    shape: (s) => events.push(`shape ${s}`),
    apply: () => events.push('apply'),
    cancel: () => events.push('cancel'),
    setCursor: (c) => cursors.push(c),
    frameScheduler: (callback) => frames.push(callback),
    frameCanceller: () => undefined,
  });
  const nextFrame = () => frames.splice(0).forEach((f) => f());
  return { input, events, nextFrame, draft, cursors };
}

const change = (s: ChunkSelection | null) => `change ${JSON.stringify(s)}`;

describe('drawing on the map', () => {
  it('sends one update per frame, the latest position winning, and the pending one on release', () => {
    const { input, events, nextFrame } = harness();
    expect(input.pointerDown(px(0, 0), 0)).toBe('selection');
    input.pointerMove(px(1, 1), false);
    input.pointerMove(px(2, 3), false);
    expect(events).toEqual([]);
    nextFrame();
    expect(events).toEqual([change(rect(0, 0, 2, 3))]);
    input.pointerMove(px(-1, 2), false);
    input.pointerUp();
    expect(events).toEqual([change(rect(0, 0, 2, 3)), change(rect(-1, 0, 0, 2))]);
    nextFrame();
    expect(events).toHaveLength(2);
    expect(input.dragging).toBe(false);
  });

  it.each([
    ['outside draws anew with the draft shape, Shift squaring it', rect(0, 0, 4, 4), px(10, 10), px(12, 9), true, { kind: 'square', center: { x: 10, z: 10 }, radiusChunks: 2 }],
    ['on a corner handle resizes', rect(0, 0, 4, 4), px(4, 4), px(6, 7), false, rect(0, 0, 6, 7)],
    // At one quart per pixel a handle reaches three chunks around it.
    ['near a corner still resizes', rect(0, 0, 20, 20), px(2, 3), px(-1, -1), false, rect(-1, -1, 20, 20)],
    ['inside, away from the handles, moves', rect(0, 0, 20, 20), px(6, 14), px(8, 14), false, rect(2, 0, 22, 20)],
  ])('a press %s', (_case, selection, from, to, shift, expected) => {
    for (const asShell of [false, true]) {
      const { input, events } = harness(selection, 'rectangle', asShell);
      input.pointerDown(from, 0);
      input.pointerMove(to, shift);
      input.pointerUp();
      expect(events, asShell ? 'a reactive draft' : 'a plain draft').toEqual([change(expected as ChunkSelection)]);
    }
  });

  it('Escape mid-drag drops the drag and puts back the area it began with', () => {
    const { input, events, nextFrame } = harness(rect(0, 0, 20, 20));
    input.pointerDown(px(6, 14), 0);
    input.pointerMove(px(12, 20), false);
    nextFrame();
    input.pointerMove(px(13, 21), false);
    expect(input.keyDown('Escape', null)).toBe(true);
    nextFrame();
    input.pointerUp();
    expect(events).toEqual([change(rect(6, 6, 26, 26)), change(rect(0, 0, 20, 20))]);
  });

  it.each([
    ['Escape without a drag cancels', 'Escape', rect(0, 0, 1, 1), ['cancel'], true],
    ['Enter with an area applies', 'Enter', rect(0, 0, 1, 1), ['apply'], true],
    ['Enter without an area does nothing', 'Enter', null, [], false],
    ['another key is not the map\'s', 'a', rect(0, 0, 1, 1), [], false],
  ])('%s', (_case, key, selection, expected, taken) => {
    const { input, events } = harness(selection);
    expect(input.keyDown(key, { tagName: 'CANVAS' })).toBe(taken);
    expect(events).toEqual(expected);
  });

  it('Enter applies from a toolbar button a pointer click left the focus on; reached by keyboard it is the button\'s', () => {
    const toolbarButton = () => ({ tagName: 'BUTTON', getAttribute: () => null, closest: (selector: string) => (selector.startsWith('[role="toolbar"]') ? {} : null) });
    const [clearButton, cancelButton] = [toolbarButton(), toolbarButton()];
    const canvas = { tagName: 'CANVAS' };
    const { input, events, draft } = harness(rect(0, 0, 1, 1));
    // A click on Clear, then a drag on the map, which takes no focus.
    input.focusMoved(clearButton);
    input.pointerClicked(clearButton, clearButton);
    input.pointerClicked(canvas, clearButton);
    expect(input.keyDown(' ', clearButton)).toBe(false);
    expect(input.keyDown('Enter', clearButton)).toBe(true);
    expect(events).toEqual(['apply']);
    // Shift+Tab to Cancel, and back to Clear: both reached by keyboard.
    input.focusMoved(cancelButton);
    expect(input.keyDown('Enter', cancelButton)).toBe(false);
    input.focusMoved(clearButton);
    expect(input.keyDown('Enter', clearButton)).toBe(false);
    // A click on the map does not make the focused button the click's.
    input.pointerClicked(canvas, clearButton);
    expect(input.keyDown('Enter', clearButton)).toBe(false);
    // Clicked, then the focus left for the page and came back by Tab: the button's again.
    input.pointerClicked(clearButton, clearButton);
    input.focusLeft(clearButton);
    input.focusMoved(clearButton);
    expect(input.keyDown('Enter', clearButton)).toBe(false);
    // Clicked, but without an area Enter stays the button's.
    input.pointerClicked(clearButton, clearButton);
    draft.current = { ...draft.current!, selection: null };
    expect(input.keyDown('Enter', clearButton)).toBe(false);
    expect(events).toEqual(['apply']);
  });

  it.each([['INPUT'], ['TEXTAREA'], ['SELECT'], ['BUTTON']])('leaves keys typed into a %s alone', (tagName) => {
    const { input, events } = harness(rect(0, 0, 1, 1));
    for (const key of [' ', 'Enter', 'Escape']) expect(input.keyDown(key, { tagName })).toBe(false);
    expect(input.pointerDown(px(5, 5), 0)).toBe('selection');
    expect(events).toEqual([]);
  });

  it.each([
    ['the middle button', false, 1, 'pan'],
    ['the primary button while Space is held', true, 0, 'pan'],
    ['the secondary button', false, 2, 'none'],
    ['the primary button', false, 0, 'selection'],
  ] as const)('%s: %s', (_case, space, button, press) => {
    const { input } = harness();
    if (space) input.keyDown(' ', null);
    expect(input.pointerDown(px(0, 0), button)).toBe(press);
  });

  it('forgets Space when it is released or the window loses the focus', () => {
    const { input } = harness();
    input.keyDown(' ', null);
    input.keyUp(' ');
    expect(input.pointerDown(px(0, 0), 0)).toBe('selection');
    input.pointerUp();
    input.keyDown(' ', null);
    input.blur();
    expect(input.pointerDown(px(0, 0), 0)).toBe('selection');
  });

  it('shows the cursor of the handle under the pointer', () => {
    const { input, cursors } = harness(rect(0, 0, 20, 20));
    for (const at of [px(0, 0), px(20, 0), px(6, 14), px(40, 40)]) input.pointerMove(at, false);
    input.keyDown(' ', null);
    expect(cursors).toEqual(['nwse-resize', 'nesw-resize', 'move', 'crosshair', 'grab']);
  });
});

describe('toolbar actions', () => {
  it('a shape change drops the drag and its pending update', () => {
    const { input, events, nextFrame } = harness();
    input.pointerDown(px(0, 0), 0);
    input.pointerMove(px(3, 3), false);
    input.chooseShape('circle');
    nextFrame();
    input.pointerUp();
    expect(events).toEqual(['shape circle']);
  });

  it.each([
    ['clear', rect(0, 0, 1, 1), (i: PregenSelectionMapInput) => i.clear(), [change(null)]],
    ['apply with an area', rect(0, 0, 1, 1), (i: PregenSelectionMapInput) => i.apply(), ['apply']],
    ['apply without one', null, (i: PregenSelectionMapInput) => i.apply(), []],
    ['cancel', rect(0, 0, 1, 1), (i: PregenSelectionMapInput) => i.cancel(), ['cancel']],
  ])('%s', (_case, selection, action, expected) => {
    const { input, events } = harness(selection);
    action(input);
    expect(events).toEqual(expected);
  });

  it('the end of the draft drops a drag in progress', () => {
    const { input, events, nextFrame, draft } = harness();
    input.pointerDown(px(0, 0), 0);
    input.pointerMove(px(3, 3), false);
    draft.current = null;
    input.draftEnded();
    nextFrame();
    input.pointerUp();
    expect(events).toEqual([]);
  });
});

describe('the 3D switch', () => {
  it.each([
    [true, { disabled: true, title: 'Finish or cancel the Pregen area selection first.' }],
    [false, { disabled: false, title: 'Orbitable WebGPU terrain mesh' }],
  ])('with a selection open %s', (open, state) => {
    expect(threeDSwitchState(open)).toEqual(state);
  });
});
