// Standard base64 with padding, as the desktop program's commands read it.

/** Bytes turned into one binary string at a time while building the base64 text. */
export const BASE64_CHUNK_BYTES = 32_768;

type WithNativeBase64 = Uint8Array & { toBase64?: () => string };

/**
 * Standard base64 with padding: the browser's own encoder where it has one (the same text, many
 * times faster on an image of many megabytes), else binary strings of 32 KiB of bytes each.
 */
export function bytesToBase64(bytes: Uint8Array): string {
  const native = (bytes as WithNativeBase64).toBase64;
  return typeof native === 'function' ? native.call(bytes) : bytesToBase64InChunks(bytes);
}

export function bytesToBase64InChunks(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let at = 0; at < bytes.length; at += BASE64_CHUNK_BYTES) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(at, at + BASE64_CHUNK_BYTES) as unknown as number[]));
  }
  return btoa(parts.join(''));
}

export function base64Length(byteCount: number): number {
  return 4 * Math.ceil(byteCount / 3);
}
