import { describe, expect, it } from 'vitest';
import { decodePng } from '../../e2e/pngImage';
import { createPngEncodeService, type PngEncodeReply, type PngEncodeRequest } from './pngEncodeService';
import { BANDS_IN_FLIGHT, createWorkerPngSink, type PngEncodeWorker } from './workerPngSink';

/**
 * The encoder's service behind a worker's interface, in this process. While `held`, requests
 * wait (as they would for a worker still starting); `release` hands them over.
 */
function inProcessWorker() {
  const listeners: { message: ((event: MessageEvent<PngEncodeReply>) => void)[]; error: ((event: ErrorEvent) => void)[] } = { message: [], error: [] };
  const held: PngEncodeRequest[] = [];
  const state = { held: false, terminated: false, requests: [] as string[] };
  const handle = createPngEncodeService((reply) => {
    if (!state.terminated) for (const listener of listeners.message) listener({ data: reply } as MessageEvent<PngEncodeReply>);
  });
  const worker: PngEncodeWorker = {
    postMessage: (message) => {
      state.requests.push(message.kind);
      if (state.held) held.push(message);
      else handle(message);
    },
    addEventListener: (type: 'message' | 'error', listener: never) => listeners[type].push(listener),
    terminate: () => {
      state.terminated = true;
    },
  };
  return {
    worker,
    state,
    release: () => {
      state.held = false;
      for (const message of held.splice(0)) handle(message);
    },
    error: (message: string) => listeners.error.forEach((listener) => listener({ message } as ErrorEvent)),
  };
}

function band(width: number, rows: number, value: number): Uint8ClampedArray<ArrayBuffer> {
  return new Uint8ClampedArray(width * rows * 4).fill(value);
}

describe('createWorkerPngSink', () => {
  it('hands the bands over and gives back the PNG with its base64 text; the worker ends with it', async () => {
    const fake = inProcessWorker();
    const sink = createWorkerPngSink(5, 4, () => fake.worker);
    await sink.addRows(band(5, 3, 200), 3);
    await sink.addRows(band(5, 1, 40), 1);
    const encoded = await sink.finish();
    const bytes = new Uint8Array(await encoded.png.arrayBuffer());
    expect(await encoded.base64!.text()).toBe(Buffer.from(bytes).toString('base64'));
    const png = decodePng(bytes);
    expect([png.width, png.height]).toEqual([5, 4]);
    expect([png.data[0], png.data[3 * 5 * 4], png.data.at(-1)]).toEqual([200, 40, 255]);
    expect(fake.state.requests).toEqual(['start', 'rows', 'rows', 'finish']);
    expect(fake.state.terminated).toBe(true);
  });

  it(`keeps at most ${BANDS_IN_FLIGHT} bands waiting in the worker`, async () => {
    const fake = inProcessWorker();
    fake.state.held = true;
    const sink = createWorkerPngSink(2, 8, () => fake.worker);
    const taken: number[] = [];
    for (let i = 1; i < BANDS_IN_FLIGHT; i++) await sink.addRows(band(2, 1, i), 1);
    const next = sink.addRows(band(2, 1, 9), 1).then(() => taken.push(BANDS_IN_FLIGHT));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(taken).toEqual([]);
    fake.release();
    await next;
    expect(taken).toEqual([BANDS_IN_FLIGHT]);
  });

  it.each([
    ['the encoder fails', (fake: ReturnType<typeof inProcessWorker>, sink: ReturnType<typeof createWorkerPngSink>) => sink.addRows(band(3, 5, 0), 5)],
    ['the worker does not start', (fake: ReturnType<typeof inProcessWorker>) => Promise.resolve(fake.error('Script error'))],
  ])('fails every later call when %s, and ends the worker', async (_name, cause) => {
    const fake = inProcessWorker();
    const sink = createWorkerPngSink(3, 2, () => fake.worker);
    await cause(fake, sink).catch(() => undefined);
    await expect.poll(() => fake.state.terminated).toBe(true);
    await expect(sink.addRows(band(3, 1, 0), 1)).rejects.toThrow(/^PNG export could not be encoded: /);
    await expect(sink.finish()).rejects.toThrow(/^PNG export could not be encoded: /);
  });

  it('ends the worker on abort', () => {
    const fake = inProcessWorker();
    const sink = createWorkerPngSink(3, 2, () => fake.worker);
    sink.abort();
    expect(fake.state.terminated).toBe(true);
  });
});
