/**
 * Which namespace owns a biome source: the namespace other than "minecraft" that names the most
 * of its biomes, so a biome overhaul is told apart from the vanilla source it replaces.
 */

/** Every string under a key "biome", once each, in code-unit order. */
export function collectBiomeSourceBiomes(biomeSourceJson: unknown): string[] {
  const found = new Set<string>();
  const walk = (node: unknown): void => {
    if (Array.isArray(node)) {
      for (const element of node) walk(element);
      return;
    }
    if (typeof node !== 'object' || node === null) return;
    for (const [key, value] of Object.entries(node as Record<string, unknown>)) {
      if (key === 'biome' && typeof value === 'string') found.add(value);
      else walk(value);
    }
  };
  walk(biomeSourceJson);
  return [...found].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

function namespaceOf(id: string): string {
  const colon = id.indexOf(':');
  return colon < 0 ? 'minecraft' : id.slice(0, colon);
}

/** "minecraft" when no other namespace names a biome; on equal counts the namespace seen first wins. */
export function biomeSourceOwnerNamespace(biomeSourceJson: unknown): string {
  const counts = new Map<string, number>();
  for (const id of collectBiomeSourceBiomes(biomeSourceJson)) {
    const namespace = namespaceOf(id);
    if (namespace !== 'minecraft') counts.set(namespace, (counts.get(namespace) ?? 0) + 1);
  }
  let owner = 'minecraft';
  let best = 0;
  for (const [namespace, count] of counts) {
    if (count > best) {
      owner = namespace;
      best = count;
    }
  }
  return owner;
}
