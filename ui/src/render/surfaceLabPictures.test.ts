import { describe, expect, it } from 'vitest';
import { createSurfaceCalibrationFixtures } from './surfaceCalibrationFixtures';
import { SurfaceLabPictures } from './surfaceLabPictures';
import { renderSurfaceTileV1, type SurfaceDebugMode } from './surfaceRenderer';
import { type SurfaceRenderStyle, surfaceStylePreset } from './surfaceStyles';

const [ramp, valley, peaks] = createSurfaceCalibrationFixtures();

/** Bytes that differ (a length mismatch counts every byte). */
function differingBytes(a: Uint8ClampedArray, b: Uint8ClampedArray): number {
  if (a.length !== b.length) return Math.max(a.length, b.length);
  let count = 0;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) count += 1;
  return count;
}

describe('Surface Lab pictures', () => {
  it('draw what the renderer draws through slider moves, shadow and light changes and debug modes', () => {
    const pictures = new SurfaceLabPictures();
    const atlas = surfaceStylePreset('natural-atlas');
    const steps: Array<[string, Partial<SurfaceRenderStyle>, SurfaceDebugMode]> = [
      ['the map style', {}, 'final'],
      ['a slider move', { diffuseStrength: 0.61 }, 'final'],
      ['a longer shadow', { diffuseStrength: 0.61, castShadowLength: 60 }, 'final'],
      ['the sun moved', { diffuseStrength: 0.61, castShadowLength: 60, lightAzimuthDeg: 200 }, 'final'],
      ['a debug layer', { diffuseStrength: 0.61, castShadowLength: 60, lightAzimuthDeg: 200 }, 'normalX'],
      ['shadows off', { castShadowStrength: 0 }, 'final'],
      ['shadows on again', {}, 'final'],
    ];
    for (const [step, change, debug] of steps) {
      const style = { ...atlas, ...change };
      const drawn = [ramp!, valley!, peaks!].map((panel) => [panel, pictures.render(panel.id, panel.input, style, debug)] as const);
      // Each panel keeps its own pixels: a later panel's render leaves an earlier picture alone.
      for (const [panel, picture] of drawn) {
        expect(differingBytes(picture.data, renderSurfaceTileV1({ ...panel.input, style, debug }).data), `${step}: ${panel.id}`).toBe(0);
      }
    }
  });

  it('start over for a panel whose input was replaced', () => {
    const pictures = new SurfaceLabPictures();
    const style = surfaceStylePreset('natural-atlas');
    pictures.render('live-spawn', peaks!.input, style, 'final');
    const replaced = pictures.render('live-spawn', valley!.input, style, 'final');
    expect(differingBytes(replaced.data, renderSurfaceTileV1({ ...valley!.input, style, debug: 'final' }).data)).toBe(0);
  });
});
