/**
 * The map PNG encoder's side of its worker: requests come in order (start, bands of rows,
 * finish); each band is acknowledged once the compressor has taken it, and the finished PNG is
 * sent back whole, with its base64 text for the desktop save. Framework-free; the worker only
 * wires it to its messages.
 */
import { bytesToBase64 } from '../shared/base64';
import { errorText } from '../shared/errorText';
import { createPngStreamEncoder, type PngStreamEncoder } from './pngStreamEncoder';

export type PngEncodeRequest =
  | { kind: 'start'; width: number; height: number }
  | { kind: 'rows'; rows: number; rgba: Uint8ClampedArray<ArrayBuffer> }
  | { kind: 'finish' };

export type PngEncodeReply =
  | { kind: 'taken'; rows: number }
  | { kind: 'done'; png: Blob; base64: Blob }
  | { kind: 'failed'; message: string };

export function createPngEncodeService(reply: (message: PngEncodeReply) => void): (request: PngEncodeRequest) => void {
  let encoder: PngStreamEncoder | undefined;
  let failed = false;
  let queue = Promise.resolve();

  async function handle(request: PngEncodeRequest): Promise<void> {
    switch (request.kind) {
      case 'start':
        encoder = createPngStreamEncoder(request.width, request.height);
        return;
      case 'rows':
        if (!encoder) throw new Error('PNG rows came before the image started.');
        await encoder.addRows(request.rgba, request.rows);
        reply({ kind: 'taken', rows: request.rows });
        return;
      case 'finish': {
        if (!encoder) throw new Error('PNG finished before the image started.');
        const png = new Blob(await encoder.finish(), { type: 'image/png' });
        const base64 = new Blob([bytesToBase64(new Uint8Array(await png.arrayBuffer()))]);
        reply({ kind: 'done', png, base64 });
        return;
      }
    }
    return request satisfies never;
  }

  // One request at a time, in the order they came; after a failure nothing more is done.
  return (request) => {
    queue = queue.then(async () => {
      if (failed) return;
      try {
        await handle(request);
      } catch (error) {
        failed = true;
        encoder?.abort();
        reply({ kind: 'failed', message: errorText(error) });
      }
    });
  };
}
