/**
 * A deep copy of JSON data, made by writing it to JSON text and reading it back. Much of the page's
 * state sits in Vue's reactive proxies, which structuredClone refuses; this copies through them, and
 * keys whose value is undefined drop out, as they would from a stored document.
 */
export function jsonCopy<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}
