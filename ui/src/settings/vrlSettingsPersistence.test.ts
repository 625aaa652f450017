import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BridgeUnavailableError, LaunchTokenError, NativeCommandError, TOKEN_REFUSED_MESSAGE } from '../bridge/nativeBridge';
import type { NativeVrlSettingsLoadResult } from '../bridge/nativeSettingsClient';
import { LEGACY_VRL_SETTINGS_KEYS, defaultVrlSettings, type VrlSettingsV1 } from './vrlSettings';
import { createVrlSettingsPersistence } from './vrlSettingsPersistence';

function memoryStorage(entries: Record<string, string> = {}) {
  const data = new Map(Object.entries(entries));
  return { data, getItem: (k: string) => data.get(k) ?? null, removeItem: (k: string) => void data.delete(k) };
}

function loadResult(status: NativeVrlSettingsLoadResult['status'], document: unknown = null, diagnosticPath: string | null = null) {
  return { status, document, path: '/cfg/vrl-settings.json', diagnosticPath };
}

function setup(options: {
  load: () => Promise<NativeVrlSettingsLoadResult>;
  save?: (doc: VrlSettingsV1) => Promise<unknown>;
  legacy?: Record<string, string>;
}) {
  const storage = memoryStorage(options.legacy);
  const messages: string[] = [];
  const saved: VrlSettingsV1[] = [];
  const save = vi.fn(
    options.save ??
      (async (doc: VrlSettingsV1) => {
        saved.push(doc);
        return { path: '/cfg/vrl-settings.json', backupPath: null };
      }),
  );
  const persistence = createVrlSettingsPersistence({
    load: options.load,
    save: save as never,
    storage,
    setMessage: (m) => messages.push(m),
    retryDelaysMs: [10, 20],
  });
  return { persistence, storage, messages, saved, save };
}

