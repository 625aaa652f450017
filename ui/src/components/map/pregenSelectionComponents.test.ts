import { describe, expect, it, vi } from 'vitest';
import { byTestId, findAll, mountForTest, textOf } from '../../testing/nodeRenderer';
import type { ChunkSelection } from '../../pregen/chunkSelection';
import type { PregenMapSelectionDraft } from '../../pregen/selectionDraft';
import PregenAreaSelectionOverlay from './PregenAreaSelectionOverlay.vue';
import PregenMapSelectionToolbar from './PregenMapSelectionToolbar.vue';

function draft(selection: ChunkSelection | null, shape: PregenMapSelectionDraft['shape'] = 'square'): PregenMapSelectionDraft {
  return {
    scope: { profileId: 'w', profileFingerprint: 'f', dimensionId: 'minecraft:overworld' },
    selection,
    committedSelection: null,
    mode: selection ? 'drawing' : 'armed',
    shape,
    returnWorkspace: 'pregen',
    returnTab: 'plan',
  };
}

const big: ChunkSelection = { kind: 'rectangle', from: { x: 0, z: 0 }, to: { x: 512, z: 511 } };

describe('the area toolbar', () => {
  it.each([
    [1366, 'bottom'],
    [1367, 'top'],
    [1920, 'top'],
  ])('floats at the %s on a %i px window', (width, placement) => {
    const { root } = mountForTest(PregenMapSelectionToolbar, { draft: draft(null), windowWidth: width });
    const toolbar = byTestId(root, 'pregen-toolbar');
    expect(toolbar.props['data-placement']).toBe(placement);
    expect(toolbar.props.role).toBe('toolbar');
    expect(toolbar.props['aria-label']).toBe('Pregen area selection');
  });

  it('without an area: nothing large, Apply Area disabled, the drawing hint in a polite live region', () => {
    const { root } = mountForTest(PregenMapSelectionToolbar, { draft: draft(null), windowWidth: 1366 });
    expect(findAll(root, (n) => n.props['data-test'] === 'pregen-toolbar-large')).toEqual([]);
    expect(byTestId(root, 'pregen-apply').props.disabled).toBe(true);
    const summary = byTestId(root, 'pregen-toolbar-summary');
    expect(summary.props['aria-live']).toBe('polite');
    expect(textOf(summary)).toBe('0 chunksDraw an area · Left-drag to select chunksDrag to draw · Space or middle-drag to pan · wheel to zoom');
  });

  it('with a large area: "Large area", its summary, and Apply Area enabled', () => {
    const { root } = mountForTest(PregenMapSelectionToolbar, { draft: draft(big), windowWidth: 1920 });
    expect(textOf(byTestId(root, 'pregen-toolbar-large'))).toBe('Large area');
    expect(byTestId(root, 'pregen-apply').props.disabled).toBe(false);
    expect(textOf(byTestId(root, 'pregen-toolbar-summary'))).toContain('262,656 chunksRectangle · 513 × 512 chunks / 8208 × 8192 blocks');
  });

  it('marks the draft shape and raises its events', () => {
    const events = { onShape: vi.fn(), onClear: vi.fn(), onCancel: vi.fn(), onApply: vi.fn() };
    const { root } = mountForTest(PregenMapSelectionToolbar, { draft: draft(big, 'circle'), windowWidth: 1920, ...events });
    expect(byTestId(root, 'pregen-shape-circle').props['aria-pressed']).toBe(true);
    expect(byTestId(root, 'pregen-shape-square').props['aria-pressed']).toBe(false);
    for (const id of ['pregen-shape-rectangle', 'pregen-clear', 'pregen-cancel', 'pregen-apply']) (byTestId(root, id).props.onClick as () => void)();
    expect(events.onShape).toHaveBeenCalledWith('rectangle');
    expect(events.onClear).toHaveBeenCalledOnce();
    expect(events.onCancel).toHaveBeenCalledOnce();
    expect(events.onApply).toHaveBeenCalledOnce();
  });
});

describe('the area overlay', () => {
  const view = { centerQuartX: 0, centerQuartZ: 0, quartPerPixel: 1 };
  const canvasSize = { width: 800, height: 600 };

  it('covers the canvas, passes the pointer through and is empty without an area', () => {
    const { root } = mountForTest(PregenAreaSelectionOverlay, { selection: null, view, canvasSize });
    const svg = byTestId(root, 'pregen-area-overlay');
    expect(svg.props.viewBox).toBe('0 0 800 600');
    expect(findAll(root, (n) => n.props['data-test'] === 'pregen-area-shape')).toEqual([]);
  });

  it('draws the square, its five handles and the count label', () => {
    const { root } = mountForTest(PregenAreaSelectionOverlay, {
      selection: { kind: 'square', center: { x: 0, z: 0 }, radiusChunks: 1 },
      view,
      canvasSize,
    });
    const shape = byTestId(root, 'pregen-area-shape');
    expect([shape.tag, shape.props.x, shape.props.y, shape.props.width, shape.props.height]).toEqual(['rect', 396, 296, 12, 12]);
    expect(findAll(root, (n) => n.props['data-test'] === 'pregen-area-handle')).toHaveLength(5);
    expect(textOf(byTestId(root, 'pregen-area-label'))).toBe('9 chunks');
  });
});
