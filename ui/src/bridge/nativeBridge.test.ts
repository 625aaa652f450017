import { describe, expect, it, vi } from 'vitest';
import {
  BridgeUnavailableError,
  LAUNCH_TOKEN_STORAGE_KEY,
  LaunchTokenError,
  NativeCommandError,
  PageInactiveError,
  TOKEN_MISSING_MESSAGE,
  TOKEN_REFUSED_MESSAGE,
  createNativeBridge,
  nativeFailureKind,
  readNativeFailure,
  takeLaunchToken,
} from './nativeBridge';

const TOKEN = 'ab'.repeat(32);

function environment(reply: (url: string, init: RequestInit) => Promise<Response>, hash = `#token=${TOKEN}`) {
  const replaceState = vi.fn();
  const fetch = vi.fn(reply);
  return {
    env: {
      fetch: fetch as unknown as typeof globalThis.fetch,
      location: { hash, pathname: '/', search: '', origin: 'http://127.0.0.1:4000' },
      history: { replaceState },
    },
    fetch,
    replaceState,
  };
}

function tabStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
  };
}

describe('launch token', () => {
  it('is read from the hash and removed from the address bar', () => {
    const { env, replaceState } = environment(async () => new Response());
    expect(takeLaunchToken(env)).toBe(TOKEN);
    expect(replaceState).toHaveBeenCalledWith(null, '', '/');
  });

  it('is kept for the tab, so a reload without it in the address still has it', () => {
    const storage = tabStorage();
    const first = environment(async () => new Response());
    expect(takeLaunchToken({ ...first.env, sessionStorage: storage })).toBe(TOKEN);
    expect(storage.items.get(LAUNCH_TOKEN_STORAGE_KEY)).toBe(TOKEN);
    const reload = environment(async () => new Response(), '');
    expect(takeLaunchToken({ ...reload.env, sessionStorage: storage })).toBe(TOKEN);
    expect(reload.replaceState).not.toHaveBeenCalled();
  });

  it('takes a new token from the address over the kept one', () => {
    const storage = tabStorage({ [LAUNCH_TOKEN_STORAGE_KEY]: 'cd'.repeat(32) });
    const { env } = environment(async () => new Response());
    expect(takeLaunchToken({ ...env, sessionStorage: storage })).toBe(TOKEN);
    expect(storage.items.get(LAUNCH_TOKEN_STORAGE_KEY)).toBe(TOKEN);
  });

  it.each([
    ['nothing kept', {}],
    ['a malformed kept value', { [LAUNCH_TOKEN_STORAGE_KEY]: 'not-a-token' }],
  ])('is absent with %s and none in the address', (_name, initial) => {
    const { env } = environment(async () => new Response(), '');
    expect(takeLaunchToken({ ...env, sessionStorage: tabStorage(initial) })).toBeNull();
  });

  it('still works for the load when the storage refuses', () => {
    const refusing = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    };
    const { env } = environment(async () => new Response());
    expect(takeLaunchToken({ ...env, sessionStorage: refusing })).toBe(TOKEN);
    expect(takeLaunchToken({ ...environment(async () => new Response(), '').env, sessionStorage: refusing })).toBeNull();
  });

  it.each(['', '#token=short', `#other=${TOKEN}`, `#token=${TOKEN.toUpperCase()}`])('is absent for %j', (hash) => {
    const { env, replaceState } = environment(async () => new Response(), hash);
    expect(takeLaunchToken(env)).toBeNull();
    expect(replaceState).not.toHaveBeenCalled();
  });
});

