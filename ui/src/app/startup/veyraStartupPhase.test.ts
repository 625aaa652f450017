import { describe, expect, it } from 'vitest';
import { BridgeUnavailableError, NativeCommandError } from '../../bridge/nativeBridge';
import {
  canStartMapRender,
  createInitialApplicationState,
  markDegraded,
  markMapVisible,
  markNativeCoreReady,
  markSourceProfileRestored,
} from './veyraApplicationApi';
import { createDefaultSourceProfileState } from '../../sources/sourceProfileState';
import { STARTUP_PHASE_LABELS, createUnifiedProgressView, type VeyraStartupPhase } from './veyraStartupPhase';

describe('unified progress view', () => {
  it.each([
    ['shell-visible', 'Starting Relief Lab...', 5],
    ['native-core-loading', 'Starting native core...', 20],
    ['profile-restoring', 'Restoring profile...', 45],
    ['source-index-ready', 'Map label', 63],
    ['first-map-visible', 'Map label', 63],
    ['ready', 'Map label', 63],
    ['degraded', 'Degraded', 100],
  ] as const)('%s shows %s at %d%%', (phase, label, percent) => {
    expect(createUnifiedProgressView(phase as VeyraStartupPhase, 'Map label', 62.5)).toEqual({ label, percent });
  });

  it('clamps the map percent into 0..100', () => {
    expect(createUnifiedProgressView('ready', 'x', 140).percent).toBe(100);
    expect(createUnifiedProgressView('ready', 'x', -3).percent).toBe(0);
    expect(createUnifiedProgressView('ready', 'x', Number.NaN).percent).toBe(0);
  });

  it('labels every phase for the Meta workspace', () => {
    expect(Object.values(STARTUP_PHASE_LABELS)).toEqual([
      'Shell visible',
      'Native core',
      'Profile restore',
      'Source stack',
      'First map',
      'Ready',
      'Degraded',
    ]);
  });
});

describe('application state', () => {
  const now = 1_765_000_000_000;

  it('starts visible with a fresh vanilla session and the core not ready', () => {
    const state = createInitialApplicationState(now);
    expect(state.phase).toBe('shell-visible');
    expect(state.nativeCoreReady).toBe(false);
    expect(state.session).toMatchObject({
      id: `vrl-${now.toString(36)}`,
      minecraftVersion: '1_21_1',
      seed: '0',
      dimension: 'minecraft:overworld',
      sourceStackFingerprint: 'vanilla:1.21.1:minecraft:overworld',
    });
  });

  it.each([
    [new Error('tile failed'), 'Error: tile failed'],
    [new NativeCommandError("stale render run '4' for layer 'main' (latest is 21)"), "Error: stale render run '4' for layer 'main' (latest is 21)"],
    [new BridgeUnavailableError('native bridge unreachable: Failed to fetch'), 'Error: native bridge unreachable: Failed to fetch'],
    ['Native core unavailable: no answer', 'Native core unavailable: no answer'],
  ])('shows %o on the error line as %j', (error, line) => {
    expect(markDegraded(createInitialApplicationState(now), error).lastError).toBe(line);
  });

  it('returns new states and leaves the old ones unchanged', () => {
    const initial = createInitialApplicationState(now);
    const degraded = markDegraded(initial, new Error('tile failed'));
    expect(degraded.lastError).toBe('Error: tile failed');
    expect(initial.lastError).toBeUndefined();
    const ready = markNativeCoreReady(degraded);
    expect(ready).toMatchObject({ phase: 'profile-restoring', nativeCoreReady: true });
    expect('lastError' in ready).toBe(false);
    expect(degraded.phase).toBe('degraded');
  });

  it('updates the session from a restored profile', () => {
    const profile = createDefaultSourceProfileState(0);
    profile.snapshot = { ...profile.snapshot, seed: '42', dimension: 'minecraft:the_end', mapViewMode: 'cave-full', yLevel: 40 };
    const state = markSourceProfileRestored(createInitialApplicationState(now), profile, now + 5);
    expect(state.phase).toBe('source-index-ready');
    expect(state.session).toMatchObject({
      id: `vrl-${now.toString(36)}`,
      seed: '42',
      dimension: 'minecraft:the_end',
      createdAt: now + 5,
      sourceStackFingerprint: 'profile:1.21.1:minecraft:the_end:42:vanilla::view:cave-full:y:40',
    });
  });

  it('moves to ready on the first visible map and back from degraded, keeping the last error', () => {
    const degraded = markDegraded(markNativeCoreReady(createInitialApplicationState(now)), 'map error');
    const visible = markMapVisible(degraded);
    expect(visible.phase).toBe('ready');
    expect(visible.lastError).toBe('map error');
    expect(markMapVisible(visible)).toBe(visible);
  });

  it('lets the map render only when the core is ready and the profile decided', () => {
    expect(canStartMapRender({ nativeCoreReady: true }, true)).toBe(true);
    expect(canStartMapRender({ nativeCoreReady: true }, false)).toBe(false);
    expect(canStartMapRender({ nativeCoreReady: false }, true)).toBe(false);
  });
});
