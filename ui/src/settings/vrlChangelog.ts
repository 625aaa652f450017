import entries from './vrlChangelog.entries.json';

export const VRL_CHANGELOG_STATUSES = [
  'Released',
  'Added',
  'Improved',
  'Fixed',
  'Security',
  'Preview',
  'Temporarily unavailable',
] as const;

export type VrlChangelogStatus = (typeof VRL_CHANGELOG_STATUSES)[number];

export interface VrlChangelogEntry {
  id: string;
  date: string;
  order: number;
  version?: string;
  status: VrlChangelogStatus;
  title: string;
  summary: string;
  highlights: string[];
  /** Provenance note; never shown. */
  source: string;
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Oldest first: by date as text, then order as a number, then id as text. */
export function compareChangelogEntries(a: VrlChangelogEntry, b: VrlChangelogEntry): number {
  return compareText(a.date, b.date) || a.order - b.order || compareText(a.id, b.id);
}

export function orderChangelog(list: readonly VrlChangelogEntry[]): VrlChangelogEntry[] {
  return [...list].sort(compareChangelogEntries);
}

export const VRL_CHANGELOG: readonly VrlChangelogEntry[] = orderChangelog(entries as VrlChangelogEntry[]);

export function changelogHeaderCount(list: readonly VrlChangelogEntry[] = VRL_CHANGELOG): string {
  return `${list.length} grouped updates`;
}

/** Status word as a CSS-friendly style key ("Temporarily unavailable" -> "temporarily-unavailable"). */
export function changelogStatusStyle(status: VrlChangelogStatus): string {
  return status.toLowerCase().replaceAll(' ', '-');
}
