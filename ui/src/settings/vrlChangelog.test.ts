import { describe, expect, it } from 'vitest';
import { VRL_CHANGELOG, VRL_CHANGELOG_STATUSES, changelogHeaderCount, orderChangelog, type VrlChangelogEntry } from './vrlChangelog';

function entry(id: string, date: string, order: number): VrlChangelogEntry {
  return { id, date, order, status: 'Added', title: id, summary: '', highlights: [], source: '' };
}

describe('changelog order', () => {
  it('orders oldest first by date, then order as a number, then id', () => {
    const shuffled = [
      entry('b', '2026-12-14', 2),
      entry('late', '2026-12-15', 0),
      entry('a', '2026-12-14', 2),
      entry('ten', '2026-12-14', 10),
      entry('nine', '2026-12-14', 9),
      entry('early', '2025-01-31', 99),
    ];
    expect(orderChangelog(shuffled).map((e) => e.id)).toEqual(['early', 'a', 'b', 'nine', 'ten', 'late']);
  });

  it('does not change the list it is given', () => {
    const list = [entry('b', '2026-01-02', 0), entry('a', '2026-01-01', 0)];
    orderChangelog(list);
    expect(list.map((e) => e.id)).toEqual(['b', 'a']);
  });

  it('ships entries in presentation order with known statuses and unique ids', () => {
    expect(VRL_CHANGELOG).toEqual(orderChangelog(VRL_CHANGELOG));
    expect(new Set(VRL_CHANGELOG.map((e) => e.id)).size).toBe(VRL_CHANGELOG.length);
    for (const e of VRL_CHANGELOG) {
      expect(VRL_CHANGELOG_STATUSES).toContain(e.status);
      expect(e.date).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    }
    expect(changelogHeaderCount()).toBe(`${VRL_CHANGELOG.length} grouped updates`);
  });
});