describe('invoke', () => {
  it('posts the arguments with the token and returns the JSON reply', async () => {
    const { env, fetch } = environment(async () => Response.json({ status: 'missing' }));
    const bridge = createNativeBridge(env);
    expect(bridge.hasAnswered()).toBe(false);
    await expect(bridge.invoke('load_vrl_settings', {})).resolves.toEqual({ status: 'missing' });
    const [url, init] = fetch.mock.calls[0]!;
    expect(url).toBe('/invoke/load_vrl_settings');
    expect(init.method).toBe('POST');
    expect((init.headers as Record<string, string>)['X-VRL-Token']).toBe(TOKEN);
    expect(init.body).toBe('{}');
    expect(bridge.hasAnswered()).toBe(true);
    await expect(bridge.whenAnswered()).resolves.toBeUndefined();
  });

  it('returns raw bytes for a byte reply', async () => {
    const { env } = environment(
      async () => new Response(new Uint8Array([1, 2, 3]), { headers: { 'Content-Type': 'application/octet-stream' } }),
    );
    const reply = await createNativeBridge(env).invoke('sample_preview_tile', { revision: 'r:1' });
    expect(reply).toEqual(new Uint8Array([1, 2, 3]));
  });

  it('rejects with the command failure text unchanged and its kind, which still counts as an answer', async () => {
    const { env } = environment(
      async () => Response.json({ kind: 'failed', message: 'VRL settings payload must be an object.' }, { status: 422 }),
    );
    const bridge = createNativeBridge(env);
    const failure = bridge.invoke('save_vrl_settings', { document: {} });
    await expect(failure).rejects.toBeInstanceOf(NativeCommandError);
    await expect(failure).rejects.toThrow(/^VRL settings payload must be an object\.$/);
    await expect(failure).rejects.toMatchObject({ kind: 'failed' });
    expect(bridge.hasAnswered()).toBe(true);
  });

  it.each([
    ['a known kind', '{"kind":"stale-preview-revision","message":"stale preview revision \'s:1\' (latest is \'s:2\')"}', 'stale-preview-revision', "stale preview revision 's:1' (latest is 's:2')"],
    ['a kind this page does not know', '{"kind":"newer-kind","message":"m"}', 'failed', 'm'],
    ['a body that is not a failure record', 'plain text', 'failed', 'plain text'],
    ['a record without a message', '{"kind":"stale-render-run"}', 'failed', '{"kind":"stale-render-run"}'],
  ])('reads %s', (_name, body, kind, message) => {
    const failure = readNativeFailure(body);
    expect([failure.kind, failure.message]).toEqual([kind, message]);
    expect(nativeFailureKind(failure)).toBe(kind);
  });

  // A token refusal is known by its status, whatever the body says; any other refusal is not one.
  it.each([
    ['a refused token', async () => new Response('forbidden', { status: 401 }), LaunchTokenError, TOKEN_REFUSED_MESSAGE],
    ['a refused request', async () => new Response('Missing or wrong token', { status: 403 }), BridgeUnavailableError, 'native bridge answered HTTP 403: Missing or wrong token'],
    ['a server failure', async () => new Response('', { status: 500 }), BridgeUnavailableError, 'native bridge answered HTTP 500'],
    ['an unreachable program', async () => Promise.reject(new TypeError('Failed to fetch')), BridgeUnavailableError, 'native bridge unreachable: Failed to fetch'],
  ])('tells %s apart from a command failure', async (_name, reply, kind, message) => {
    const { env } = environment(reply as () => Promise<Response>);
    const bridge = createNativeBridge(env);
    const failure = bridge.invoke('load_vrl_settings');
    await expect(failure).rejects.toBeInstanceOf(BridgeUnavailableError);
    await expect(failure.catch((error: Error) => [error.constructor, error.message])).resolves.toEqual([kind, message]);
    expect(bridge.hasAnswered()).toBe(false);
  });

  it('sends a body made by the caller as it is, with the same headers and answers', async () => {
    const { env, fetch } = environment(async () => Response.json({ path: '/d/x.png' }));
    const body = new Blob(['{"fileName":"x.png"}']);
    await expect(createNativeBridge(env).invokeWithBody('save_map_png', body)).resolves.toEqual({ path: '/d/x.png' });
    expect(fetch).toHaveBeenCalledWith('/invoke/save_map_png', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-VRL-Token': TOKEN },
      body,
    });
  });

  it('sends nothing without a token, and says where the address with one is printed', async () => {
    const { env, fetch } = environment(async () => Response.json(null), '');
    const failure = createNativeBridge(env).invoke('load_vrl_settings');
    await expect(failure).rejects.toBeInstanceOf(LaunchTokenError);
    await expect(failure).rejects.toThrow(TOKEN_MISSING_MESSAGE);
    for (const message of [TOKEN_MISSING_MESSAGE, TOKEN_REFUSED_MESSAGE]) {
      expect(message).toContain('"VRL page: http://127.0.0.1:<port>/#token=<token>"');
    }
    expect(fetch).not.toHaveBeenCalled();
  });

  it('tells whether the page holds a launch token (runs inside the desktop program)', () => {
    expect(createNativeBridge(environment(async () => Response.json(null)).env).hasLaunchToken()).toBe(true);
    expect(createNativeBridge(environment(async () => Response.json(null), '').env).hasLaunchToken()).toBe(false);
  });
});

