import { describe, expect, it } from 'vitest';
import type { ChunkSelection } from '../../pregen/chunkSelection';
import type { ViewportDiagnosticSnapshot } from '../../map/viewport';
import { type BeginPregenMapSelectionRequest, createPregenMapSelectionShell } from './pregenMapSelectionShell';

const scope = { profileId: 'world-1', profileFingerprint: 'f'.repeat(64), dimensionId: 'minecraft:overworld' };
const area: ChunkSelection = { kind: 'circle', center: { x: 3, z: 4 }, radiusChunks: 2 };
const drawn: ChunkSelection = { kind: 'square', center: { x: 0, z: 0 }, radiusChunks: 5 };

function request(change: Partial<BeginPregenMapSelectionRequest> = {}): BeginPregenMapSelectionRequest {
  return { ...scope, selection: null, shape: 'rectangle', returnTab: 'plan', worldSeed: '', ...change };
}

function harness(options: { seed?: string; dimension?: string; shownSeed?: string; viewport?: Partial<ViewportDiagnosticSnapshot> } = {}) {
  const fields = { seed: options.seed ?? '12345', dimension: options.dimension ?? 'minecraft:overworld' };
  const shown: string[] = [];
  const applied: string[] = [];
  const timers: { callback: () => void; ms: number; cleared: boolean }[] = [];
  const shell = createPregenMapSelectionShell({
    mapFields: () => ({ ...fields }),
    setMapWorld: (seed, dimension) => {
      fields.seed = seed;
      fields.dimension = dimension;
      applied.push(`${seed}/${dimension}`);
    },
    shownSeed: () => options.shownSeed ?? fields.seed,
    viewport: () => options.viewport as ViewportDiagnosticSnapshot | undefined,
    showWorkspace: (id) => shown.push(id),
    setTimeout: (callback, ms) => {
      const timer = { callback, ms, cleared: false };
      timers.push(timer);
      return timer;
    },
    clearTimeout: (handle) => {
      (handle as { cleared: boolean }).cleared = true;
    },
  });
  return { shell, view: shell.view, fields, shown, applied, timers };
}

describe('deliveries', () => {
  it('raises the revision by one for every delivery, equal ones too, and shows the Pregen workspace', () => {
    const { shell, view, shown } = harness();
    for (let i = 0; i < 2; i += 1) {
      shell.beginMapSelection(request({ selection: area, returnTab: 'chunks' }));
      shell.apply();
    }
    expect(view.delivery).toEqual({ ...scope, selection: area, returnTab: 'chunks', revision: 2 });
    expect(shown).toEqual(['map', 'pregen', 'map', 'pregen']);
  });

  it('applies the drawn area and ends the drawing', () => {
    const { shell, view } = harness();
    shell.beginMapSelection(request());
    shell.shapeChanged('square');
    shell.selectionChanged(drawn);
    expect(view.state.draft).toMatchObject({ selection: drawn, mode: 'drawing', shape: 'square' });
    shell.apply();
    expect(view.state.draft).toBeNull();
    expect(view.delivery).toMatchObject({ selection: drawn, revision: 1 });
  });

  it.each([
    ['an area', area, area],
    ['no area', null, null],
  ])('cancel of a drawing begun with %s returns it', (_case, start, returned) => {
    const { shell, view } = harness();
    shell.beginMapSelection(request({ selection: start }));
    shell.selectionChanged(drawn);
    shell.cancel();
    expect(view.state.draft).toBeNull();
    expect(view.delivery).toEqual({ ...scope, selection: returned, returnTab: 'plan', revision: 1 });
  });

  it('cancel without a drawing delivers nothing and only shows the workspace', () => {
    const { shell, view, shown } = harness();
    shell.cancel();
    expect(view.delivery).toBeNull();
    expect(shown).toEqual(['pregen']);
  });

  it('shows the refusals over the map and changes nothing else', () => {
    const { shell, view, shown } = harness();
    shell.beginMapSelection(request({ profileFingerprint: '' }));
    expect(view.notice).toBe('Pregen map selection requires a verified world and dimension scope.');
    expect(view.state.draft).toBeNull();
    shell.beginMapSelection(request());
    shell.selectionChanged(null);
    shell.apply();
    expect(view.notice).toBe('Draw or choose a Pregen area before applying it.');
    expect(view.state.draft).not.toBeNull();
    expect(view.delivery).toBeNull();
    expect(shown).toEqual(['map']);
  });
});

