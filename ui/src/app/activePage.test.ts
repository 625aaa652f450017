import { describe, expect, it } from 'vitest';
import { ACTIVE_PAGE_LOCK, claimActivePage, type ActivePage, type PageLockManager } from './activePage';

interface Held {
  owner: string;
  abort(): void;
}

/**
 * One browser profile's lock manager, as the Web Locks API behaves for exclusive requests: a
 * request waits while the lock is held, unless it steals it, which rejects the holder's request
 * with an AbortError and grants the lock at once. The callback runs on a later turn; its promise
 * holds the lock until it settles. A page that closes gives up what it holds and waits for.
 */
class FakeLockManager {
  private readonly held = new Map<string, Held>();
  private readonly waiting: { name: string; owner: string; grant(): void }[] = [];

  forPage(owner: string): PageLockManager {
    return {
      request: (name, options, callback) =>
        new Promise((resolve, reject) => {
          const grant = () => {
            const lock: Held = { owner, abort: () => reject(new DOMException('Lock broken by another request with the steal option.', 'AbortError')) };
            this.held.set(name, lock);
            queueMicrotask(() => {
              callback().then(resolve, reject).finally(() => this.release(name, lock));
            });
          };
          if (options.steal) {
            this.held.get(name)?.abort();
            this.held.delete(name);
            grant();
          } else if (this.held.has(name)) {
            this.waiting.push({ name, owner, grant });
          } else {
            grant();
          }
        }),
    };
  }

  holder(name = ACTIVE_PAGE_LOCK): string | undefined {
    return this.held.get(name)?.owner;
  }

  closePage(owner: string) {
    for (const [name, lock] of this.held) if (lock.owner === owner) this.release(name, lock);
    for (let i = this.waiting.length - 1; i >= 0; i--) if (this.waiting[i]!.owner === owner) this.waiting.splice(i, 1);
  }

  private release(name: string, lock: Held) {
    if (this.held.get(name) !== lock) return;
    this.held.delete(name);
    const next = this.waiting.findIndex((request) => request.name === name);
    if (next >= 0) this.waiting.splice(next, 1)[0]!.grant();
  }
}

interface SimulatedPage {
  name: string;
  /** What the page became, in order: "active", then "quiet" once another page took over. */
  history: string[];
  reloads: number;
  claim: ActivePage;
}

function openPage(name: string, locks: PageLockManager | undefined): SimulatedPage {
  const page = { name, history: [] as string[], reloads: 0 } as SimulatedPage;
  page.claim = claimActivePage({
    locks,
    reload: () => (page.reloads += 1),
    goQuiet: () => page.history.push('quiet'),
  });
  void page.claim.active.then(() => page.history.push('active'));
  return page;
}

/** Lets every request, grant and rejection queued so far run. */
const settled = () => new Promise<void>((resolve) => setImmediate(resolve));

async function openPagesInTurn(locks: FakeLockManager, names: string[]): Promise<SimulatedPage[]> {
  const pages: SimulatedPage[] = [];
  for (const name of names) {
    pages.push(openPage(name, locks.forPage(name)));
    await settled();
  }
  return pages;
}

describe('the active page of a browser profile', () => {
  it.each([1, 2, 8])('of %i pages opened one after another, the newest is active and every older one has gone quiet', async (count) => {
    const locks = new FakeLockManager();
    const pages = await openPagesInTurn(locks, Array.from({ length: count }, (_, i) => `page-${i}`));
    expect(pages.map((page) => page.history)).toEqual(pages.map((_, i) => (i === count - 1 ? ['active'] : ['active', 'quiet'])));
    expect(locks.holder()).toBe(`page-${count - 1}`);
  });

  it('hands nothing on when the active page closes: the quiet ones stay quiet until one is used here', async () => {
    const locks = new FakeLockManager();
    const [first, second] = await openPagesInTurn(locks, ['first', 'second', 'third']);
    locks.closePage('third');
    await settled();
    expect([first!.history, second!.history]).toEqual([['active', 'quiet'], ['active', 'quiet']]);
    expect(locks.holder()).toBeUndefined();

    await second!.claim.useHere();
    expect(locks.holder()).toBe('second');
    expect([first!.reloads, second!.reloads]).toEqual([0, 1]);
    expect(first!.history).toEqual(['active', 'quiet']);
  });

  it('"Use here" takes over from the active page, which goes quiet, and starts the quiet page again', async () => {
    const locks = new FakeLockManager();
    const [older, newer] = await openPagesInTurn(locks, ['older', 'newer']);
    await older!.claim.useHere();
    await settled();
    expect(newer!.history).toEqual(['active', 'quiet']);
    expect([older!.reloads, newer!.reloads]).toEqual([1, 0]);

    // The reload: the old document gives up what it held, the new one starts as the newest page.
    locks.closePage('older');
    const reloaded = openPage('older', locks.forPage('older'));
    await settled();
    expect(reloaded.history).toEqual(['active']);
    expect(newer!.history).toEqual(['active', 'quiet']);
    expect(locks.holder()).toBe('older');
  });

  const refusing: PageLockManager = {
    request: () => Promise.reject(new DOMException('The request was denied.', 'SecurityError')),
  };

  it.each([
    ['no lock manager', undefined],
    ['a lock manager that refuses the request', refusing],
  ])('with %s, every page is active alone and "Use here" only reloads', async (_name, locks) => {
    const first = openPage('first', locks);
    await settled();
    const second = openPage('second', locks);
    await settled();
    expect([first.history, second.history]).toEqual([['active'], ['active']]);
    await first.claim.useHere();
    expect(first.reloads).toBe(1);
  });
});
