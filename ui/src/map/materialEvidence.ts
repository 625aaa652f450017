/**
 * The Inspector's "Material Evidence" block: what the map colour of the hovered cell rests on.
 * The sampler reports no block states, so the material is inferred from the biome id and the
 * block says so.
 */
import { resolveBiomeSurfaceColor, type BiomeColorMap, type BiomePaletteMode, type BiomePaletteSource } from '../render/biomeSurfacePalette';
import type { PickedMapCell } from './viewport';

export interface MaterialEvidenceRow {
  label: string;
  value: string;
}

export interface MaterialEvidencePanel {
  status: string;
  tone: 'warn' | 'idle';
  rows: MaterialEvidenceRow[];
  limitations: string[];
}

export interface MaterialEvidencePaletteSource {
  mode: BiomePaletteMode;
  profileColors: BiomeColorMap;
}

const PALETTE_SOURCE_LABELS: Readonly<Record<BiomePaletteSource, string>> = {
  profile: 'Profile biome color',
  'minecraft-table': 'Minecraft biome table',
  'family-fallback': 'Biome family fallback',
  'default-fallback': 'Default biome fallback',
};

// First match wins, in this order.
const MATERIAL_RULES: ReadonlyArray<readonly [readonly string[], string]> = [
  [['ocean', 'river'], 'water'],
  [['desert', 'beach'], 'sand'],
  [['badlands', 'mesa'], 'terracotta'],
  [['snow', 'ice', 'frozen'], 'snow'],
  [['peak', 'mountain', 'stony'], 'stone'],
  [['swamp', 'marsh', 'mangrove'], 'mud / vegetation'],
  [['forest', 'jungle', 'taiga'], 'vegetation'],
];

export function inferBiomeMaterial(biomeId: string): string {
  const path = biomeId.slice(biomeId.lastIndexOf(':') + 1);
  for (const [words, material] of MATERIAL_RULES) {
    if (words.some((word) => path.includes(word))) return material;
  }
  return 'grass / soil';
}

export function buildMaterialEvidencePanel(input: {
  cell?: Pick<PickedMapCell, 'biome'>;
  palette: MaterialEvidencePaletteSource;
}): MaterialEvidencePanel {
  if (!input.cell) {
    return {
      status: 'Waiting for hover',
      tone: 'idle',
      rows: [
        { label: 'Top block', value: '--' },
        { label: 'Material', value: '--' },
        { label: 'Evidence', value: 'Hover a rendered cell' },
        { label: 'Palette', value: 'No palette cell' },
      ],
      limitations: ['Hover the map to inspect biome/material evidence for one sampled cell.'],
    };
  }
  const source = resolveBiomeSurfaceColor(input.cell.biome, input.palette.profileColors, input.palette.mode).source;
  return {
    status: 'Biome approximation',
    tone: 'warn',
    rows: [
      { label: 'Top block', value: 'Not sampled' },
      { label: 'Material', value: inferBiomeMaterial(input.cell.biome) },
      { label: 'Evidence', value: 'Biome-derived fallback' },
      { label: 'Palette', value: PALETTE_SOURCE_LABELS[source] },
    ],
    limitations: [
      'No native block-state or chunk material sample is available for this cell.',
      'Map color is still derived from biome palette evidence, not an observed top block.',
    ],
  };
}
