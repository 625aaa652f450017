import { describe, expect, it } from 'vitest';
import {
  DISCOVERY_STORAGE_KEY,
  NOT_A_DISCOVERY_REPORT,
  createDiscoveryLookups,
  discoveryEvidenceLines,
  mergeParameterDiscoveryReports,
  normalizeParameterDiscoveryReport,
  readStoredDiscoveryKnownSet,
  storeDiscoveryKnownSet,
} from './discoveryKnownSet';
import { DISCOVERY_REGION, PARAMETER_DISCOVERY_SCHEMA, type ParameterDiscoveryEntry, type ParameterDiscoveryReport } from './parameterDiscovery';

function entry(resourceKey: string, settingKey: string, fields: Partial<ParameterDiscoveryEntry> = {}): ParameterDiscoveryEntry {
  return {
    resourceKey,
    kind: resourceKey.startsWith('noise:') ? 'noise' : 'density_function',
    resourceId: resourceKey.slice(resourceKey.indexOf(':') + 1),
    jsonPointer: `/${settingKey}`,
    settingKey,
    baselineValue: 1,
    testedValues: [0.5, 1.5],
    samples: [],
    impact: 'subtle',
    impactScore: 0.02,
    behavior: 'monotonic',
    safety: 'safe',
    generatedLabels: [],
    relevance: ['height'],
    warnings: [],
    ...fields,
  };
}

function knownSet(controls: ParameterDiscoveryEntry[], fields: Partial<ParameterDiscoveryReport> = {}): ParameterDiscoveryReport {
  return {
    schema: PARAMETER_DISCOVERY_SCHEMA,
    generatedAt: '2026-01-01T00:00:00.000Z',
    jobId: 'discovery-1',
    status: 'completed',
    sourceStackFingerprint: 'fp',
    dimension: 'minecraft:overworld',
    selectedSourceKeys: [],
    seed: '0',
    previewHeightLimit: 512,
    scanRegion: DISCOVERY_REGION,
    candidatesRequested: controls.length,
    controlsScanned: controls.length,
    controls,
    labelsPatch: { resources: {}, settings: {} },
    warnings: [],
    ...fields,
  };
}

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
    removeItem: (key: string) => void items.delete(key),
  };
}

describe('merging runs into the known set', () => {
  it('a run filtered to one namespace keeps every other known control and replaces its own', () => {
    const full = knownSet(
      [entry('density_function:deeper_oceans:a', 'x'), entry('noise:minecraft:erosion', 'firstOctave', { impact: 'strong', impactScore: 0.2 })],
      { labelsPatch: { resources: {}, settings: { 'noise:minecraft:erosion|firstOctave': 'Old' } }, warnings: ['w1'] },
    );
    const filtered = knownSet([entry('density_function:deeper_oceans:a', 'x', { impact: 'extreme', impactScore: 0.9 })], {
      labelsPatch: { resources: {}, settings: { 'density_function:deeper_oceans:a|x': 'New' } },
      warnings: ['w1', 'w2'],
      jobId: 'discovery-2',
    });
    const merged = mergeParameterDiscoveryReports(full, filtered);
    expect(merged.controls.map((c) => [c.resourceKey, c.impact])).toEqual([
      ['density_function:deeper_oceans:a', 'extreme'],
      ['noise:minecraft:erosion', 'strong'],
    ]);
    expect(merged).toMatchObject({ jobId: 'discovery-2', candidatesRequested: 2, controlsScanned: 2, warnings: ['w1', 'w2'] });
    expect(merged.labelsPatch.settings).toEqual({ 'noise:minecraft:erosion|firstOctave': 'Old', 'density_function:deeper_oceans:a|x': 'New' });
  });
});

