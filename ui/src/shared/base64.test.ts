import { describe, expect, it } from 'vitest';
import { BASE64_CHUNK_BYTES, bytesToBase64, bytesToBase64InChunks } from './base64';
import { pseudoRandomBytes as bytes } from '../testing/pseudoRandomBytes';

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
