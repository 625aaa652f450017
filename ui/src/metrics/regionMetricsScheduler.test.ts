import { describe, expect, it } from 'vitest';
import type { ViewportDiagnosticSnapshot } from '../map/viewport';
import type { RegionMetricsRequest, RegionMetricsResponse } from '../bridge/nativeRenderClient';
import type { RenderSession } from '../render/renderSession';
import { createRegionMetricsScheduler, regionBoundsFromViewport } from './regionMetricsScheduler';
import { createRegionMetricsService, type RegionMetricsState } from './regionMetricsService';
import { report } from '../testing/regionMetricsReport';
import { expectedStackLevel, type PreviewStackLevel } from '../render/stackLevel';

function snapshot(minQuartX: number, minQuartZ: number, maxQuartX: number, maxQuartZ: number): ViewportDiagnosticSnapshot {
  return {
    centerQuartX: 0, centerQuartZ: 0, quartPerPixel: 1, minQuartX, minQuartZ, maxQuartX, maxQuartZ,
    widthQuart: maxQuartX - minQuartX, heightQuart: maxQuartZ - minQuartZ,
    widthBlocks: 4 * (maxQuartX - minQuartX), heightBlocks: 4 * (maxQuartZ - minQuartZ),
  };
}

function harness() {
  const calls: RegionMetricsRequest[] = [];
  const pending: Array<() => void> = [];
  const timers = new Map<number, { run: () => void; ms: number }>();
  let nextTimer = 1;
  const world = {
    revision: 's:1',
    viewport: snapshot(-10.3, -5, 20.1, 15) as ViewportDiagnosticSnapshot | undefined,
    state: { status: 'idle' } as RegionMetricsState,
    level: expectedStackLevel('minecraft:overworld') as PreviewStackLevel,
  };
  const service = createRegionMetricsService({
    scanRegionMetrics: (request) => {
      calls.push(request);
      return new Promise<RegionMetricsResponse>((resolve) => pending.push(() => resolve(report({ revision: request.revision }))));
    },
    now: () => 0,
  });
  const scheduler = createRegionMetricsScheduler({
    service,
    revision: () => world.revision,
    session: () => ({ id: 's' }) as RenderSession,
    viewport: () => world.viewport,
    previewHeightLimit: () => 320,
    stackLevel: () => world.level,
    state: () => world.state,
    setState: (s) => {
      world.state = s;
    },
    setTimer: (run, ms) => {
      const id = nextTimer++;
      timers.set(id, { run, ms });
      return id;
    },
    clearTimer: (id) => timers.delete(id as number),
    now: () => 0,
  });
  const fire = () => {
    const all = [...timers.values()];
    timers.clear();
    for (const t of all) t.run();
  };
  const settle = async () => {
    while (pending.length) pending.shift()!();
    await new Promise((r) => setTimeout(r, 0));
  };
  return { calls, timers, world, scheduler, fire, settle };
}

describe('region metrics scheduling', () => {
  it.each([
    ['the End, whose sea is air at 0, within its own heights', 'minecraft:the_end', { seaLevel: 0, levelMinY: 0, levelMaxY: 128 }],
    ['the Nether, over its lava sea at 32', 'minecraft:the_nether', { seaLevel: 32, levelMinY: 0, levelMaxY: 128 }],
  ])('measures %s', async (_name, dimension, expected) => {
    const h = harness();
    h.world.level = expectedStackLevel(dimension);
    h.scheduler.onVisibleRenderComplete();
    h.fire();
    await h.settle();
    expect(h.calls[0]).toMatchObject(expected);
  });

  it('widens the viewport outwards to whole blocks', () => {
    expect(regionBoundsFromViewport(snapshot(-10.3, -5, 20.1, 15))).toEqual({ minBlockX: -42, minBlockZ: -20, maxBlockX: 81, maxBlockZ: 60 });
    expect(regionBoundsFromViewport(undefined)).toBeUndefined();
  });

  it('scans once, 750 ms after the last complete render, for the visible bounds', async () => {
    const h = harness();
    h.scheduler.onVisibleRenderComplete();
    h.scheduler.onVisibleRenderComplete();
    expect([...h.timers.values()].map((t) => t.ms)).toEqual([750]);
    h.fire();
    expect(h.world.state.status).toBe('loading');
    await h.settle();
    expect(h.calls).toHaveLength(1);
    expect(h.calls[0]).toMatchObject({ revision: 's:1', minBlockX: -42, maxBlockX: 81, minBlockZ: -20, maxBlockZ: 60 });
    expect(h.calls[0]).toMatchObject({ seaLevel: 63, levelMinY: -64, levelMaxY: 320 });
    expect(h.world.state.status).toBe('ready');
    // Another complete render of the same view and revision asks nothing new.
    h.scheduler.onVisibleRenderComplete();
    h.fire();
    await h.settle();
    expect(h.calls).toHaveLength(1);
  });

  it('does not scan when the revision moved on before the timer fired', async () => {
    const h = harness();
    h.scheduler.onVisibleRenderComplete();
    h.world.revision = 's:2';
    h.fire();
    await h.settle();
    expect(h.calls).toHaveLength(0);
  });

  it('a new revision cancels the pending scan and forgets the old figures', async () => {
    const h = harness();
    h.scheduler.onVisibleRenderComplete();
    h.fire();
    await h.settle();
    h.scheduler.onVisibleRenderComplete();
    h.world.revision = 's:2';
    h.scheduler.onRevisionChange('s:2');
    expect(h.timers.size).toBe(0);
    expect(h.world.state.status).toBe('idle');
  });

  it('a pan resets the figures and drops a reply for the old viewport', async () => {
    const h = harness();
    h.scheduler.onVisibleRenderComplete();
    h.fire();
    await h.settle();
    h.world.viewport = snapshot(100, 100, 130, 120);
    h.scheduler.onViewportChange();
    expect(h.world.state.status).toBe('idle');

    h.scheduler.onVisibleRenderComplete();
    h.fire();
    h.world.viewport = snapshot(200, 200, 230, 220);
    await h.settle();
    expect(h.calls).toHaveLength(2);
    expect(h.calls[1].minBlockX).toBe(400);
    expect(h.world.state.status).toBe('loading');
  });

  it('a viewport change that keeps the request key keeps the figures', async () => {
    const h = harness();
    h.scheduler.onVisibleRenderComplete();
    h.fire();
    await h.settle();
    h.world.viewport = { ...h.world.viewport!, centerQuartX: 1 };
    h.scheduler.onViewportChange();
    expect(h.world.state.status).toBe('ready');
  });

  it('drops a reply that arrives after the revision changed', async () => {
    const h = harness();
    h.scheduler.onVisibleRenderComplete();
    h.fire();
    h.world.revision = 's:2';
    await h.settle();
    expect(h.world.state.status).toBe('loading');
  });
});