describe('reading reports back', () => {
  it.each([null, [], { schema: 'veyra-relief-lab-next.seed-scan-report.v1', controls: [] }, { schema: PARAMETER_DISCOVERY_SCHEMA }])(
    '%j is not a report',
    (value) => {
      expect(() => normalizeParameterDiscoveryReport(value)).toThrow(NOT_A_DISCOVERY_REPORT);
    },
  );

  it('drops unusable entries, recounts, fills the patch and clears extreme climate controls', () => {
    const climate = entry('noise:minecraft:temperature', 'xz_scale', { safety: 'expert', impact: 'extreme', relevance: ['climate', 'biomes'] });
    const terrain = entry('noise:minecraft:erosion', 'xz_scale', { safety: 'expert', impact: 'extreme', relevance: ['biomes', 'height'] });
    const normalized = normalizeParameterDiscoveryReport({
      schema: PARAMETER_DISCOVERY_SCHEMA,
      controls: [climate, terrain, { ...entry('biome_source:preview', 'a'), kind: 'biome_source' }, { settingKey: 'x' }],
      candidatesRequested: 40,
    });
    expect(normalized.controls.map((c) => [c.resourceKey, c.safety])).toEqual([
      ['noise:minecraft:temperature', 'safe'],
      ['noise:minecraft:erosion', 'expert'],
    ]);
    expect(normalized).toMatchObject({ candidatesRequested: 2, controlsScanned: 2, labelsPatch: { resources: {}, settings: {} }, warnings: [] });
  });

  it('stores without sample metrics, removes the key for an empty set, and removes a stored report of another schema', () => {
    const storage = memoryStorage();
    const withMetrics = entry('noise:minecraft:erosion', 'firstOctave', {
      samples: [{ value: 0, metrics: { biomeShares: {} } as never, deltas: { 'landOcean.landPercent': 2 }, impactScore: 0.03, dangerSignals: [], warnings: [] }],
    });
    storeDiscoveryKnownSet(storage, knownSet([withMetrics]));
    expect(readStoredDiscoveryKnownSet(storage)!.controls[0]!.samples[0]).toMatchObject({ metrics: null, deltas: { 'landOcean.landPercent': 2 } });
    storeDiscoveryKnownSet(storage, knownSet([]));
    expect(storage.items.has(DISCOVERY_STORAGE_KEY)).toBe(false);

    const stale = memoryStorage({ [DISCOVERY_STORAGE_KEY]: JSON.stringify({ schema: 'veyra-relief-lab-next.parameter-discovery.v0', controls: [] }) });
    expect(readStoredDiscoveryKnownSet(stale)).toBeUndefined();
    expect(stale.items.has(DISCOVERY_STORAGE_KEY)).toBe(false);
  });

  it('a failing storage is ignored', () => {
    const broken = { getItem: () => null, setItem: () => { throw new Error('quota'); }, removeItem: () => { throw new Error('denied'); } };
    expect(() => storeDiscoveryKnownSet(broken, knownSet([entry('noise:a:b', 'c')]))).not.toThrow();
  });
});

describe('lookups for the Tuning workspace', () => {
  const lookups = createDiscoveryLookups(
    knownSet([
      entry('density_function:d:f', 'argument1', { safety: 'safe' }),
      entry('density_function:d:f', 'argument2', { safety: 'danger', softcap: { max: 1, reason: 'danger signals beyond this bound: x' }, warnings: ['w'] }),
      entry('density_function:d:g', 'argument1', { safety: 'do_not_touch' }),
      entry('density_function:d:h', 'argument1', { safety: 'safe', aliasSuggestion: 'Base terrain height', descriptionSuggestion: 'Raises it.' }),
    ]),
  );

  it.each([
    ['density_function:d:f', 'discovery-safety-yellow'],
    ['density_function:d:g', 'discovery-safety-red'],
    ['density_function:d:h', 'discovery-safety-green'],
    ['density_function:d:unknown', undefined],
  ])('%s is coloured %s', (resourceKey, colour) => {
    expect(lookups.resourceSafetyClass(resourceKey)).toBe(colour);
  });

  it.each([
    ['density_function:d:h', 'argument1', 'Alias: Base terrain height\nSafety: safe | Impact: subtle | Behavior: monotonic\nRelevance: height\nBaseline 1 | tested 0.5 / 1.5\nRaises it.'],
    [
      'density_function:d:f',
      'argument2',
      'Alias: none matched\nSafety: danger | Impact: subtle | Behavior: monotonic\nRelevance: height\nBaseline 1 | tested 0.5 / 1.5\nSoftcap: max 1 (danger signals beyond this bound: x)\nWarnings: w',
    ],
    ['density_function:d:f', 'spline/points/0/location', 'Raw key: spline/points/0/location\nIntentionally skipped by Parameter Discovery: spline location/derivative keys are expert-only (sweeping them distorts spline shapes unpredictably).'],
    ['density_function:d:f', 'from_y', 'Raw key: from_y\nIntentionally skipped by Parameter Discovery: world-bounds/height keys (from_y/to_y/height) are not swept; they belong to the future Height Assistant.'],
    ['density_function:d:f', 'argument3', 'Raw key: argument3\nNot scanned by Parameter Discovery yet - run Discover in the AutoTune tab for empirical impact/safety data.'],
  ])('%s %s has its tooltip', (resourceKey, settingKey, tooltip) => {
    expect(lookups.settingTooltip(resourceKey, settingKey)).toBe(tooltip);
  });

  it('writes the evidence of each sample', () => {
    const lines = discoveryEvidenceLines(
      entry('density_function:d:f', 'argument2', {
        samples: [
          { value: 0.5, metrics: null, deltas: { 'landOcean.landPercent': -3, 'surface.rangeRatio': 1.5, 'surface.mean': 0.005 }, impactScore: 0.5, dangerSignals: ['roughness spiked 3.2x vs baseline'], warnings: [] },
          { value: 1.5, metrics: null, deltas: { 'surface.rangeRatio': 1 }, impactScore: 0, dangerSignals: [], warnings: ['sweep value failed: x'] },
        ],
      }),
    );
    expect(lines).toEqual([
      'relevance: height | baseline 1 | tested 0.5 / 1.5',
      'value 0.5: landOcean.landPercent -3.00, surface.rangeRatio +0.50 | DANGER: roughness spiked 3.2x vs baseline',
      'value 1.5: no measurable change | sweep value failed: x',
    ]);
  });
});
