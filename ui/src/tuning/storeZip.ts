/**
 * A ZIP writer for stored (uncompressed) entries with a fixed date, so the same entries always
 * give the same bytes. It writes no ZIP64 records: an archive that would reach 4 GiB or hold
 * more than 65,535 entries is refused before anything is written.
 */
import { crc32 } from '../shared/crc32';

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

const ENCODER = new TextEncoder();

/** The name's UTF-8 bytes with backslashes turned into "/"; ASCII names skip the encoder, which is slow per call. */
function entryName(path: string): Uint8Array {
  const bytes = new Uint8Array(path.length);
  for (let i = 0; i < path.length; i++) {
    const unit = path.charCodeAt(i);
    if (unit > 0x7f) return ENCODER.encode(path.replaceAll('\\', '/'));
    bytes[i] = unit === 0x5c ? 0x2f : unit;
  }
  return bytes;
}

/** Checks the archive's size; the message names what does not fit. */
function checkSize(names: readonly Uint8Array[], entries: readonly StoreZipEntry[]): void {
  let total = END_RECORD;
  entries.forEach((entry, index) => {
    const name = names[index]!;
    if (name.length > 0xffff) throw new Error(`ZIP entry name is longer than 65535 bytes: ${entry.path.slice(0, 80)}...`);
    total += LOCAL_HEADER + CENTRAL_ENTRY + 2 * name.length + entry.data.length;
  });
  if (total >= ZIP_MAX_BYTES) throw new Error(`ZIP archive would be ${total} bytes; archives of 4 GiB or more need ZIP64.`);
}

/** Little-endian writes into the archive's one buffer. */
class ZipWriter {
  at = 0;
  constructor(readonly out: Uint8Array) {}
  u16(value: number): void {
    this.out[this.at++] = value & 0xff;
    this.out[this.at++] = (value >>> 8) & 0xff;
  }
  u32(value: number): void {
    this.u16(value & 0xffff);
    this.u16(value >>> 16);
  }
  bytes(data: Uint8Array): void {
    this.out.set(data, this.at);
    this.at += data.length;
  }
}

export function createStoreZip(entries: readonly StoreZipEntry[]): Uint8Array {
  if (entries.length > ZIP_MAX_ENTRIES) {
    throw new Error(`ZIP archive would hold ${entries.length} entries; at most ${ZIP_MAX_ENTRIES} fit without ZIP64.`);
  }
  const names = entries.map((entry) => entryName(entry.path));
  checkSize(names, entries);
  const localSize = entries.reduce((sum, entry, i) => sum + LOCAL_HEADER + names[i]!.length + entry.data.length, 0);
  const centralSize = names.reduce((sum, name) => sum + CENTRAL_ENTRY + name.length, 0);
  const w = new ZipWriter(new Uint8Array(localSize + centralSize + END_RECORD));
  const offsets: number[] = [];
  const crcs: number[] = [];
  entries.forEach((entry, i) => {
    const name = names[i]!;
    const crc = crc32(entry.data);
    offsets.push(w.at);
    crcs.push(crc);
    w.u32(0x04034b50);
    w.u16(20); // version needed
    w.u16(0); // flags: the UTF-8 name flag is not set
    w.u16(0); // stored
    w.u16(0); // time 00:00:00
    w.u16(DOS_DATE_2021_01_01);
    w.u32(crc);
    w.u32(entry.data.length);
    w.u32(entry.data.length);
    w.u16(name.length);
    w.u16(0); // extra length
    w.bytes(name);
    w.bytes(entry.data);
  });
  const centralStart = w.at;
  entries.forEach((entry, i) => {
    const name = names[i]!;
    w.u32(0x02014b50);
    w.u16(20); // version made by
    w.u16(20); // version needed
    w.u16(0); // flags
    w.u16(0); // stored
    w.u16(0); // time
    w.u16(DOS_DATE_2021_01_01);
    w.u32(crcs[i]!);
    w.u32(entry.data.length);
    w.u32(entry.data.length);
    w.u16(name.length);
    w.u16(0); // extra length
    w.u16(0); // comment length
    w.u16(0); // disk number
    w.u16(0); // internal attributes
    w.u32(0); // external attributes
    w.u32(offsets[i]!);
    w.bytes(name);
  });
  const directorySize = w.at - centralStart;
  w.u32(0x06054b50);
  w.u16(0); // disk number
  w.u16(0); // disk of the central directory
  w.u16(entries.length);
  w.u16(entries.length);
  w.u32(directorySize);
  w.u32(centralStart);
  w.u16(0); // comment length
  return w.out;
}
