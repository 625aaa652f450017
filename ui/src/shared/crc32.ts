/** CRC-32 (IEEE, the checksum of ZIP entries and PNG chunks) of bytes given in one or more parts. */

// Signed 32-bit throughout, so the engine keeps the checksum in integer registers.
const CRC_TABLE = (() => {
  const table = new Int32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c;
  }
  return table;
})();

export function crc32(...parts: Uint8Array[]): number {
  const table = CRC_TABLE;
  let crc = -1;
  for (const bytes of parts) {
    for (let i = 0; i < bytes.length; i++) crc = table[(crc ^ bytes[i]!) & 0xff]! ^ (crc >>> 8);
  }
  return (crc ^ -1) >>> 0;
}
