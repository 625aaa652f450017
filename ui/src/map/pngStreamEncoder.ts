/**
 * A PNG written as its rows arrive: 8-bit RGB (the map export is opaque, so the alpha of the
 * canvas's RGBA rows is dropped), each row filtered with "Up", the filtered rows deflated by the
 * platform's streaming zlib (`CompressionStream`) and wrapped in IDAT chunks. Nothing holds the
 * whole raw image: a band of rows is filtered, handed on and forgotten.
 */
import { crc32 } from '../shared/crc32';

const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
/** Compressed bytes gathered into one IDAT chunk. */
const IDAT_BYTES = 1 << 20;
const FILTER_UP = 2;
const RGB = 2;

/** One chunk: length, type, data, CRC of type and data. */
export function pngChunk(type: string, data: Uint8Array): Uint8Array<ArrayBuffer> {
  const typeBytes = new Uint8Array([...type].map((c) => c.charCodeAt(0)));
  const chunk = new Uint8Array(12 + data.length);
  const view = new DataView(chunk.buffer);
  view.setUint32(0, data.length);
  chunk.set(typeBytes, 4);
  chunk.set(data, 8);
  view.setUint32(8 + data.length, crc32(typeBytes, data));
  return chunk;
}

function header(width: number, height: number): Uint8Array<ArrayBuffer> {
  const ihdr = new Uint8Array(13);
  const view = new DataView(ihdr.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  ihdr.set([8, RGB, 0, 0, 0], 8);
  const signature = new Uint8Array(SIGNATURE);
  const chunk = pngChunk('IHDR', ihdr);
  const out = new Uint8Array(signature.length + chunk.length);
  out.set(signature);
  out.set(chunk, signature.length);
  return out;
}

/**
 * RGBA rows as "Up"-filtered RGB scanlines, each led by its filter byte: a row less the row above
 * it (`above`, none for the first row of the image). A raster stretched over several export rows
 * repeats its rows, which then filter to zeros.
 */
export function filterRows(
  rgba: Uint8Array | Uint8ClampedArray,
  width: number,
  rows: number,
  above?: Uint8Array | Uint8ClampedArray,
): Uint8Array<ArrayBuffer> {
  const line = 1 + width * 3;
  const stride = width * 4;
  const out = new Uint8Array(line * rows);
  for (let y = 0; y < rows; y++) {
    const row = y * stride;
    const prior = y > 0 ? rgba : above;
    const priorRow = y > 0 ? row - stride : 0;
    let at = y * line;
    out[at++] = FILTER_UP;
    if (!prior) {
      for (let i = row; i < row + stride; i += 4) {
        out[at++] = rgba[i]!;
        out[at++] = rgba[i + 1]!;
        out[at++] = rgba[i + 2]!;
      }
      continue;
    }
    for (let i = 0; i < stride; i += 4) {
      out[at++] = (rgba[row + i]! - prior[priorRow + i]!) & 0xff;
      out[at++] = (rgba[row + i + 1]! - prior[priorRow + i + 1]!) & 0xff;
      out[at++] = (rgba[row + i + 2]! - prior[priorRow + i + 2]!) & 0xff;
    }
  }
  return out;
}

export interface PngStreamEncoder {
  /** Takes the next `rows` rows of RGBA pixels; resolves once they are handed to the compressor. */
  addRows(rgba: Uint8Array | Uint8ClampedArray, rows: number): Promise<void>;
  /** The rows taken so far. */
  readonly rowsAdded: number;
  /** Ends the image once every row is in; the PNG's parts in order. */
  finish(): Promise<Uint8Array<ArrayBuffer>[]>;
  /** Drops the image; nothing more is taken. */
  abort(): void;
}

export function createPngStreamEncoder(width: number, height: number): PngStreamEncoder {
  if (!Number.isSafeInteger(width) || !Number.isSafeInteger(height) || width <= 0 || height <= 0) {
    throw new Error(`PNG of ${width} x ${height} pixels cannot be encoded.`);
  }
  const parts: Uint8Array<ArrayBuffer>[] = [header(width, height)];
  const compressor = new CompressionStream('deflate');
  const writer = compressor.writable.getWriter();
  let rowsAdded = 0;
  // The last row of the band before, which the first row of the next is filtered against.
  let lastRow: Uint8Array | Uint8ClampedArray | undefined;

  // The compressed bytes are read as they come (else the compressor stalls on its full queue)
  // and cut into IDAT chunks of about IDAT_BYTES.
  const collected = (async () => {
    const reader = compressor.readable.getReader();
    let pending: Uint8Array[] = [];
    let pendingBytes = 0;
    const flush = () => {
      if (pendingBytes === 0) return;
      const data = new Uint8Array(pendingBytes);
      let at = 0;
      for (const piece of pending) {
        data.set(piece, at);
        at += piece.length;
      }
      parts.push(pngChunk('IDAT', data));
      pending = [];
      pendingBytes = 0;
    };
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      pending.push(value);
      pendingBytes += value.length;
      if (pendingBytes >= IDAT_BYTES) flush();
    }
    flush();
  })();
  // A failed compressor fails the next call, not an unhandled rejection.
  collected.catch(() => undefined);

  return {
    get rowsAdded() {
      return rowsAdded;
    },
    async addRows(rgba, rows) {
      if (rows <= 0 || rowsAdded + rows > height || rgba.length < rows * width * 4) {
        throw new Error(`PNG rows ${rowsAdded} + ${rows} do not fit ${width} x ${height}.`);
      }
      await writer.ready;
      // Not awaited: the write settles once the compressor has taken it, which the reader drives.
      void writer.write(filterRows(rgba, width, rows, lastRow)).catch(() => undefined);
      lastRow = rgba.slice((rows - 1) * width * 4, rows * width * 4);
      rowsAdded += rows;
    },
    async finish() {
      if (rowsAdded !== height) throw new Error(`PNG has ${rowsAdded} of its ${height} rows.`);
      await writer.close();
      await collected;
      parts.push(pngChunk('IEND', new Uint8Array(0)));
      return parts;
    },
    abort() {
      void writer.abort().catch(() => undefined);
    },
  };
}
