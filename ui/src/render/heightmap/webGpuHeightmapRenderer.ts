/**
 * Draws a heightmap mesh with WebGPU. The page's TypeScript carries no WebGPU types, so the few
 * GPU objects used here are typed loosely at this one boundary.
 */
import type { OrbitCameraSnapshot } from './orbitCamera';
import { packHeightmapMeshUniforms, shouldUploadMeshRevision, type HeightmapMeshGeometry } from './heightmapMesh';
import { HEIGHTMAP_MESH_WGSL } from './heightmapMeshShader';
import { errorText } from '../../shared/errorText';

let lastFailure = '';

export function lastWebGpuHeightmapMeshFailure(): string {
  return lastFailure;
}

export interface WebGpuHeightmapMeshRenderer {
  resize(width: number, height: number): void;
  setMesh(mesh: HeightmapMeshGeometry): boolean;
  draw(input: { camera: OrbitCameraSnapshot; lightStrength: number }): Promise<void>;
  dispose(): void;
}

const GPU_BUFFER_USAGE = { VERTEX: 0x20, INDEX: 0x10, UNIFORM: 0x40, COPY_DST: 0x08 } as const;
const GPU_TEXTURE_USAGE_RENDER_ATTACHMENT = 0x10;

/** Starts WebGPU on the canvas; nothing, with the reason kept, when it cannot. */
export async function createWebGpuHeightmapMeshRenderer(
  canvas: HTMLCanvasElement,
  gpu: any = (globalThis.navigator as any)?.gpu,
): Promise<WebGpuHeightmapMeshRenderer | undefined> {
  try {
    if (!gpu) throw new Error('WebGPU unavailable');
    const adapter = await gpu.requestAdapter({ powerPreference: 'high-performance' });
    if (!adapter) throw new Error('WebGPU adapter unavailable');
    const device = await adapter.requestDevice();
    const context = canvas.getContext('webgpu' as any) as any;
    if (!context) throw new Error('WebGPU canvas context unavailable');
    const format = gpu.getPreferredCanvasFormat();
    context.configure({ device, format, alphaMode: 'opaque' });
    void device.lost?.then((info: any) => {
      lastFailure = info?.message ? `WebGPU device lost: ${info.message}` : 'WebGPU device lost';
    });
    lastFailure = '';
    return createRenderer(device, context, format);
  } catch (error) {
    lastFailure = errorText(error);
    return undefined;
  }
}

