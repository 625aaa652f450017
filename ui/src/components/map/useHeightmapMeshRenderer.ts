/**
 * The 3D view's WebGPU renderer: probed when the view becomes active, given a mesh built from the
 * height field (reusing the last mesh's arrays), sized to its canvas, and drawn at most once per
 * frame while the view is active and the page visible. A failure gives up on the renderer and
 * reports why, so the map falls back to 2D.
 */
import { ref, shallowRef, type Ref } from 'vue';
import type { ViewportHeightField } from '../../render/heightmap/viewportHeightField';
import type { HeightmapMeshGeometry } from '../../render/heightmap/heightmapMesh';
import { analyzeHeightmapField, buildHeightmapMesh, heightmapDiagnosticsLine } from '../../render/heightmap/heightmapMesh';
import { createOrbitCamera, type OrbitCameraController } from '../../render/heightmap/orbitCamera';
import {
  createWebGpuHeightmapMeshRenderer,
  lastWebGpuHeightmapMeshFailure,
  type WebGpuHeightmapMeshRenderer,
} from '../../render/heightmap/webGpuHeightmapRenderer';
import { shouldDrawHeightmapFrame, shouldReframeHeightmapCamera } from '../../render/heightmap/heightmapViewRules';
import type { SeaFluid } from '../../render/stackLevel';
import { errorText } from '../../shared/errorText';

export interface HeightmapMeshProps {
  field: ViewportHeightField | undefined;
  seaLevel: number;
  seaFluid: SeaFluid;
  verticalExaggeration: number;
  lightingStrength: number;
  active: boolean;
}

export interface HeightmapMeshEmits {
  fallback(reason: string): void;
  ready(): void;
}

export function useHeightmapMeshRenderer(props: HeightmapMeshProps, canvas: Ref<HTMLCanvasElement | null>, emits: HeightmapMeshEmits) {
  const status = ref<'waiting' | 'probing' | 'ready'>('waiting');
  const diagnostics = ref('No terrain mesh');
  const renderer = shallowRef<WebGpuHeightmapMeshRenderer | undefined>();
  let camera: OrbitCameraController | undefined;
  let footprint: { width: number; depth: number } | undefined;
  let meshRevision = 0;
  let lastMesh: HeightmapMeshGeometry | undefined;
  let started = false;
  let frame: number | undefined;

  function giveUp(reason: string) {
    renderer.value?.dispose();
    renderer.value = undefined;
    started = false;
    status.value = 'waiting';
    emits.fallback(reason || 'unknown WebGPU heightmap mesh failure');
  }

  async function start() {
    if (!props.active || started || !canvas.value) return;
    started = true;
    status.value = 'probing';
    const made = await createWebGpuHeightmapMeshRenderer(canvas.value);
    if (!made) {
      giveUp(lastWebGpuHeightmapMeshFailure() || 'WebGPU heightmap mesh probe failed');
      return;
    }
    renderer.value = made;
    status.value = 'ready';
    installMesh();
    emits.ready();
  }

  function installMesh() {
    const field = props.field;
    if (!field?.colors || !renderer.value) return;
    meshRevision += 1;
    // The renderer copies a mesh to the GPU at once, so the next build may reuse its arrays.
    const mesh = buildHeightmapMesh(
      {
        field,
        colors: field.colors,
        seaLevel: props.seaLevel,
        seaFluid: props.seaFluid,
        verticalExaggeration: props.verticalExaggeration,
        revision: meshRevision,
      },
      lastMesh,
    );
    lastMesh = mesh;
    diagnostics.value = heightmapDiagnosticsLine(analyzeHeightmapField(field), props.verticalExaggeration);
    const next = { width: mesh.terrainWidth, depth: mesh.terrainDepth };
    if (shouldReframeHeightmapCamera(camera !== undefined, footprint, next)) {
      camera = createOrbitCamera({ ...next, height: Math.max(1, (field.maxHeight - field.minHeight) * props.verticalExaggeration) });
      footprint = next;
    }
    renderer.value.setMesh(mesh);
    syncSize();
  }

  function syncSize() {
    const el = canvas.value;
    if (!el) return;
    const ratio = Math.min(2, Math.max(1, window.devicePixelRatio || 1));
    const box = el.getBoundingClientRect();
    const width = Math.max(1, Math.round(box.width * ratio));
    const height = Math.max(1, Math.round(box.height * ratio));
    if (el.width !== width) el.width = width;
    if (el.height !== height) el.height = height;
    camera?.resize(width, height);
    renderer.value?.resize(width, height);
    requestFrame();
  }

  function requestFrame() {
    const el = canvas.value;
    if (frame !== undefined || !camera || !renderer.value || !el) return;
    if (!shouldDrawHeightmapFrame(props.active, document.visibilityState === 'visible', el.width, el.height)) return;
    frame = requestAnimationFrame(() => {
      frame = undefined;
      if (!camera || !renderer.value) return;
      renderer.value.draw({ camera: camera.snapshot(), lightStrength: props.lightingStrength }).catch((error: unknown) => {
        giveUp(errorText(error));
      });
    });
  }

  function cancelFrame() {
    if (frame !== undefined) cancelAnimationFrame(frame);
    frame = undefined;
  }

  function dispose() {
    renderer.value?.dispose();
  }

  return {
    status,
    diagnostics,
    /** The orbit camera of the mesh shown; none before the first mesh. */
    camera: () => camera,
    start,
    installMesh,
    syncSize,
    requestFrame,
    cancelFrame,
    dispose,
  };
}
