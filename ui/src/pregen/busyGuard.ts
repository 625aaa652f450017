/**
 * The Pregen workspace's one guard: every action that calls a command or changes a controller
 * document runs inside it. Actions nest (a confirmed run runs the guarded execution), so busy
 * ends only with the outermost one. A failure ends its action and is reported by its message.
 */
import { errorText } from '../shared/errorText';

export interface BusyGuard {
  /** Runs the action; resolves with its result, or with undefined once its failure is reported. */
  run<T>(action: () => Promise<T> | T): Promise<T | undefined>;
}

export function createBusyGuard(setBusy: (busy: boolean) => void, report: (message: string) => void): BusyGuard {
  let depth = 0;
  return {
    async run<T>(action: () => Promise<T> | T): Promise<T | undefined> {
      depth += 1;
      setBusy(true);
      try {
        return await action();
      } catch (error) {
        report(errorText(error));
        return undefined;
      } finally {
        depth -= 1;
        if (depth === 0) setBusy(false);
      }
    },
  };
}
