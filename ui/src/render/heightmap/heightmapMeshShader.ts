// The 3D view's shaders: flat-shaded terrain from screen-space derivatives and a translucent sea plane.
export const HEIGHTMAP_MESH_WGSL = /* wgsl */ `
struct MeshUniforms {
  viewProjection: mat4x4<f32>,
  cameraAndLight: vec4<f32>,
  terrain: vec4<f32>,
};

@group(0) @binding(0) var<uniform> u: MeshUniforms;

struct TerrainOut {
  @builtin(position) position: vec4<f32>,
  @location(0) world: vec3<f32>,
  @location(1) color: vec4<f32>,
};

@vertex
fn terrainVertex(@location(0) position: vec3<f32>, @location(1) color: vec4<f32>) -> TerrainOut {
  var out: TerrainOut;
  out.position = u.viewProjection * vec4<f32>(position, 1.0);
  out.world = position;
  out.color = color;
  return out;
}

@fragment
fn terrainFragment(input: TerrainOut) -> @location(0) vec4<f32> {
  let normal = normalize(cross(dpdy(input.world), dpdx(input.world)));
  let light = normalize(vec3<f32>(-0.45, 0.82, -0.35));
  let shade = 0.38 + max(0.0, dot(normal, light)) * 0.62 * u.cameraAndLight.w;
  return vec4<f32>(input.color.rgb * shade, input.color.a);
}

struct WaterOut {
  @builtin(position) position: vec4<f32>,
};

@vertex
fn waterVertex(@builtin(vertex_index) index: u32) -> WaterOut {
  var corners = array<vec2<f32>, 6>(
    vec2<f32>(0.0, 0.0), vec2<f32>(1.0, 0.0), vec2<f32>(0.0, 1.0),
    vec2<f32>(1.0, 0.0), vec2<f32>(1.0, 1.0), vec2<f32>(0.0, 1.0),
  );
  let c = corners[index];
  var out: WaterOut;
  out.position = u.viewProjection * vec4<f32>(c.x * u.terrain.y, u.terrain.x, c.y * u.terrain.z, 1.0);
  return out;
}

// terrain.w: the sea's fluid, 1 water, 2 lava (no plane is drawn without a sea).
@fragment
fn waterFragment() -> @location(0) vec4<f32> {
  if (u.terrain.w > 1.5) {
    return vec4<f32>(0.91, 0.45, 0.12, 0.72);
  }
  return vec4<f32>(0.12, 0.48, 0.72, 0.36);
}
`;
