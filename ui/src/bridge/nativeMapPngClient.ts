/**
 * The desktop save of a map PNG (`save_map_png`): the image travels as standard base64 in one
 * bridge request, so an image whose request would exceed what the bridge accepts is refused
 * here, before any work, with a message the Export status shows.
 */
import { BRIDGE_MAX_BODY_BYTES } from './programVersion.generated';
import { type CommandInvoker, getNativeBridge } from './nativeBridge';
import { invokeNativeCommand, type NativeCommandArgs, type SavedMapPng } from './nativeCommands.generated';

export type { SavedMapPng } from './nativeCommands.generated';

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

const MB = 1024 * 1024;

/** The request body of a save, from its parts, in bytes. */
export function mapPngRequestBytes(fileName: string, pngByteCount: number, scale?: number): number {
  const frame = JSON.stringify({ fileName, pngBase64: '', exportScale: scale ?? null });
  return new TextEncoder().encode(frame).length + base64Length(pngByteCount);
}

export function assertMapPngFitsBridge(fileName: string, pngByteCount: number, scale?: number, limit = BRIDGE_MAX_BODY_BYTES): void {
  const bytes = mapPngRequestBytes(fileName, pngByteCount, scale);
  if (bytes > limit) {
    throw new Error(
      `PNG export of ${(pngByteCount / MB).toFixed(1)} MB is too large for one desktop save ` +
        `(${(bytes / MB).toFixed(1)} MB as base64; the limit is ${(limit / MB).toFixed(0)} MB). Choose a lower Resolution multiplier.`,
    );
  }
}

/** True when the desktop program's command bridge answers this page. */
export function hasNativeMapPngSave(bridge: { hasAnswered(): boolean } = getNativeBridge()): boolean {
  return bridge.hasAnswered();
}

export async function saveMapPngNative(
  fileName: string,
  blob: Blob,
  scale?: number,
  invoke: CommandInvoker = (command, args) => getNativeBridge().invoke(command, args),
): Promise<SavedMapPng> {
  assertMapPngFitsBridge(fileName, blob.size, scale);
  const pngBase64 = bytesToBase64(new Uint8Array(await blob.arrayBuffer()));
  const args: NativeCommandArgs['save_map_png'] = { fileName, pngBase64 };
  if (scale !== undefined) args.exportScale = scale;
  return invokeNativeCommand(invoke, 'save_map_png', args);
}
