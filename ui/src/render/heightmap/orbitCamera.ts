/**
 * The 3D view's orbit camera: yaw and pitch about a target, a clamped distance, and a
 * right-handed view-projection matrix (column-major, depth 0..1) for the shaders.
 */
export interface OrbitCameraBounds {
  width: number;
  depth: number;
  height: number;
}

export interface Vec3 {
  x: number;
  y: number;
  z: number;
}

export interface OrbitCameraSnapshot {
  target: Vec3;
  yaw: number;
  pitch: number;
  distance: number;
  aspect: number;
  position: Vec3;
  viewProjection: Float32Array;
}

export const PITCH_MIN = -0.05;
export const PITCH_MAX = 0.47 * Math.PI;
const FOV_Y = Math.PI / 3;
const NEAR = 0.1;

function initialYaw(b: OrbitCameraBounds): number {
  if (b.width >= 1.5 * b.depth) return 0;
  if (b.depth >= 1.5 * b.width) return -Math.PI / 2;
  return -Math.PI / 4;
}

function lookAt(eye: Vec3, target: Vec3): Float32Array {
  let fx = eye.x - target.x;
  let fy = eye.y - target.y;
  let fz = eye.z - target.z;
  const fl = Math.hypot(fx, fy, fz) || 1;
  fx /= fl;
  fy /= fl;
  fz /= fl;
  // right = up x forward, with up (0, 1, 0)
  let rx = fz;
  let rz = -fx;
  const rl = Math.hypot(rx, rz) || 1;
  rx /= rl;
  rz /= rl;
  const ry = 0;
  // true up = forward x right
  const ux = fy * rz - fz * ry;
  const uy = fz * rx - fx * rz;
  const uz = fx * ry - fy * rx;
  return Float32Array.from([
    rx, ux, fx, 0,
    ry, uy, fy, 0,
    rz, uz, fz, 0,
    -(rx * eye.x + ry * eye.y + rz * eye.z),
    -(ux * eye.x + uy * eye.y + uz * eye.z),
    -(fx * eye.x + fy * eye.y + fz * eye.z),
    1,
  ]);
}

function perspective(aspect: number, far: number): Float32Array {
  const f = 1 / Math.tan(FOV_Y / 2);
  const rangeInv = 1 / (NEAR - far);
  return Float32Array.from([
    f / aspect, 0, 0, 0,
    0, f, 0, 0,
    0, 0, far * rangeInv, -1,
    0, 0, NEAR * far * rangeInv, 0,
  ]);
}

function multiply(a: Float32Array, b: Float32Array): Float32Array {
  const out = new Float32Array(16);
  for (let col = 0; col < 4; col++) {
    for (let row = 0; row < 4; row++) {
      let sum = 0;
      for (let k = 0; k < 4; k++) sum += a[k * 4 + row] * b[col * 4 + k];
      out[col * 4 + row] = sum;
    }
  }
  return out;
}

export function createOrbitCamera(bounds: OrbitCameraBounds) {
  const initialTarget: Vec3 = { x: bounds.width / 2, y: bounds.height / 2, z: bounds.depth / 2 };
  const initialDistance = Math.max(24, Math.hypot(bounds.width, bounds.depth) * 0.9);
  const minDistance = Math.max(8, Math.min(bounds.width, bounds.depth) * 0.08);
  const maxDistance = Math.max(initialDistance * 8, minDistance + 1);
  let target = { ...initialTarget };
  let yaw = initialYaw(bounds);
  let pitch = Math.PI / 4;
  let distance = initialDistance;
  let aspect = 1;

  const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

  return {
    orbit(dx: number, dy: number) {
      yaw += dx * 0.006;
      pitch = clamp(pitch + dy * 0.006, PITCH_MIN, PITCH_MAX);
    },
    pan(dx: number, dy: number) {
      const scale = distance * 0.0015;
      const right = { x: Math.cos(yaw), z: -Math.sin(yaw) };
      target = { x: target.x - right.x * dx * scale, y: target.y + dy * scale, z: target.z - right.z * dx * scale };
    },
    zoom(delta: number) {
      distance = clamp(distance * Math.exp(delta * 0.001), minDistance, maxDistance);
    },
    focus(point: Vec3) {
      if ([point.x, point.y, point.z].every(Number.isFinite)) target = { ...point };
    },
    resize(w: number, h: number) {
      if (w > 0 && h > 0) aspect = w / h;
    },
    reset() {
      target = { ...initialTarget };
      yaw = initialYaw(bounds);
      pitch = Math.PI / 4;
      distance = initialDistance;
      aspect = 1;
    },
    limits: { minDistance, maxDistance },
    snapshot(): OrbitCameraSnapshot {
      const position = {
        x: target.x + Math.sin(yaw) * Math.cos(pitch) * distance,
        y: target.y + Math.sin(pitch) * distance,
        z: target.z + Math.cos(yaw) * Math.cos(pitch) * distance,
      };
      const view = lookAt(position, target);
      const projection = perspective(aspect, Math.max(4096, maxDistance * 4));
      return { target: { ...target }, yaw, pitch, distance, aspect, position, viewProjection: multiply(projection, view) };
    },
  };
}

export type OrbitCameraController = ReturnType<typeof createOrbitCamera>;
