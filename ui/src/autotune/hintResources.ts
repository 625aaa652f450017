/**
 * The resource families an interval hint's resource field offers: what discovery knows of the
 * sources a tuner run may move that bear on biomes or climate. While a biome overhaul owns the
 * biome source, vanilla resources are left out: the overhaul decides the biomes there.
 */
import type { ParameterDiscoveryEntry } from './parameterDiscovery';
import { resourceNamespace } from './tunerControls';

const HINT_RELEVANCE = ['biomes', 'climate'] as const;

export function hintResourceChoices(
  controls: readonly Pick<ParameterDiscoveryEntry, 'resourceId' | 'relevance'>[],
  sourcePriority: readonly string[],
  biomeOverhaulOwnsBiomeSource: boolean,
): string[] {
  const offered = new Set<string>();
  for (const control of controls) {
    const namespace = resourceNamespace(control.resourceId);
    if (!sourcePriority.includes(namespace)) continue;
    if (!control.relevance.some((tag) => (HINT_RELEVANCE as readonly string[]).includes(tag))) continue;
    if (biomeOverhaulOwnsBiomeSource && namespace === 'minecraft') continue;
    offered.add(control.resourceId);
  }
  return [...offered].sort();
}
