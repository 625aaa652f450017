import { describe, expect, it, vi } from 'vitest';
import { assertMapPngFitsBridge, hasNativeMapPngSave, mapPngRequestBody, mapPngRequestBytes, saveMapPngNative } from './nativeMapPngClient';
import { pseudoRandomBytes as bytes } from '../testing/pseudoRandomBytes';

describe('saveMapPngNative', () => {
  /** A sender that reads back the body it is given, as the program would. */
  function sender() {
    const bodies: { command: string; json: unknown; type: string }[] = [];
    const send = vi.fn(async (command: string, body: Blob) => {
      bodies.push({ command, json: JSON.parse(await body.text()), type: body.type });
      return { path: '/home/u/Downloads/x.png' };
    });
    return { send, bodies };
  }

  it('sends the name, the padded base64 and the scale in one JSON body, and answers the saved path', async () => {
    const png = bytes(40_000);
    const { send, bodies } = sender();
    const saved = await saveMapPngNative('x.png', new Blob([png as BlobPart]), 2, { send });
    expect(saved).toEqual({ path: '/home/u/Downloads/x.png' });
    expect(bodies).toEqual([
      { command: 'save_map_png', json: { fileName: 'x.png', pngBase64: Buffer.from(png).toString('base64'), exportScale: 2 }, type: 'application/json' },
    ]);
  });

  it('takes the base64 text made beside the image, and omits the scale when none is given', async () => {
    const { send, bodies } = sender();
    const base64 = new Blob([Buffer.from(bytes(3)).toString('base64')]);
    await saveMapPngNative('a "quoted"\\name.png', new Blob([bytes(3) as BlobPart]), undefined, { send, base64 });
    expect(bodies[0]!.json).toEqual({ fileName: 'a "quoted"\\name.png', pngBase64: Buffer.from(bytes(3)).toString('base64') });
  });

  it('builds its body with the exact length the bridge limit is checked against', async () => {
    const base64 = new Blob(['AAAA']);
    expect((await mapPngRequestBody('x.png', base64, 1).text()).length).toBe(mapPngRequestBytes('x.png', 3, 1));
  });

  it('refuses an image whose request the bridge would not accept, before reading it', () => {
    // 3 bytes give 4 base64 characters; the frame around them is the JSON of the other fields.
    const frame = JSON.stringify({ fileName: 'x.png', pngBase64: '', exportScale: 1 }).length;
    expect(mapPngRequestBytes('x.png', 3, 1)).toBe(frame + 4);
    expect(() => assertMapPngFitsBridge('x.png', 3, 1, frame + 4)).not.toThrow();
    expect(() => assertMapPngFitsBridge('x.png', 300 * 1024 * 1024, 2, 256 * 1024 * 1024)).toThrow(
      'PNG export of 300.0 MB is too large for one desktop save (400.0 MB as base64; the limit is 256 MB). Choose a lower Resolution multiplier.',
    );
  });
});

describe('native save or browser download', () => {
  it('uses the desktop save once the native side answers this page', () => {
    expect(hasNativeMapPngSave({ hasAnswered: () => true })).toBe(true);
    expect(hasNativeMapPngSave({ hasAnswered: () => false })).toBe(false);
  });
});

