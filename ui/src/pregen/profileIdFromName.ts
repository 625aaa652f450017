/**
 * Ids for new managed worlds: "world-<k>" for an unnamed one, else a slug of the display name
 * that no stored world uses yet.
 */

const PROFILE_ID = /^[A-Za-z0-9_-]{1,96}$/;
const SLUG_LENGTH = 90;

export function isProfileId(text: string): boolean {
  return PROFILE_ID.test(text);
}

/** "world-<k>", k from the number of stored worlds + 1 upwards, the first one not stored. */
export function nextWorldId(storedIds: readonly string[]): string {
  const stored = new Set(storedIds);
  let k = stored.size + 1;
  while (stored.has(`world-${k}`)) k += 1;
  return `world-${k}`;
}

function slugOf(name: string): string {
  return name
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, SLUG_LENGTH);
}

/** The id for a display name; the form's own id counts as free, so editing a world keeps its id. */
export function profileIdFromName(name: string, storedIds: readonly string[], currentId: string): string {
  const slug = slugOf(name);
  if (slug === '') return nextWorldId(storedIds);
  const stored = new Set(storedIds);
  if (!stored.has(slug) || slug === currentId) return slug;
  let n = 2;
  while (stored.has(`${slug}-${n}`)) n += 1;
  return `${slug}-${n}`;
}
