/**
 * The desktop save of a map PNG (`save_map_png`): the image travels as standard base64 in one
 * bridge request, so an image whose request would exceed what the bridge accepts is refused
 * here, before any work, with a message the Export status shows. The request body is a blob
 * put together from the image's base64 text, which the export's encoder makes off the page's
 * thread: a large body is never copied on it.
 */
import { base64Length, bytesToBase64 } from '../shared/base64';
import { BRIDGE_MAX_BODY_BYTES } from './programVersion.generated';
import { getNativeBridge } from './nativeBridge';
import type { NativeCommandArgs, NativeCommandName, SavedMapPng } from './nativeCommands.generated';

export type { SavedMapPng } from './nativeCommands.generated';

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

/** Sends a command whose JSON arguments are already made, as a blob. */
export type CommandBodySender = (command: NativeCommandName, body: Blob) => Promise<unknown>;

/**
 * The JSON arguments of `save_map_png` around the image's base64 text (a blob of its ASCII
 * characters), without reading that text: `fileName`, `pngBase64`, then `exportScale` when given.
 */
export function mapPngRequestBody(fileName: string, base64: Blob, scale?: number): Blob {
  const head: Omit<NativeCommandArgs['save_map_png'], 'pngBase64'> = { fileName };
  const open = `${JSON.stringify(head).slice(0, -1)},"pngBase64":"`;
  const close = scale === undefined ? '"}' : `","exportScale":${JSON.stringify(scale)}}`;
  return new Blob([open, base64, close], { type: 'application/json' });
}

export interface SaveMapPngOptions {
  /** The image's base64 text, made beside it; made here from the image when absent. */
  base64?: Blob;
  send?: CommandBodySender;
}

export async function saveMapPngNative(fileName: string, png: Blob, scale?: number, options: SaveMapPngOptions = {}): Promise<SavedMapPng> {
  assertMapPngFitsBridge(fileName, png.size, scale);
  const base64 = options.base64 ?? new Blob([bytesToBase64(new Uint8Array(await png.arrayBuffer()))]);
  const send: CommandBodySender = options.send ?? ((command, body) => getNativeBridge().invokeWithBody(command, body));
  return (await send('save_map_png', mapPngRequestBody(fileName, base64, scale))) as SavedMapPng;
}
