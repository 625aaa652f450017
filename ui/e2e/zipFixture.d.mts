export type ZipEntries = Record<string, string>;
export function zipBytes(entries: ZipEntries): Buffer;
export function writeZip(path: string, entries: ZipEntries): void;
