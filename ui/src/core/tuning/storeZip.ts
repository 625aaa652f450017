/**
 * A ZIP writer for stored (uncompressed) entries with a fixed date, so the same entries always
 * give the same bytes. It writes no ZIP64 records: an archive that would reach 4 GiB or hold
 * more than 65,535 entries is refused before anything is written.
 */
export interface StoreZipEntry {
  path: string;
  data: Uint8Array;
}

const LOCAL_HEADER = 30;
const CENTRAL_ENTRY = 46;
const END_RECORD = 22;
const DOS_DATE_2021_01_01 = 0x5221;
export const ZIP_MAX_ENTRIES = 0xffff;
export const ZIP_MAX_BYTES = 2 ** 32;

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(bytes: Uint8Array): number {
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) crc = CRC_TABLE[(crc ^ bytes[i]!) & 0xff]! ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

/** Checks the archive's size and count; the message names what does not fit. */
function checkLimits(names: readonly Uint8Array[], entries: readonly StoreZipEntry[]): void {
  if (entries.length > ZIP_MAX_ENTRIES) {
    throw new Error(`ZIP archive would hold ${entries.length} entries; at most ${ZIP_MAX_ENTRIES} fit without ZIP64.`);
  }
  let total = END_RECORD;
  entries.forEach((entry, index) => {
    const name = names[index]!;
    if (name.length > 0xffff) throw new Error(`ZIP entry name is longer than 65535 bytes: ${entry.path.slice(0, 80)}...`);
    total += LOCAL_HEADER + CENTRAL_ENTRY + 2 * name.length + entry.data.length;
  });
  if (total >= ZIP_MAX_BYTES) throw new Error(`ZIP archive would be ${total} bytes; archives of 4 GiB or more need ZIP64.`);
}

export function createStoreZip(entries: readonly StoreZipEntry[]): Uint8Array {
  const encoder = new TextEncoder();
  const names = entries.map((entry) => encoder.encode(entry.path.replaceAll('\\', '/')));
  checkLimits(names, entries);
  const localSize = entries.reduce((sum, entry, i) => sum + LOCAL_HEADER + names[i]!.length + entry.data.length, 0);
  const centralSize = names.reduce((sum, name) => sum + CENTRAL_ENTRY + name.length, 0);
  const out = new Uint8Array(localSize + centralSize + END_RECORD);
  const view = new DataView(out.buffer);
  const offsets: number[] = [];
  const crcs: number[] = [];
  let at = 0;
  entries.forEach((entry, i) => {
    const name = names[i]!;
    const crc = crc32(entry.data);
    offsets.push(at);
    crcs.push(crc);
    view.setUint32(at, 0x04034b50, true);
    view.setUint16(at + 4, 20, true);
    view.setUint16(at + 6, 0, true);
    view.setUint16(at + 8, 0, true);
    view.setUint16(at + 10, 0, true);
    view.setUint16(at + 12, DOS_DATE_2021_01_01, true);
    view.setUint32(at + 14, crc, true);
    view.setUint32(at + 18, entry.data.length, true);
    view.setUint32(at + 22, entry.data.length, true);
    view.setUint16(at + 26, name.length, true);
    view.setUint16(at + 28, 0, true);
    out.set(name, at + LOCAL_HEADER);
    out.set(entry.data, at + LOCAL_HEADER + name.length);
    at += LOCAL_HEADER + name.length + entry.data.length;
  });
  const centralStart = at;
  entries.forEach((entry, i) => {
    const name = names[i]!;
    view.setUint32(at, 0x02014b50, true);
    view.setUint16(at + 4, 20, true);
    view.setUint16(at + 6, 20, true);
    view.setUint16(at + 8, 0, true);
    view.setUint16(at + 10, 0, true);
    view.setUint16(at + 12, 0, true);
    view.setUint16(at + 14, DOS_DATE_2021_01_01, true);
    view.setUint32(at + 16, crcs[i]!, true);
    view.setUint32(at + 20, entry.data.length, true);
    view.setUint32(at + 24, entry.data.length, true);
    view.setUint16(at + 28, name.length, true);
    view.setUint16(at + 30, 0, true);
    view.setUint16(at + 32, 0, true);
    view.setUint16(at + 34, 0, true);
    view.setUint16(at + 36, 0, true);
    view.setUint32(at + 38, 0, true);
    view.setUint32(at + 42, offsets[i]!, true);
    out.set(name, at + CENTRAL_ENTRY);
    at += CENTRAL_ENTRY + name.length;
  });
  view.setUint32(at, 0x06054b50, true);
  view.setUint16(at + 4, 0, true);
  view.setUint16(at + 6, 0, true);
  view.setUint16(at + 8, entries.length, true);
  view.setUint16(at + 10, entries.length, true);
  view.setUint32(at + 12, at - centralStart, true);
  view.setUint32(at + 16, centralStart, true);
  view.setUint16(at + 20, 0, true);
  return out;
}
