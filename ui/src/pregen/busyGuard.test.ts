import { describe, expect, it } from 'vitest';
import { createBusyGuard } from './busyGuard';

function guarded() {
  const seen = { busy: [] as boolean[], messages: [] as string[] };
  const guard = createBusyGuard(
    (busy) => seen.busy.push(busy),
    (message) => seen.messages.push(message),
  );
  return { guard, seen };
}

describe('the busy guard', () => {
  it('stays busy until the outermost action ends, also when an inner one fails', async () => {
    const { guard, seen } = guarded();
    let busyAfterInner: boolean | undefined;
    await guard.run(async () => {
      await guard.run(async () => {
        throw new Error('inner failed');
      });
      busyAfterInner = seen.busy.at(-1);
    });
    expect(busyAfterInner).toBe(true);
    expect(seen.busy.at(-1)).toBe(false);
    expect(seen.messages).toEqual(['inner failed']);
  });

  it.each([
    ['a failure with a message', new Error('disk full'), 'disk full'],
    ['a failure without one', new Error(''), 'Error'],
    ['a thrown text', 'plain text', 'plain text'],
  ])('reports %s by its text and resolves with nothing', async (_name, failure, message) => {
    const { guard, seen } = guarded();
    await expect(guard.run(() => Promise.reject(failure))).resolves.toBeUndefined();
    expect(seen.messages).toEqual([message]);
    expect(seen.busy).toEqual([true, false]);
  });
});
