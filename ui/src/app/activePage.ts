/**
 * Which page of the program acts in a browser: one at a time, as in the desktop window. Every
 * page of a profile shares the program's stored documents, and a page saves its whole copy of
 * them; two pages at once would undo each other's changes and hold two event streams. The page
 * opened (or reloaded) last takes one lock of the browser from whichever page holds it; a page
 * whose lock is taken goes quiet until its user takes it back, and a page that closes hands
 * nothing on.
 */

export const ACTIVE_PAGE_LOCK = 'veyra-relief-lab.active-page';
export const PAGE_INACTIVE_TEXT = 'VEYRA Relief Lab is open in another tab or window.';
export const USE_HERE_LABEL = 'Use here';

/** The part of the browser's lock manager (`navigator.locks`) the rule needs. */
export interface PageLockManager {
  request(name: string, options: { mode: 'exclusive'; steal: true }, callback: () => Promise<void>): Promise<unknown>;
}

export interface ActivePagePorts {
  /** The browser's lock manager; without one the page is active alone. */
  locks: PageLockManager | undefined;
  /** Runs the page's start-up again, which reads the stored documents anew. */
  reload(): void;
  /** Called once, when another page of the program has taken over: this one must stop acting. */
  goQuiet(): void;
}

export interface ActivePage {
  /** Resolves once this page is the active one: from then on it may build itself and send commands. */
  readonly active: Promise<void>;
  /** "Use here": takes the lock from the page that holds it, then starts this page again. */
  useHere(): Promise<void>;
}

// The lock is held for the page's whole life: released only when the page goes.
const HELD_FOR_LIFE = new Promise<void>(() => {});

/**
 * Asks for the lock, taking it from any page that holds it. `granted` runs once the lock is held;
 * `taken` once another page has taken it away. A request refused before it was granted calls
 * `refused`: such a browser offers no lock to share.
 */
function takeLock(locks: PageLockManager, granted: () => void, taken: () => void, refused: () => void): void {
  let held = false;
  locks
    .request(ACTIVE_PAGE_LOCK, { mode: 'exclusive', steal: true }, () => {
      held = true;
      granted();
      return HELD_FOR_LIFE;
    })
    .catch(() => (held ? taken() : refused()));
}

export function claimActivePage(ports: ActivePagePorts): ActivePage {
  const { locks } = ports;
  const active = new Promise<void>((resolve) => {
    if (!locks) return resolve();
    takeLock(locks, resolve, ports.goQuiet, resolve);
  });

  async function useHere(): Promise<void> {
    // The other page goes quiet now rather than once this one has loaded again.
    if (locks) await new Promise<void>((done) => takeLock(locks, done, () => {}, done));
    ports.reload();
  }

  return { active, useHere };
}
