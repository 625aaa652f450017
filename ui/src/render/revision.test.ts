import { describe, expect, it } from 'vitest';
import { readContractCases } from '../testing/contractCases';
import { revisionInLane, revisionLane, revisionText } from './revision';

interface RevisionCases {
  built: { lane: string; generation: string; revision: string }[];
  read: { revision: string; lane: string; generation: string | null }[];
}

const cases = readContractCases<RevisionCases>('revision.json');

describe('revisions (the table the sampler reads them by)', () => {
  it.each(cases.built.map((c) => [c.revision, c] as const))('builds %j', (_revision, c) => {
    expect(revisionText(c.lane, Number(c.generation))).toBe(c.revision);
  });

  it.each([...cases.built, ...cases.read].map((c) => [c.revision, c.lane] as const))('reads the lane of %j as %j', (revision, lane) => {
    expect(revisionLane(revision)).toBe(lane);
  });

  it.each([
    ['vrl-abc:7', 'lab', 'lab:7'],
    ['a:b:7', 'lab', 'lab:7'],
    ['plain', 'lab', 'lab'],
    ['s1:', 'lab', 'lab:'],
  ])('moves %j to lane %j as %j', (revision, lane, moved) => {
    expect(revisionInLane(revision, lane)).toBe(moved);
  });
});
