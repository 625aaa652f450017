/**
 * The export's PNG encoder in a worker, seen from the page: bands of rows go over with their
 * buffers transferred, at most two of them waiting in the worker at once, and the PNG comes
 * back as a blob with its base64 text. Aborting ends the worker.
 */
import type { EncodedMapPng, PngRowSink } from './mapPngExport';
import type { PngEncodeReply, PngEncodeRequest } from './pngEncodeService';

/** What the sink needs of a worker. */
export interface PngEncodeWorker {
  postMessage(message: PngEncodeRequest, transfer?: Transferable[]): void;
  addEventListener(type: 'message', listener: (event: MessageEvent<PngEncodeReply>) => void): void;
  addEventListener(type: 'error', listener: (event: ErrorEvent) => void): void;
  terminate(): void;
}

/** Bands handed to the worker and not yet taken by its compressor. */
export const BANDS_IN_FLIGHT = 2;

export function createPageEncodeWorker(): PngEncodeWorker {
  return new Worker(new URL('./pngEncodeWorker.ts', import.meta.url), { type: 'module', name: 'vrl-png-encoder' });
}

export function createWorkerPngSink(width: number, height: number, createWorker: () => PngEncodeWorker = createPageEncodeWorker): PngRowSink {
  const worker = createWorker();
  let inFlight = 0;
  let failure: Error | undefined;
  let wake: (() => void) | undefined;
  let finished: { resolve(encoded: EncodedMapPng): void; reject(error: Error): void } | undefined;

  const fail = (message: string) => {
    failure ??= new Error(`PNG export could not be encoded: ${message}`);
    worker.terminate();
    wake?.();
    finished?.reject(failure);
  };
  worker.addEventListener('message', (event) => {
    const reply = event.data;
    switch (reply.kind) {
      case 'taken':
        inFlight -= 1;
        wake?.();
        return;
      case 'done':
        worker.terminate();
        finished?.resolve({ png: reply.png, base64: reply.base64 });
        return;
      case 'failed':
        fail(reply.message);
        return;
    }
    return reply satisfies never;
  });
  worker.addEventListener('error', (event) => fail(event.message || 'the encoder did not start'));
  worker.postMessage({ kind: 'start', width, height });

  return {
    async addRows(rgba, rows) {
      if (failure) throw failure;
      worker.postMessage({ kind: 'rows', rows, rgba }, [rgba.buffer]);
      inFlight += 1;
      while (inFlight >= BANDS_IN_FLIGHT && !failure) await new Promise<void>((resolve) => (wake = resolve));
      if (failure) throw failure;
    },
    finish() {
      if (failure) return Promise.reject(failure);
      return new Promise<EncodedMapPng>((resolve, reject) => {
        finished = { resolve, reject };
        worker.postMessage({ kind: 'finish' });
      });
    },
    abort() {
      failure ??= new Error('PNG export was stopped.');
      worker.terminate();
    },
  };
}