class FakeEventSource {
  static last: FakeEventSource | null = null;
  static opened = 0;
  readonly listeners = new Map<string, ((e: { data: string }) => void)[]>();
  closed = false;
  constructor(readonly url: string) {
    FakeEventSource.last = this;
    FakeEventSource.opened += 1;
  }
  close() {
    this.closed = true;
  }
  addEventListener(name: string, fn: (e: { data: string }) => void) {
    this.listeners.set(name, [...(this.listeners.get(name) ?? []), fn]);
  }
  emit(name: string, data: string) {
    for (const fn of this.listeners.get(name) ?? []) fn({ data });
  }
}

describe('events', () => {
  it('opens one stream with the token and hands each named event its parsed data until stopped', () => {
    const { env } = environment(async () => Response.json(null));
    const bridge = createNativeBridge({ ...env, EventSource: FakeEventSource as unknown as typeof EventSource });
    const progress: unknown[] = [];
    const control: unknown[] = [];
    const stop = bridge.listen('vrl-update-progress', (p) => progress.push(p));
    bridge.listen('vrl-control-request', (p) => control.push(p));
    const source = FakeEventSource.last!;
    expect(source.url).toBe(`/events?token=${TOKEN}`);
    source.emit('vrl-update-progress', '{"downloaded":10}');
    source.emit('vrl-update-progress', 'not json');
    source.emit('vrl-control-request', '{"requestId":"r1"}');
    stop();
    source.emit('vrl-update-progress', '{"downloaded":20}');
    expect(progress).toEqual([{ downloaded: 10 }]);
    expect(control).toEqual([{ requestId: 'r1' }]);
    expect(FakeEventSource.last).toBe(source);
  });

  it('names the stream after the page when the page has a name, and says when it has connected', async () => {
    const { env } = environment(async () => Response.json(null));
    const name = '0b4e7a52-9c1d-4f6e-8a3b-2d5c7e9f1a0b';
    const bridge = createNativeBridge({ ...env, EventSource: FakeEventSource as unknown as typeof EventSource, pageStreamName: name });
    bridge.listen('vrl-control-request', () => {});
    expect(FakeEventSource.last!.url).toBe(`/events?token=${TOKEN}&page=${name}`);
    expect(bridge.pageStreamName).toBe(name);
    let open = false;
    void bridge.whenEventsOpen().then(() => (open = true));
    await Promise.resolve();
    expect(open).toBe(false);
    FakeEventSource.last!.emit('open', '');
    await bridge.whenEventsOpen();
  });
});

describe('a quiet page', () => {
  it('closes its event stream for good and refuses every command without sending it', async () => {
    const { env, fetch } = environment(async () => Response.json({ status: 'missing' }));
    const bridge = createNativeBridge({ ...env, EventSource: FakeEventSource as unknown as typeof EventSource });
    bridge.listen('vrl-control-request', () => {});
    const source = FakeEventSource.last!;
    const opened = FakeEventSource.opened;

    bridge.goQuiet();

    expect(source.closed).toBe(true);
    // A listener added later (a start-up step still running) opens no new stream.
    bridge.listen('vrl-update-progress', () => {});
    expect(FakeEventSource.opened).toBe(opened);
    for (const call of [bridge.invoke('save_vrl_settings', { document: {} }), bridge.invokeWithBody('save_map_png', new Blob(['{}']))]) {
      await expect(call).rejects.toBeInstanceOf(PageInactiveError);
      await expect(call).rejects.not.toBeInstanceOf(BridgeUnavailableError);
    }
    expect(fetch).not.toHaveBeenCalled();
  });
});
