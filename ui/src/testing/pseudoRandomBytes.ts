/** `count` bytes of a fixed pseudo-random sequence: the same for the same seed on every run. */
export function pseudoRandomBytes(count: number, seed = 7): Uint8Array {
  const out = new Uint8Array(count);
  let x = seed;
  for (let i = 0; i < count; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}
