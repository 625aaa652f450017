/**
 * The page's tests wait for the event they need (a line, a reply, a text, a state), never for a
 * time. This is their one guard against a hang: a wait whose event never comes gives up after it
 * and says what it awaited. A whole test or hook gets three of them, so that the awaited event's
 * own failure comes first.
 */
export const HANG_GUARD_MS = 5 * 60_000;
export const TEST_GUARD_MS = 3 * HANG_GUARD_MS;

type Nothing = null | undefined | false | '' | 0;

/** Checks `probe` every `everyMs` until it gives a truthy value; past the guard, fails naming `what`. */
export async function waitUntil<T>(what: string, probe: () => T | Nothing | Promise<T | Nothing>, everyMs = 50): Promise<T> {
  const end = Date.now() + HANG_GUARD_MS;
  for (;;) {
    const value = await probe();
    if (value) return value as T;
    if (Date.now() > end) throw new Error(`gave up after ${HANG_GUARD_MS / 1000} s waiting for ${what}`);
    await new Promise((resolveLater) => setTimeout(resolveLater, everyMs));
  }
}
