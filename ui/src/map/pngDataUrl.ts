const PNG_DATA_URL_PREFIX = 'data:image/png;base64,';

/**
 * The PNG bytes of a canvas's `toDataURL('image/png')`, or null when the canvas could not be
 * encoded (the browser then answers "data:," or another type).
 */
export function pngBytesOfDataUrl(dataUrl: string): Uint8Array<ArrayBuffer> | null {
  if (!dataUrl.startsWith(PNG_DATA_URL_PREFIX)) return null;
  const binary = atob(dataUrl.slice(PNG_DATA_URL_PREFIX.length));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