function withHeight(height: number): VrlSettingsV1 {
  const doc = defaultVrlSettings();
  doc.settings.dock.height = height;
  return doc;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('loading the settings document', () => {
  it('normalises a loaded document and needs no first save', async () => {
    const stored = { schema: 'veyra-vrl-settings', version: 1, settings: { dock: { height: 1200 } } };
    const { persistence, messages } = setup({ load: async () => loadResult('loaded', stored) });
    const loaded = await persistence.load();
    expect(loaded.origin).toBe('loaded');
    expect(loaded.document.settings.dock.height).toBe(900);
    expect(persistence.initialSavePending).toBe(false);
    expect(persistence.migrationPending).toBe(false);
    expect(messages).toEqual([]);
  });

  it('migrates the legacy keys when there is no file, and the first save removes them', async () => {
    const legacy = { [LEGACY_VRL_SETTINGS_KEYS[1]]: '444', unrelated: 'x' };
    const { persistence, storage, saved } = setup({ load: async () => loadResult('missing'), legacy });
    const loaded = await persistence.load();
    expect(loaded.document.settings.dock.height).toBe(444);
    expect(persistence.migrationPending).toBe(true);
    expect(persistence.initialSavePending).toBe(true);
    persistence.markHydrated();
    expect(await persistence.saveNow(loaded.document)).toBe(true);
    expect(saved).toHaveLength(1);
    expect(storage.data.has(LEGACY_VRL_SETTINGS_KEYS[1])).toBe(false);
    expect(storage.data.get('unrelated')).toBe('x');
    expect(persistence.migrationPending).toBe(false);
    expect(persistence.initialSavePending).toBe(false);
  });

  it.each([
    ['recovered_corrupt', '/cfg/vrl-settings.corrupt-1765.json', 'Invalid settings preserved at /cfg/vrl-settings.corrupt-1765.json; safe defaults loaded.'],
    ['recovered_unsupported', '/cfg/vrl-settings.unsupported-9.json', 'Invalid settings preserved at /cfg/vrl-settings.unsupported-9.json; safe defaults loaded.'],
    ['recovered_corrupt', null, 'Invalid settings preserved; safe defaults loaded.'],
    ['loaded', null, 'Invalid settings preserved; safe defaults loaded.'],
  ] as const)('starts from defaults after %s (%s) and does not touch the legacy keys', async (status, path, message) => {
    const legacy = { [LEGACY_VRL_SETTINGS_KEYS[0]]: 'diagnostics' };
    const { persistence, messages, storage } = setup({ load: async () => loadResult(status, null, path), legacy });
    const loaded = await persistence.load();
    expect(loaded.document).toEqual(defaultVrlSettings());
    expect(messages).toEqual([message]);
    expect(persistence.initialSavePending).toBe(true);
    persistence.markHydrated();
    await persistence.saveNow(loaded.document);
    expect(storage.data.get(LEGACY_VRL_SETTINGS_KEYS[0])).toBe('diagnostics');
  });

  it('retries a load that never reached the program, then uses its answer', async () => {
    let calls = 0;
    const { persistence } = setup({
      load: async () => {
        calls += 1;
        if (calls < 3) throw new BridgeUnavailableError('native bridge unreachable: connection refused');
        return loadResult('loaded', withHeight(500));
      },
    });
    const pending = persistence.load();
    await vi.runAllTimersAsync();
    const loaded = await pending;
    expect(calls).toBe(3);
    expect(loaded.origin).toBe('loaded');
    expect(loaded.bridgeFailure).toBeUndefined();
    expect(loaded.document.settings.dock.height).toBe(500);
  });

  it('treats an unreachable program as a missing file once the retries are spent', async () => {
    const load = vi.fn(async () => {
      throw new BridgeUnavailableError('native bridge answered HTTP 503');
    });
    const { persistence } = setup({ load });
    const pending = persistence.load();
    await vi.runAllTimersAsync();
    const loaded = await pending;
    expect(load).toHaveBeenCalledTimes(3);
    expect(loaded.origin).toBe('migrated');
    expect(loaded.bridgeFailure?.message).toBe('native bridge answered HTTP 503');
    expect(persistence.initialSavePending).toBe(true);
  });

  it('asks once when the page has no token the program takes: no retry can change that', async () => {
    const refused = new LaunchTokenError(TOKEN_REFUSED_MESSAGE);
    const load = vi.fn(async () => {
      throw refused;
    });
    const { persistence } = setup({ load });
    const pending = persistence.load();
    await vi.runAllTimersAsync();
    const loaded = await pending;
    expect(load).toHaveBeenCalledTimes(1);
    expect(loaded.origin).toBe('migrated');
    expect(loaded.bridgeFailure).toBe(refused);
  });

  it('never writes over a settings file the program could not read', async () => {
    const { persistence, messages, save } = setup({
      load: async () => {
        throw new NativeCommandError('Could not read VRL settings /cfg/vrl-settings.json: invalid UTF-8');
      },
    });
    const loaded = await persistence.load();
    expect(loaded.origin).toBe('unreadable');
    persistence.markHydrated();
    expect(await persistence.saveNow(withHeight(600))).toBe(false);
    persistence.scheduleSave(withHeight(700));
    await vi.advanceTimersByTimeAsync(1000);
    expect(save).not.toHaveBeenCalled();
    expect(messages).toEqual([
      'Settings load unavailable: Could not read VRL settings /cfg/vrl-settings.json: invalid UTF-8; changes are not saved this session.',
    ]);
  });
});

describe('saving the settings document', () => {
  async function hydrated(load = async () => loadResult('loaded', defaultVrlSettings())) {
    const ctx = setup({ load });
    await ctx.persistence.load();
    ctx.persistence.markHydrated();
    return ctx;
  }

  it('saves nothing before hydration', async () => {
    const { persistence, save } = setup({ load: async () => loadResult('missing') });
    await persistence.load();
    persistence.scheduleSave(withHeight(500));
    await vi.advanceTimersByTimeAsync(500);
    expect(await persistence.saveNow(withHeight(500))).toBe(false);
    expect(save).not.toHaveBeenCalled();
  });

  it('saves 180 ms after the last change, restarting the delay on each change', async () => {
    const { persistence, saved } = await hydrated();
    persistence.scheduleSave(withHeight(400));
    await vi.advanceTimersByTimeAsync(179);
    persistence.scheduleSave(withHeight(410));
    await vi.advanceTimersByTimeAsync(179);
    expect(saved).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(saved.map((d) => d.settings.dock.height)).toEqual([410]);
  });

  it('saves the document as it was when scheduled, normalised', async () => {
    const { persistence, saved } = await hydrated();
    const doc = withHeight(2000);
    persistence.scheduleSave(doc);
    doc.settings.dock.height = 170;
    await vi.advanceTimersByTimeAsync(180);
    expect(saved.map((d) => d.settings.dock.height)).toEqual([900]);
  });

  it('skips a save of the document already stored', async () => {
    const { persistence, save } = await hydrated();
    persistence.scheduleSave(defaultVrlSettings());
    await vi.advanceTimersByTimeAsync(200);
    expect(save).not.toHaveBeenCalled();
  });

  it('keeps the legacy keys and reports the failure when a save fails, and tries again on the next change', async () => {
    let fail = true;
    const legacyKey = LEGACY_VRL_SETTINGS_KEYS[4];
    const ctx = setup({
      load: async () => loadResult('missing'),
      legacy: { [legacyKey]: '{}' },
      save: async () => {
        if (fail) throw new NativeCommandError('Could not create VRL settings temp file: disk full');
        return { path: 'p', backupPath: null };
      },
    });
    const loaded = await ctx.persistence.load();
    ctx.persistence.markHydrated();
    expect(await ctx.persistence.saveNow(loaded.document)).toBe(false);
    expect(ctx.messages).toEqual(['Settings save unavailable: Could not create VRL settings temp file: disk full']);
    expect(ctx.storage.data.has(legacyKey)).toBe(true);
    expect(ctx.persistence.migrationPending).toBe(true);
    fail = false;
    ctx.persistence.scheduleSave(loaded.document);
    await vi.advanceTimersByTimeAsync(180);
    expect(ctx.storage.data.has(legacyKey)).toBe(false);
    expect(ctx.persistence.initialSavePending).toBe(false);
  });

  it('cancels a pending save when disposed', async () => {
    const { persistence, save } = await hydrated();
    persistence.scheduleSave(withHeight(480));
    persistence.dispose();
    await vi.advanceTimersByTimeAsync(1000);
    expect(save).not.toHaveBeenCalled();
  });
});
