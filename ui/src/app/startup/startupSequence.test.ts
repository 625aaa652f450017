import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BridgeUnavailableError, LaunchTokenError, TOKEN_REFUSED_MESSAGE } from '../../bridge/nativeBridge';
import { defaultVrlSettings } from '../../settings/vrlSettings';
import type { LoadedVrlSettings } from '../../settings/vrlSettingsPersistence';
import { NATIVE_RECOVERY_RETRY_MS, runStartup, type StartupHost } from './startupSequence';

interface Harness {
  host: StartupHost;
  log: string[];
  resolveSettings(loaded?: Partial<LoadedVrlSettings>): void;
  setAnswered(value: boolean): void;
}

function harness(overrides: Partial<StartupHost> = {}, options: { initialSavePending?: boolean } = {}): Harness {
  const log: string[] = [];
  let answered = false;
  let resolveSettings!: (loaded: LoadedVrlSettings) => void;
  const settings = new Promise<LoadedVrlSettings>((resolve) => {
    resolveSettings = resolve;
  });
  const host: StartupHost = {
    loadSettings: () => settings,
    applySettings: (loaded) => log.push(`apply:${loaded.origin}`),
    setAttachedControlStop: () => log.push('attached-control-running'),
    setSettingsMessage: (m) => log.push(`message:${m}`),
    markNativeCoreLoading: () => log.push('phase:native-core-loading'),
    markNativeCoreReady: () => log.push('phase:profile-restoring'),
    markDegraded: (e) => log.push(`degraded:${e}`),
    nativeAnswered: () => answered,
    initialSavePending: () => options.initialSavePending ?? false,
    saveSettingsNow: async () => {
      log.push('save');
      return true;
    },
    restoreConfiguredProfile: async () => {
      log.push('restore');
    },
    setProfileBootstrapped: () => log.push('bootstrapped'),
    stopped: () => false,
    ...overrides,
  };
  return {
    host,
    log,
    resolveSettings: (loaded = {}) => resolveSettings({ document: defaultVrlSettings(), origin: 'loaded', ...loaded }),
    setAnswered: (value) => {
      answered = value;
    },
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('page start-up', () => {
  it('marks the native core ready only once the program has answered, however long that takes', async () => {
    const h = harness();
    const done = runStartup(h.host);
    expect(h.log).toEqual(['phase:native-core-loading']);
    await vi.advanceTimersByTimeAsync(80);
    // 80 ms have passed but nothing has answered: the core is not ready yet.
    expect(h.log).toEqual(['phase:native-core-loading']);
    await vi.advanceTimersByTimeAsync(3000);
    expect(h.log).not.toContain('phase:profile-restoring');
    h.setAnswered(true);
    h.resolveSettings();
    await done;
    expect(h.log).toEqual(['phase:native-core-loading', 'apply:loaded', 'phase:profile-restoring', 'restore', 'bootstrapped']);
  });

  it('waits at least 80 ms even when the program answers at once', async () => {
    const h = harness();
    h.setAnswered(true);
    h.resolveSettings();
    const done = runStartup(h.host);
    await vi.advanceTimersByTimeAsync(79);
    expect(h.log).toEqual(['phase:native-core-loading', 'apply:loaded']);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(h.log.slice(2)).toEqual(['phase:profile-restoring', 'restore', 'bootstrapped']);
  });

  it('says at once what to do when the program will not take the page\'s token, and asks no more', async () => {
    const h = harness();
    const load = vi.fn(h.host.loadSettings);
    h.host.loadSettings = load;
    h.resolveSettings({ origin: 'migrated', bridgeFailure: new LaunchTokenError(TOKEN_REFUSED_MESSAGE) });
    const done = runStartup(h.host);
    // Neither the readiness delay nor a retry stands before the message.
    await vi.advanceTimersByTimeAsync(0);
    const shown = ['phase:native-core-loading', 'apply:migrated', `degraded:${TOKEN_REFUSED_MESSAGE}`, 'bootstrapped'];
    expect(h.log).toEqual(shown);
    await vi.advanceTimersByTimeAsync(NATIVE_RECOVERY_RETRY_MS * 3);
    await done;
    expect(h.log).toEqual(shown);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('degrades instead of claiming readiness while the program has not answered, and recovers when it does', async () => {
    const unreachable = { origin: 'migrated' as const, bridgeFailure: new BridgeUnavailableError('native bridge unreachable: connection refused') };
    let later: LoadedVrlSettings = { document: defaultVrlSettings(), ...unreachable };
    const restored: string[] = [];
    const h = harness({
      restoreConfiguredProfile: async (document) => {
        restored.push(document.settings.map.seed);
      },
    });
    h.host.loadSettings = vi.fn(h.host.loadSettings).mockImplementation(async () => later);
    const first = new Promise<LoadedVrlSettings>((resolve) => resolve({ document: defaultVrlSettings(), ...unreachable }));
    vi.mocked(h.host.loadSettings).mockImplementationOnce(() => first);
    const done = runStartup(h.host);
    await vi.advanceTimersByTimeAsync(80);
    expect(h.log).toContain('degraded:Native core unavailable: native bridge unreachable: connection refused');
    expect(h.log).not.toContain('phase:profile-restoring');
    // Still no answer: no second degrade line, nothing restored, the map held back.
    await vi.advanceTimersByTimeAsync(NATIVE_RECOVERY_RETRY_MS * 3);
    expect(h.log.filter((line) => line.startsWith('degraded:'))).toHaveLength(1);
    expect(h.log).not.toContain('bootstrapped');
    // The program answers late: its document is applied, the core is ready, the profile restored.
    const document = defaultVrlSettings();
    document.settings.map.seed = '42';
    later = { document, origin: 'loaded' };
    h.setAnswered(true);
    await vi.advanceTimersByTimeAsync(NATIVE_RECOVERY_RETRY_MS);
    await done;
    expect(h.log.slice(-3)).toEqual(['apply:loaded', 'phase:profile-restoring', 'bootstrapped']);
    expect(restored).toEqual(['42']);
  });

  it('stops loading once the shell is taken down while the program has not answered', async () => {
    let stopped = false;
    const h = harness({ stopped: () => stopped });
    const unreachable = { origin: 'migrated' as const, bridgeFailure: new BridgeUnavailableError('native bridge unreachable: connection refused') };
    const load = vi.fn(async (): Promise<LoadedVrlSettings> => ({ document: defaultVrlSettings(), ...unreachable }));
    h.host.loadSettings = load;
    const done = runStartup(h.host);
    await vi.advanceTimersByTimeAsync(80 + NATIVE_RECOVERY_RETRY_MS);
    expect(load).toHaveBeenCalledTimes(2);
    stopped = true;
    await vi.advanceTimersByTimeAsync(NATIVE_RECOVERY_RETRY_MS);
    await done;
    expect(load).toHaveBeenCalledTimes(2);
    expect(h.log).not.toContain('restore');
  });

  it('writes a pending first save before restoring the profile', async () => {
    const h = harness({}, { initialSavePending: true });
    h.setAnswered(true);
    h.resolveSettings({ origin: 'migrated' });
    const done = runStartup(h.host);
    await vi.advanceTimersByTimeAsync(80);
    await done;
    expect(h.log.slice(-3)).toEqual(['save', 'restore', 'bootstrapped']);
  });

  it('reports a failing restore and still releases the map', async () => {
    const h = harness({
      restoreConfiguredProfile: async () => {
        throw new Error('summary exploded');
      },
    });
    h.setAnswered(true);
    h.resolveSettings();
    const done = runStartup(h.host);
    await vi.advanceTimersByTimeAsync(80);
    await done;
    expect(h.log.slice(-2)).toEqual(['message:Startup profile restore unavailable: summary exploded', 'bootstrapped']);
  });

  it('goes on when the attached-control bridge cannot start', async () => {
    const h = harness({ startAttachedControl: async () => Promise.reject(new Error('event stream refused')) });
    h.setAnswered(true);
    h.resolveSettings();
    const done = runStartup(h.host);
    await vi.advanceTimersByTimeAsync(80);
    await done;
    expect(h.log).toContain('message:Attached control unavailable: event stream refused');
    expect(h.log.at(-1)).toBe('bootstrapped');
  });
});
