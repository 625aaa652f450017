// A small client of the W3C WebDriver protocol (JSON over HTTP): the commands the page's tests in
// WebKitGTK use.
import { HANG_GUARD_MS, waitUntil } from '../src/testing/hangGuard';

/** The key under which the protocol hands back an element reference. */
const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

/** A failure reply: `code` is the protocol's error code (e.g. "no such element"). */
export class WebDriverError extends Error {
  constructor(
    readonly code: string,
    message: string,
  ) {
    super(`WebDriver ${code}: ${message}`);
  }
}

export interface WebDriverElement {
  id: string;
  selector: string;
}

export interface ElementRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A command the driver has not answered by the guard against a hang is taken as hung. */
async function send(method: 'GET' | 'POST' | 'DELETE', url: string, body?: unknown): Promise<unknown> {
  const response = await fetch(url, {
    method,
    headers: body === undefined ? undefined : { 'Content-Type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(HANG_GUARD_MS),
  }).catch((error: Error) => {
    throw new Error(`${method} ${url}: ${error.message}`);
  });
  const reply = (await response.json()) as { value?: unknown };
  const value = reply.value as { error?: unknown; message?: unknown } | null | undefined;
  if (!response.ok || (value && typeof value === 'object' && typeof value.error === 'string')) {
    throw new WebDriverError(String(value?.error ?? response.status), String(value?.message ?? ''));
  }
  return reply.value;
}

/** Whether the driver at `endpoint` answers and takes a new session. */
export async function driverReady(endpoint: string): Promise<boolean> {
  try {
    const status = (await send('GET', `${endpoint}/status`)) as { ready?: boolean };
    return status.ready === true;
  } catch {
    return false;
  }
}

export class WebDriverSession {
  private constructor(
    private readonly base: string,
    readonly capabilities: Record<string, unknown>,
  ) {}

  static async create(endpoint: string, alwaysMatch: Record<string, unknown>): Promise<WebDriverSession> {
    const created = (await send('POST', `${endpoint}/session`, { capabilities: { alwaysMatch } })) as {
      sessionId: string;
      capabilities: Record<string, unknown>;
    };
    const session = new WebDriverSession(`${endpoint}/session/${created.sessionId}`, created.capabilities);
    // A find waits for its element to appear (a panel's controls are made after the panel shows).
    await session.command('POST', '/timeouts', { implicit: HANG_GUARD_MS });
    return session;
  }

  private command(method: 'GET' | 'POST' | 'DELETE', path: string, body?: unknown): Promise<unknown> {
    return send(method, `${this.base}${path}`, method === 'POST' ? (body ?? {}) : undefined);
  }

  async navigate(url: string): Promise<void> {
    await this.command('POST', '/url', { url });
  }

  async refresh(): Promise<void> {
    await this.command('POST', '/refresh');
  }

  async setWindowSize(width: number, height: number): Promise<void> {
    await this.command('POST', '/window/rect', { width, height });
  }

  /**
   * Runs `probe` in the page with one argument and returns its (awaited) result. The function is
   * sent as its source text, so it must not use anything from the test's scope.
   */
  async execute<A, R>(probe: (arg: A) => R, arg: A): Promise<Awaited<R>> {
    const script = `return (${probe.toString()}).apply(null, arguments);`;
    return (await this.command('POST', '/execute/sync', { script, args: [arg] })) as Awaited<R>;
  }

  /** Polls `probe` until it returns something other than null, undefined or false. */
  async waitFor<A, R>(what: string, probe: (arg: A) => R, arg: A): Promise<NonNullable<Awaited<R>>> {
    return (await waitUntil(what, () => this.execute(probe, arg), 100)) as NonNullable<Awaited<R>>;
  }

  async find(selector: string): Promise<WebDriverElement> {
    const found = (await this.command('POST', '/element', { using: 'css selector', value: selector })) as Record<string, string>;
    const id = found[ELEMENT_KEY];
    if (typeof id !== 'string') throw new Error(`the driver named no element for ${selector}`);
    return { id, selector };
  }

  async click(element: WebDriverElement): Promise<void> {
    await this.command('POST', `/element/${element.id}/click`);
  }

  /** A left click at a point of the viewport (CSS pixels), as the pointer would make it. */
  async clickAt(x: number, y: number): Promise<void> {
    const pointer = [
      { type: 'pointerMove', duration: 0, x: Math.round(x), y: Math.round(y), origin: 'viewport' },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerUp', button: 0 },
    ];
    await this.command('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: pointer }] });
    await this.command('DELETE', '/actions');
  }

  /**
   * Moves the mouse through the given points of the viewport (CSS pixels), pressing its left
   * button at the first; the button stays down, between calls too, until `releaseMouse`.
   */
  async pressAndMove(points: readonly { x: number; y: number }[]): Promise<void> {
    const moves = points.map(({ x, y }) => ({ type: 'pointerMove', duration: 0, x: Math.round(x), y: Math.round(y), origin: 'viewport' }));
    const pointer = [moves[0], { type: 'pointerDown', button: 0 }, ...moves.slice(1)];
    await this.command('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: pointer }] });
  }

  /** Moves the held mouse on to a point of the viewport. */
  async moveMouse(x: number, y: number): Promise<void> {
    const move = { type: 'pointerMove', duration: 0, x: Math.round(x), y: Math.round(y), origin: 'viewport' };
    await this.command('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [move] }] });
  }

  /** Lets go of the mouse's left button (the driver's release of all input alone sends the page no pointerup). */
  async releaseMouse(): Promise<void> {
    const up = { type: 'pointerUp', button: 0 };
    await this.command('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [up] }] });
    await this.command('DELETE', '/actions');
  }

  async rect(element: WebDriverElement): Promise<ElementRect> {
    return (await this.command('GET', `/element/${element.id}/rect`)) as ElementRect;
  }

  /** PNG of the page's viewport. */
  async screenshot(): Promise<Buffer> {
    return Buffer.from((await this.command('GET', '/screenshot')) as string, 'base64');
  }

  /** PNG of the element's box. */
  async elementScreenshot(element: WebDriverElement): Promise<Buffer> {
    return Buffer.from((await this.command('GET', `/element/${element.id}/screenshot`)) as string, 'base64');
  }

  /** Ends the session and its browser. */
  async close(): Promise<void> {
    await this.command('DELETE', '');
  }
}
