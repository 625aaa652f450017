/**
 * The shell's state around the map: the hovered cell (replaced only when what the readout shows
 * differs), the pointer it sits under, the map message with its display time, and the latest
 * viewport snapshot that decides the origin button.
 */
import { computed, onBeforeUnmount, shallowRef } from 'vue';
import { sameHoverCell, shouldShowReturnToOrigin, type CanvasPoint, type PickedMapCell, type ViewportDiagnosticSnapshot } from '../../map/viewport';
import type { MapHoverPayload } from '../../map/mapCanvasPorts';

export const TELEPORT_MESSAGE_MS = 2400;

export function useMapReadoutState() {
  const hoveredCell = shallowRef<PickedMapCell | undefined>();
  const pointer = shallowRef<{ point: CanvasPoint; canvasWidth: number } | undefined>();
  const message = shallowRef<string | undefined>();
  const viewport = shallowRef<ViewportDiagnosticSnapshot | undefined>();
  let messageTimer: ReturnType<typeof setTimeout> | undefined;

  function onHover(payload: MapHoverPayload | undefined) {
    const cell = payload?.cell;
    if (!sameHoverCell(cell, hoveredCell.value)) hoveredCell.value = cell;
    pointer.value = payload ? { point: payload.point, canvasWidth: payload.canvasWidth } : undefined;
  }

  /** Shows a map message; with a duration it goes away by itself, a newer message restarts the time. */
  function showMessage(text: string, durationMs?: number) {
    if (messageTimer !== undefined) clearTimeout(messageTimer);
    messageTimer = undefined;
    message.value = text;
    if (durationMs !== undefined) {
      messageTimer = setTimeout(() => {
        messageTimer = undefined;
        message.value = undefined;
      }, durationMs);
    }
  }

  function onTeleportCopied(command: string) {
    showMessage(`Teleport Command Copied: ${command}`, TELEPORT_MESSAGE_MS);
  }

  function onViewportChange(snapshot: ViewportDiagnosticSnapshot) {
    viewport.value = snapshot;
  }

  const showOriginButton = computed(() => shouldShowReturnToOrigin(viewport.value));

  onBeforeUnmount(() => {
    if (messageTimer !== undefined) clearTimeout(messageTimer);
  });

  return { hoveredCell, pointer, message, viewport, showOriginButton, onHover, onTeleportCopied, onViewportChange, showMessage };
}
