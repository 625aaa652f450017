// The page's side of the desktop program's command bridge: named commands over POST, two
// events over one server-sent-events stream. The launch token arrives in the address's hash
// and is kept for the tab (its session storage), so a reload keeps working.
import { NATIVE_FAILURE_KINDS, type NativeFailureKind } from './nativeFailureKinds.generated';
import type { NativeCommandName, NativeEventName } from './nativeCommands.generated';
import { errorText } from '../shared/errorText';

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

/**
 * The page has no launch token, or one the program refuses: no command can ever be answered, and
 * no retry helps; only the address the program printed does.
 */
export class LaunchTokenError extends BridgeUnavailableError {
  constructor(message: string) {
    super(message);
    this.name = 'LaunchTokenError';
  }
}

/**
 * The page has gone quiet (another page of the program is the active one): it sends nothing more.
 * Not a bridge failure, so nothing retries it.
 */
export class PageInactiveError extends Error {
  constructor() {
    super('this page is no longer the active page of VEYRA Relief Lab');
    this.name = 'PageInactiveError';
  }
}

export type CommandArgs = Record<string, unknown>;
export type CommandInvoker = (command: NativeCommandName, args?: CommandArgs) => Promise<unknown>;
export type { NativeEventName };

export interface NativeBridge {
  invoke: CommandInvoker;
  /** A command whose JSON arguments the caller has made, as a blob: a large one is never copied on the page's thread. */
  invokeWithBody(command: NativeCommandName, body: Blob): Promise<unknown>;
  /** Calls `handler` with each event's parsed data; returns a function that stops listening. */
  listen(event: NativeEventName, handler: (payload: unknown) => void): () => void;
  /** True when the page holds a launch token: it runs inside the desktop program. */
  hasLaunchToken(): boolean;
  /** The name this page gives its event stream, so the program can send an event to this page alone. */
  readonly pageStreamName: string | undefined;
  /** Resolves once the event stream has first connected: events sent from then on reach this page. */
  whenEventsOpen(): Promise<void>;
  /** True once the native side has answered any command (a reply or a command failure). */
  hasAnswered(): boolean;
  whenAnswered(): Promise<void>;
  /** For good: closes the event stream and refuses every later command without sending it. */
  goQuiet(): void;
}

export interface NativeBridgeEnvironment {
  fetch: typeof fetch;
  location: Pick<Location, 'hash' | 'pathname' | 'search' | 'origin'>;
  history?: Pick<History, 'replaceState'>;
  /** The tab's session storage: the token outlives a reload of the tab, and nothing else. */
  sessionStorage?: Pick<Storage, 'getItem' | 'setItem'>;
  EventSource?: typeof EventSource;
  /** Names this page's event stream (letters, digits and hyphens, as a UUID). */
  pageStreamName?: string;
}

const TOKEN_PATTERN = /(?:^#|&)token=([0-9a-f]{64})(?:&|$)/;
const KEPT_TOKEN_PATTERN = /^[0-9a-f]{64}$/;
export const LAUNCH_TOKEN_STORAGE_KEY = 'veyra-relief-lab-next.launch-token';

/** Where a page without a (current) token finds the address that carries one. */
export const TOKEN_ADDRESS_HINT =
  'open the address that veyra_relief_lab_next printed on its standard output when it started ' +
  '(the line "VRL page: http://127.0.0.1:<port>/#token=<token>")';
export const TOKEN_MISSING_MESSAGE = `This page was opened without its launch token: ${TOKEN_ADDRESS_HINT}`;
/** The program answers a missing or wrong token with this status, whatever else it refuses with 403. */
const TOKEN_REFUSED_STATUS = 401;
export const TOKEN_REFUSED_MESSAGE = `The program did not accept this page's launch token: ${TOKEN_ADDRESS_HINT}`;

/**
 * The token from `#token=...`, removed from the address bar and kept for the tab; without one in
 * the address, the token kept by an earlier load of this tab.
 */
export function takeLaunchToken(
  env: Pick<NativeBridgeEnvironment, 'location' | 'history' | 'sessionStorage'>,
): string | null {
  const match = TOKEN_PATTERN.exec(env.location.hash);
  if (match) {
    env.history?.replaceState(null, '', `${env.location.pathname}${env.location.search}`);
    try {
      env.sessionStorage?.setItem(LAUNCH_TOKEN_STORAGE_KEY, match[1]!);
    } catch {
      // Storage refused (a private mode): this load still works, a reload will not.
    }
    return match[1]!;
  }
  try {
    const kept = env.sessionStorage?.getItem(LAUNCH_TOKEN_STORAGE_KEY);
    return kept && KEPT_TOKEN_PATTERN.test(kept) ? kept : null;
  } catch {
    return null;
  }
}

export function createNativeBridge(env: NativeBridgeEnvironment): NativeBridge {
  const token = takeLaunchToken(env);
  let quiet = false;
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

  function invoke(command: NativeCommandName, args: CommandArgs = {}): Promise<unknown> {
    return send(command, JSON.stringify(args));
  }

  async function send(command: NativeCommandName, body: string | Blob): Promise<unknown> {
    if (quiet) throw new PageInactiveError();
    if (token === null) throw new LaunchTokenError(TOKEN_MISSING_MESSAGE);
    let response: Response;
    try {
      response = await env.fetch(`/invoke/${encodeURIComponent(command)}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-VRL-Token': token },
        body,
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
    if (response.status === TOKEN_REFUSED_STATUS) throw new LaunchTokenError(TOKEN_REFUSED_MESSAGE);
    const answer = await response.text().catch(() => '');
    if (response.status === 422) {
      noteAnswered();
      throw readNativeFailure(answer);
    }
    throw new BridgeUnavailableError(`native bridge answered HTTP ${response.status}${answer ? `: ${answer}` : ''}`);
  }

  let source: EventSource | null = null;
  let announceEventsOpen: () => void = () => {};
  const eventsOpen = new Promise<void>((resolve) => {
    announceEventsOpen = resolve;
  });
  const handlers = new Map<NativeEventName, Set<(payload: unknown) => void>>();

  function ensureSource(): EventSource | null {
    if (source || quiet || token === null || !env.EventSource) return source;
    const page = env.pageStreamName ? `&page=${encodeURIComponent(env.pageStreamName)}` : '';
    source = new env.EventSource(`/events?token=${token}${page}`);
    source.addEventListener('open', () => announceEventsOpen());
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

  function goQuiet() {
    quiet = true;
    source?.close();
    source = null;
  }

  return {
    invoke,
    invokeWithBody: send,
    listen,
    hasLaunchToken: () => token !== null,
    pageStreamName: env.pageStreamName,
    whenEventsOpen: () => eventsOpen,
    hasAnswered: () => answered,
    whenAnswered: () => answeredPromise,
    goQuiet,
  };
}

/** Reading `sessionStorage` itself throws where storage is disabled. */
function storageOrNothing(): Storage | undefined {
  try {
    return globalThis.sessionStorage;
  } catch {
    return undefined;
  }
}

let pageBridge: NativeBridge | null = null;

/** The bridge of this page, made on first use from the browser's globals. */
export function getNativeBridge(): NativeBridge {
  pageBridge ??= createNativeBridge({
    fetch: globalThis.fetch.bind(globalThis),
    location: globalThis.location,
    history: globalThis.history,
    sessionStorage: storageOrNothing(),
    EventSource: globalThis.EventSource,
    pageStreamName: globalThis.crypto?.randomUUID?.(),
  });
  return pageBridge;
}
