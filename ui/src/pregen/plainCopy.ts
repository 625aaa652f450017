/**
 * A deep copy of JSON data, made by writing it to JSON text and reading it back. The page keeps
 * much of its state in Vue's reactive proxies, which structuredClone refuses; this copies through
 * them, and keys whose value is undefined drop out, as they would from a stored document.
 */
export function plainCopy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}
