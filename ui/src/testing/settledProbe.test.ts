import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { settledStatus } from '../../e2e/pageProbes';

/**
 * The end-to-end tests' settled probe, run against a fake page: a status line, the map canvas's
 * attributes, and animation frames that run only when the test says so.
 */
function fakePage() {
  const map = { status: 'Map ready (high, 12/12 tiles)', settled: 'true', pending: '0' };
  let callbacks: Array<() => void> = [];
  vi.stubGlobal('window', {});
  vi.stubGlobal('requestAnimationFrame', (callback: () => void) => callbacks.push(callback));
  vi.stubGlobal('document', {
    querySelector: (selector: string) =>
      selector === 'status'
        ? { textContent: map.status }
        : { getAttribute: (name: string) => (name === 'data-render-settled' ? map.settled : name === 'data-pending-rasters' ? map.pending : null) },
  });
  const frame = () => {
    const due = callbacks;
    callbacks = [];
    for (const callback of due) callback();
  };
  return { map, frame };
}

let waits = 0;
/** Polls the probe as a wait does, once before each frame, until it answers or `frames` have passed. */
function waitForSettled(frame: () => void, frames: number, between: () => void = () => undefined): string | null {
  waits += 1;
  const arg = ['status', '^Map ready \\(', 'canvas', `wait-${waits}`] as Parameters<typeof settledStatus>[0];
  for (let passed = 0; passed <= frames; passed += 1) {
    const answer = settledStatus(arg);
    if (answer !== null) return answer;
    frame();
    between();
  }
  return null;
}

beforeEach(() => {
  waits = 0;
});
afterEach(() => {
  vi.unstubAllGlobals();
});

describe('settledStatus', () => {
  it('counts the quiet frames of its own wait: a resize the map sees in the next frame is waited for', () => {
    const { map, frame } = fakePage();
    expect(waitForSettled(frame, 5)).toBe('Map ready (high, 12/12 tiles)');

    // The window grows; the map learns of it in the next frame (its resize observer) and renders
    // the grown view. Until that frame the page still shows the last wait's quiet state.
    let frames = 0;
    const answer = waitForSettled(frame, 20, () => {
      frames += 1;
      if (frames === 1) Object.assign(map, { status: 'Rendering high (67% target, 12/18)', settled: 'false' });
      if (frames === 4) Object.assign(map, { status: 'Map ready (high, 18/18 tiles)', settled: 'true' });
    });
    expect(answer).toBe('Map ready (high, 18/18 tiles)');
  });

  it('answers only after two frames of quiet, and starts over when the quiet breaks', () => {
    const { map, frame } = fakePage();
    let frames = 0;
    const answer = waitForSettled(frame, 20, () => {
      frames += 1;
      if (frames === 1) map.pending = '3';
      if (frames === 2) map.pending = '0';
    });
    expect(answer).toBe('Map ready (high, 12/12 tiles)');
    // Quiet from the poll after the second frame on; two more frames before it answers.
    expect(frames).toBe(4);
  });
});
