/**
 * Frame batcher: folds any number of schedule calls into one callback per animation frame
 * (a zero-delay timer where animation frames are unavailable). The map keeps several: tile
 * repaints, style repaints (after the next frame), hover picks and pregen selection updates.
 */

export type FrameScheduler = (callback: () => void) => unknown;
export type FrameCanceller = (handle: unknown) => void;

export interface FrameBatcher {
  schedule(): void;
  flush(): void;
  cancel(): void;
}

function defaultScheduler(): { request: FrameScheduler; cancel: FrameCanceller } {
  if (typeof requestAnimationFrame === 'function' && typeof cancelAnimationFrame === 'function') {
    return {
      request: (callback) => requestAnimationFrame(() => callback()),
      cancel: (handle) => cancelAnimationFrame(handle as number),
    };
  }
  return {
    request: (callback) => setTimeout(callback, 0),
    cancel: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
}

/**
 * A scheduler whose callback runs once the next frame is drawn: a zero-delay timer started from
 * that frame's callback, so the frame's other work reaches the screen without waiting for it.
 */
export function afterNextFrame(scheduler?: FrameScheduler): FrameScheduler {
  const frame = scheduler ?? defaultScheduler().request;
  return (callback) => frame(() => setTimeout(callback, 0));
}

export function createFrameBatcher(callback: () => void, scheduler?: FrameScheduler, canceller?: FrameCanceller): FrameBatcher {
  const fallback = defaultScheduler();
  const request = scheduler ?? fallback.request;
  const cancelFrame = canceller ?? (scheduler ? () => undefined : fallback.cancel);
  let pending = false;
  let handle: unknown;
  let counter = 0;

  return {
    schedule() {
      if (pending) return;
      pending = true;
      counter += 1;
      const taken = counter;
      handle = request(() => {
        if (!pending || counter !== taken) return;
        pending = false;
        callback();
      });
    },
    flush() {
      if (!pending) return;
      pending = false;
      counter += 1;
      cancelFrame(handle);
      callback();
    },
    cancel() {
      if (!pending) return;
      pending = false;
      counter += 1;
      cancelFrame(handle);
    },
  };
}