describe('the current viewport', () => {
  const bounds = { minQuartX: -10, minQuartZ: -10, maxQuartX: 10, maxQuartZ: 10 };

  it.each([
    ['without a viewport report', {}, '', null, 'The current map viewport is not available yet.'],
    ['for another seed than the one shown', { viewport: bounds, shownSeed: '999' }, '12345', { selection: null, note: expect.stringContaining('Use Draw on Map instead') }, ''],
    ['for the seed shown', { viewport: bounds, shownSeed: '12345' }, '12345', { selection: { kind: 'rectangle', from: { x: -3, z: -3 }, to: { x: 2, z: 2 } } }, ''],
    ['for a world without a seed', { viewport: bounds, shownSeed: '999' }, '', { selection: { kind: 'rectangle', from: { x: -3, z: -3 }, to: { x: 2, z: 2 } } }, ''],
  ])('%s', (_case, options, worldSeed, delivered, notice) => {
    const { shell, view } = harness(options);
    shell.useCurrentViewport({ ...scope, shape: 'circle', returnTab: 'chunks', worldSeed });
    if (delivered === null) expect(view.delivery).toBeNull();
    else expect(view.delivery).toEqual({ ...scope, returnTab: 'chunks', revision: 1, ...delivered });
    expect(view.notice).toBe(notice);
  });
});

describe('syncing the map to the managed world', () => {
  it.each([
    ['a new seed', '777', 'minecraft:overworld', '777/minecraft:overworld', "Map switched to the managed world's seed so the drawn area matches the real terrain."],
    ['a new seed and dimension', '777', 'minecraft:the_nether', '777/minecraft:the_nether', "Map switched to the managed world's seed and minecraft:the_nether so the drawn area matches the real terrain."],
    ['a new dimension', '12345', 'minecraft:the_end', '12345/minecraft:the_end', 'Map switched to minecraft:the_end to match the target area.'],
    ['no seed and a new dimension', '', 'minecraft:the_end', '12345/minecraft:the_end', 'Map switched to minecraft:the_end to match the target area.'],
  ])('for %s', (_case, seed, dimension, applied, notice) => {
    const h = harness();
    h.shell.syncMapWorld(seed, dimension);
    expect(h.applied).toEqual([applied]);
    expect(h.view.notice).toBe(notice);
    expect(h.timers.map((t) => t.ms)).toEqual([6000]);
    h.timers[0]!.callback();
    expect(h.view.notice).toBe('');
  });

  it('does nothing when the map shows the world already', () => {
    const h = harness();
    h.shell.syncMapWorld('12345', 'minecraft:overworld');
    h.shell.syncMapWorld('', 'minecraft:overworld');
    expect(h.applied).toEqual([]);
    expect(h.view.notice).toBe('');
  });

  it('restarts the time for a newer notice', () => {
    const h = harness();
    h.shell.syncMapWorld('1', 'minecraft:overworld');
    h.shell.syncMapWorld('2', 'minecraft:overworld');
    expect(h.timers.map((t) => t.cleared)).toEqual([true, false]);
  });

  it('begins a drawing by syncing the map to the request', () => {
    const h = harness();
    h.shell.beginMapSelection(request({ worldSeed: '42', dimensionId: 'minecraft:the_nether' }));
    expect(h.applied).toEqual(['42/minecraft:the_nether']);
    expect(h.view.state.draft?.scope.dimensionId).toBe('minecraft:the_nether');
  });
});
