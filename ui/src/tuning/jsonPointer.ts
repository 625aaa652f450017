/** Paths into a resource's JSON and their RFC 6901 pointers. */
export type JsonPathSegment = string | number;

export function jsonPointerFromPath(path: readonly JsonPathSegment[]): string {
  return '/' + path.map((segment) => String(segment).replaceAll('~', '~0').replaceAll('/', '~1')).join('/');
}

/** The empty pointer and "/" name the root; an all-digit segment is an array index. */
export function jsonPathFromPointer(pointer: string): JsonPathSegment[] {
  if (pointer === '' || pointer === '/') return [];
  const body = pointer.startsWith('/') ? pointer.slice(1) : pointer;
  return body.split('/').map((raw) => {
    const segment = raw.replaceAll('~1', '/').replaceAll('~0', '~');
    return /^\d+$/.test(segment) ? Number(segment) : segment;
  });
}

export function readJsonPath(value: unknown, path: readonly JsonPathSegment[]): unknown {
  let node: unknown = value;
  for (const segment of path) {
    if (typeof node !== 'object' || node === null) return undefined;
    node = (node as Record<string, unknown>)[String(segment)];
  }
  return node;
}

/**
 * Writes a number where the path leads inside `root`, which the caller owns (a fresh copy);
 * false when a step of the path is missing.
 */
export function writeJsonPath(root: unknown, path: readonly JsonPathSegment[], value: number): boolean {
  if (path.length === 0) return false;
  let node: unknown = root;
  for (const segment of path.slice(0, -1)) {
    if (typeof node !== 'object' || node === null) return false;
    node = (node as Record<string, unknown>)[String(segment)];
  }
  if (typeof node !== 'object' || node === null) return false;
  const last = String(path[path.length - 1]);
  if (!(last in (node as Record<string, unknown>))) return false;
  (node as Record<string, unknown>)[last] = value;
  return true;
}