function createRenderer(device: any, context: any, format: string): WebGpuHeightmapMeshRenderer {
  const module = device.createShaderModule({ label: 'VRL 3D heightmap mesh', code: HEIGHTMAP_MESH_WGSL });
  const depthStencil = (write: boolean, compare: string) => ({ format: 'depth24plus', depthWriteEnabled: write, depthCompare: compare });
  const primitive = { topology: 'triangle-list', cullMode: 'none' };
  const terrain = device.createRenderPipeline({
    layout: 'auto',
    vertex: {
      module,
      entryPoint: 'terrainVertex',
      buffers: [{
        arrayStride: 28,
        attributes: [
          { shaderLocation: 0, offset: 0, format: 'float32x3' },
          { shaderLocation: 1, offset: 12, format: 'float32x4' },
        ],
      }],
    },
    fragment: { module, entryPoint: 'terrainFragment', targets: [{ format }] },
    primitive,
    depthStencil: depthStencil(true, 'less'),
  });
  const water = device.createRenderPipeline({
    layout: 'auto',
    vertex: { module, entryPoint: 'waterVertex' },
    fragment: {
      module,
      entryPoint: 'waterFragment',
      targets: [{
        format,
        blend: {
          color: { srcFactor: 'src-alpha', dstFactor: 'one-minus-src-alpha', operation: 'add' },
          alpha: { srcFactor: 'one', dstFactor: 'one-minus-src-alpha', operation: 'add' },
        },
      }],
    },
    primitive,
    depthStencil: depthStencil(false, 'less-equal'),
  });
  const uniforms = device.createBuffer({ label: 'VRL 3D mesh uniforms', size: 96, usage: GPU_BUFFER_USAGE.UNIFORM | GPU_BUFFER_USAGE.COPY_DST });
  const bindGroup = (pipeline: any) =>
    device.createBindGroup({ layout: pipeline.getBindGroupLayout(0), entries: [{ binding: 0, resource: { buffer: uniforms } }] });
  const terrainBindings = bindGroup(terrain);
  const waterBindings = bindGroup(water);

  let disposed = false;
  let depth: any;
  let size = { width: 0, height: 0 };
  let mesh: HeightmapMeshGeometry | undefined;
  let vertexBuffer: any;
  let indexBuffer: any;
  let activeRevision = -1;

  function buffer(label: string, data: Float32Array | Uint32Array, usage: number) {
    const made = device.createBuffer({ label, size: Math.max(4, data.byteLength), usage: usage | GPU_BUFFER_USAGE.COPY_DST });
    device.queue.writeBuffer(made, 0, data);
    return made;
  }

  return {
    resize(width, height) {
      const w = Math.max(1, Math.floor(width));
      const h = Math.max(1, Math.floor(height));
      if (depth && w === size.width && h === size.height) return;
      depth?.destroy();
      size = { width: w, height: h };
      depth = device.createTexture({ label: 'VRL 3D mesh depth', size: [w, h], format: 'depth24plus', usage: GPU_TEXTURE_USAGE_RENDER_ATTACHMENT });
    },
    setMesh(next) {
      if (!shouldUploadMeshRevision(activeRevision, next.revision)) return false;
      const vertices = buffer(`VRL 3D mesh vertices r${next.revision}`, next.vertices, GPU_BUFFER_USAGE.VERTEX);
      const indices = buffer(`VRL 3D mesh indices r${next.revision}`, next.indices, GPU_BUFFER_USAGE.INDEX);
      vertexBuffer?.destroy();
      indexBuffer?.destroy();
      vertexBuffer = vertices;
      indexBuffer = indices;
      mesh = next;
      activeRevision = next.revision;
      return true;
    },
    async draw({ camera, lightStrength }) {
      if (disposed || !mesh || !vertexBuffer || !indexBuffer || !depth) return;
      device.pushErrorScope('validation');
      device.queue.writeBuffer(uniforms, 0, packHeightmapMeshUniforms({
        viewProjection: camera.viewProjection,
        camera: camera.position,
        lightStrength,
        seaLevel: mesh.seaLevel,
        terrainWidth: mesh.terrainWidth,
        terrainDepth: mesh.terrainDepth,
        seaFluid: mesh.seaFluid,
      }));
      const encoder = device.createCommandEncoder();
      const pass = encoder.beginRenderPass({
        colorAttachments: [{ view: context.getCurrentTexture().createView(), clearValue: { r: 0.025, g: 0.045, b: 0.065, a: 1 }, loadOp: 'clear', storeOp: 'store' }],
        depthStencilAttachment: { view: depth.createView(), depthClearValue: 1, depthLoadOp: 'clear', depthStoreOp: 'store' },
      });
      pass.setPipeline(terrain);
      pass.setBindGroup(0, terrainBindings);
      pass.setVertexBuffer(0, vertexBuffer);
      pass.setIndexBuffer(indexBuffer, 'uint32');
      pass.drawIndexed(mesh.indices.length);
      if (mesh.seaFluid !== 'none') {
        pass.setPipeline(water);
        pass.setBindGroup(0, waterBindings);
        pass.draw(6);
      }
      pass.end();
      device.queue.submit([encoder.finish()]);
      const error = await device.popErrorScope();
      if (error) throw new Error(`WebGPU heightmap mesh validation failed: ${error.message}`);
    },
    dispose() {
      disposed = true;
      vertexBuffer?.destroy();
      indexBuffer?.destroy();
      depth?.destroy();
      vertexBuffer = indexBuffer = depth = undefined;
    },
  };
}
