// The Surface Lab's separator: dragging it upwards makes the Lab taller.
import { onBeforeUnmount, onMounted } from 'vue';
import { nextSurfaceLabHeightFromDrag } from '../render/surfaceLabLayout';
import type { ShellStore } from './shell/shellStore';

export function useSurfaceLabDrag(store: ShellStore) {
  let labDrag: { startHeight: number; startClientY: number } | null = null;

  function onLabSeparatorDown(event: PointerEvent) {
    event.preventDefault();
    labDrag = { startHeight: store.ui.surfaceLabHeight, startClientY: event.clientY };
  }

  function onWindowPointerMove(event: PointerEvent) {
    if (!labDrag) return;
    store.ui.surfaceLabHeight = nextSurfaceLabHeightFromDrag({
      ...labDrag,
      currentClientY: event.clientY,
      viewportHeight: window.innerHeight || 900,
    });
  }

  function onWindowPointerUp() {
    labDrag = null;
  }

  onMounted(() => {
    window.addEventListener('pointermove', onWindowPointerMove);
    window.addEventListener('pointerup', onWindowPointerUp);
  });
  onBeforeUnmount(() => {
    window.removeEventListener('pointermove', onWindowPointerMove);
    window.removeEventListener('pointerup', onWindowPointerUp);
  });

  return { onLabSeparatorDown };
}
