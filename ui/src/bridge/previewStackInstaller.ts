/** Installs preview stacks in the program: a stack derived from one installed before goes as its changes. */
import type { NativeCall } from './nativeCall';
import { changesBetween, derivationFromRoot, memberDelta, type StackDerivation } from './stackDerivation';
import type { PreviewStackPayload } from '../render/previewStackPayload';
import { expectedStackLevel, type PreviewStackLevel, readPreviewStackLevel } from '../render/stackLevel';

/** Compact JSON text of a stack in its own key order. */
function serializePreviewStackPayload(payload: PreviewStackPayload): string {
  return JSON.stringify(payload);
}

export function createPreviewStackInstaller(call: NativeCall) {
  /** Per root stack, the last stack made from it that this client installed: what the next one's changes are laid over. */
  const lastInstalledFromRoot = new WeakMap<object, { revision: string; derivation: StackDerivation; payload: PreviewStackPayload }>();

  /**
   * Installs `payload` (`source` with the map target laid over it) and answers the installed stack's
   * level; the dimension's expected one where the answer is not a level. A stack made from a root
   * that this client installed a stack of before goes as the changes over that revision; when the
   * program refuses them (that revision evicted, say), as the whole document.
   */
  async function installStack(revision: string, payload: PreviewStackPayload, source: object = payload): Promise<PreviewStackLevel> {
    const derivation = derivationFromRoot(source);
    const previous = lastInstalledFromRoot.get(derivation.root);
    let reply: unknown;
    let installed = false;
    const delta = previous ? memberDelta(previous.payload as Record<string, unknown>, payload as Record<string, unknown>) : undefined;
    if (previous && delta) {
      const changes = changesBetween(previous.derivation, derivation);
      try {
        reply = await call('set_preview_stack', { revision, payloadJson: JSON.stringify(delta), baseRevision: previous.revision, changes });
        installed = true;
      } catch {
        // The whole document below; should it fail too, its answer is the one shown.
      }
    }
    if (!installed) reply = await call('set_preview_stack', { revision, payloadJson: serializePreviewStackPayload(payload), baseRevision: null });
    lastInstalledFromRoot.set(derivation.root, { revision, derivation, payload });
    return readPreviewStackLevel(reply) ?? { ...expectedStackLevel(payload.dimension) };
  }

  return { installStack };
}

export type PreviewStackInstall = ReturnType<typeof createPreviewStackInstaller>['installStack'];
