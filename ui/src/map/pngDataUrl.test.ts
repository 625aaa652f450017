import { describe, expect, it } from 'vitest';
import { pngBytesOfDataUrl } from './pngDataUrl';

describe('pngBytesOfDataUrl', () => {
  const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff];
  const encoded = Buffer.from(signature).toString('base64');

  it.each([
    ['a PNG data URL gives its bytes', `data:image/png;base64,${encoded}`, signature],
    ['a canvas that could not be encoded', 'data:,', null],
    ['another image type', `data:image/jpeg;base64,${encoded}`, null],
    ['an empty PNG', 'data:image/png;base64,', []],
  ])('%s', (_name, dataUrl, expected) => {
    const bytes = pngBytesOfDataUrl(dataUrl);
    expect(bytes === null ? null : Array.from(bytes)).toEqual(expected);
  });
});
