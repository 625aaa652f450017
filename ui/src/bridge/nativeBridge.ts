// The page's side of the desktop program's command bridge: named commands over POST, two
// events over one server-sent-events stream. The launch token arrives in the address's hash.
import { NATIVE_FAILURE_KINDS, type NativeFailureKind } from './nativeFailureKinds.generated';

export type { NativeFailureKind } from './nativeFailureKinds.generated';

/**
 * The native side answered the command with a failure: the message is its text, unchanged; the kind
 * is what the page may act on ("failed" for every failure it only shows).
 */
export class NativeCommandError extends Error {
  readonly kind: NativeFailureKind;

  constructor(message: string, kind: NativeFailureKind = 'failed') {
    super(message);
    this.name = 'NativeCommandError';
    this.kind = kind;
  }
}

/** The kind of a native command failure; null for anything else (a bridge failure, a page error). */
export function nativeFailureKind(error: unknown): NativeFailureKind | null {
  return error instanceof NativeCommandError ? error.kind : null;
}

function isNativeFailureKind(value: unknown): value is NativeFailureKind {
  return (NATIVE_FAILURE_KINDS as readonly unknown[]).includes(value);
}

/** A rejection body {kind, message}; a kind this page does not know counts as "failed". */
export function readNativeFailure(body: string): NativeCommandError {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return new NativeCommandError(body);
  }
  if (typeof parsed !== 'object' || parsed === null) return new NativeCommandError(body);
  const { kind, message } = parsed as { kind?: unknown; message?: unknown };
  if (typeof message !== 'string') return new NativeCommandError(body);
  return new NativeCommandError(message, isNativeFailureKind(kind) ? kind : 'failed');
}

/** The command never got an answer from the native side (not reachable, refused, or no token). */
export class BridgeUnavailableError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'BridgeUnavailableError';
  }
}

export type CommandArgs = Record<string, unknown>;
export type CommandInvoker = (command: string, args?: CommandArgs) => Promise<unknown>;
export type NativeEventName = 'vrl-control-request' | 'vrl-update-progress';

export interface NativeBridge {
  invoke: CommandInvoker;
  /** Calls `handler` with each event's parsed data; returns a function that stops listening. */
  listen(event: NativeEventName, handler: (payload: unknown) => void): () => void;
  /** True once the native side has answered any command (a reply or a command failure). */
  hasAnswered(): boolean;
  whenAnswered(): Promise<void>;
}

export interface NativeBridgeEnvironment {
  fetch: typeof fetch;
  location: Pick<Location, 'hash' | 'pathname' | 'search' | 'origin'>;
  history?: Pick<History, 'replaceState'>;
  EventSource?: typeof EventSource;
}

const TOKEN_PATTERN = /(?:^#|&)token=([0-9a-f]{64})(?:&|$)/;

/** Reads the token from `#token=...` and removes it from the address bar. */
export function takeLaunchToken(env: Pick<NativeBridgeEnvironment, 'location' | 'history'>): string | null {
  const match = TOKEN_PATTERN.exec(env.location.hash);
  if (!match) return null;
  env.history?.replaceState(null, '', `${env.location.pathname}${env.location.search}`);
  return match[1]!;
}

export function createNativeBridge(env: NativeBridgeEnvironment): NativeBridge {
  const token = takeLaunchToken(env);
  let answered = false;
  let announceAnswered: () => void = () => {};
  const answeredPromise = new Promise<void>((resolve) => {
    announceAnswered = resolve;
  });
  const noteAnswered = () => {
    if (!answered) {
      answered = true;
      announceAnswered();
    }
  };

  async function invoke(command: string, args: CommandArgs = {}): Promise<unknown> {
    if (token === null) throw new BridgeUnavailableError('native bridge token missing from the page address');
    let response: Response;
    try {
      response = await env.fetch(`/invoke/${encodeURIComponent(command)}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-VRL-Token': token },
        body: JSON.stringify(args),
      });
    } catch (error) {
      throw new BridgeUnavailableError(`native bridge unreachable: ${errorText(error)}`);
    }
    if (response.status === 200) {
      noteAnswered();
      const type = response.headers.get('Content-Type') ?? '';
      if (type.startsWith('application/octet-stream')) return new Uint8Array(await response.arrayBuffer());
      return response.json();
    }
    const body = await response.text().catch(() => '');
    if (response.status === 422) {
      noteAnswered();
      throw readNativeFailure(body);
    }
    throw new BridgeUnavailableError(`native bridge answered HTTP ${response.status}${body ? `: ${body}` : ''}`);
  }

  let source: EventSource | null = null;
  const handlers = new Map<NativeEventName, Set<(payload: unknown) => void>>();

  function ensureSource(): EventSource | null {
    if (source || token === null || !env.EventSource) return source;
    source = new env.EventSource(`/events?token=${token}`);
    return source;
  }

  function listen(event: NativeEventName, handler: (payload: unknown) => void): () => void {
    const es = ensureSource();
    if (!es) return () => {};
    let set = handlers.get(event);
    if (!set) {
      set = new Set();
      handlers.set(event, set);
      es.addEventListener(event, (message) => {
        let payload: unknown;
        try {
          payload = JSON.parse((message as MessageEvent<string>).data);
        } catch {
          return;
        }
        for (const h of handlers.get(event) ?? []) h(payload);
      });
    }
    set.add(handler);
    return () => {
      set!.delete(handler);
    };
  }

  return { invoke, listen, hasAnswered: () => answered, whenAnswered: () => answeredPromise };
}

export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

let pageBridge: NativeBridge | null = null;

/** The bridge of this page, made on first use from the browser's globals. */
export function getNativeBridge(): NativeBridge {
  pageBridge ??= createNativeBridge({
    fetch: globalThis.fetch.bind(globalThis),
    location: globalThis.location,
    history: globalThis.history,
    EventSource: globalThis.EventSource,
  });
  return pageBridge;
}
