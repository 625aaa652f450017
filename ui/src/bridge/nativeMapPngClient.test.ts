import { describe, expect, it, vi } from 'vitest';
import {
  assertMapPngFitsBridge,
  BASE64_CHUNK_BYTES,
  bytesToBase64,
  bytesToBase64InChunks,
  hasNativeMapPngSave,
  mapPngRequestBytes,
  saveMapPngNative,
} from './nativeMapPngClient';

function bytes(count: number, seed = 7): Uint8Array {
  const out = new Uint8Array(count);
  let x = seed;
  for (let i = 0; i < count; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}

describe('bytesToBase64', () => {
  it.each([0, 1, 2, 3, BASE64_CHUNK_BYTES - 1, BASE64_CHUNK_BYTES, BASE64_CHUNK_BYTES + 1, 3 * BASE64_CHUNK_BYTES + 5])(
    '%i bytes equal the reference encoder',
    (count) => {
      const data = bytes(count);
      expect(bytesToBase64InChunks(data)).toBe(Buffer.from(data).toString('base64'));
      expect(bytesToBase64(data)).toBe(Buffer.from(data).toString('base64'));
    },
  );

  it("takes the browser's own encoder where there is one", () => {
    const data = Object.assign(bytes(5), { toBase64: () => 'from-the-browser' });
    expect(bytesToBase64(data)).toBe('from-the-browser');
  });
});

describe('saveMapPngNative', () => {
  it('sends the name, the padded base64 and the scale, and answers the saved path', async () => {
    const png = bytes(40_000);
    const invoke = vi.fn(async () => ({ path: '/home/u/Downloads/x.png' }));
    const saved = await saveMapPngNative('x.png', new Blob([png as BlobPart]), 2, invoke);
    expect(saved).toEqual({ path: '/home/u/Downloads/x.png' });
    expect(invoke).toHaveBeenCalledWith('save_map_png', {
      fileName: 'x.png',
      pngBase64: Buffer.from(png).toString('base64'),
      exportScale: 2,
    });
  });

  it('omits the scale when none is given', async () => {
    const invoke = vi.fn(async () => ({ path: 'p' }));
    await saveMapPngNative('x.png', new Blob([bytes(3) as BlobPart]), undefined, invoke);
    expect(invoke.mock.calls[0]).toEqual(['save_map_png', { fileName: 'x.png', pngBase64: Buffer.from(bytes(3)).toString('base64') }]);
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

