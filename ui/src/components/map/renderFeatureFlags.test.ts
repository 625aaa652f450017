import { describe, expect, it } from 'vitest';
import { renderFeatureFlags } from './renderFeatureFlags';

describe('renderFeatureFlags', () => {
  it.each([
    ['the shell map', { 'terrain-shading': true, 'terrain-shadows': false, 'terrain-contours': true }, [true, false, true]],
    ['a list of toggles', [{ id: 'terrain-shadows', enabled: true }, { id: 'terrain-shading', enabled: false }], [false, true, false]],
    ['flags that are not exactly true', { 'terrain-shading': 'true', 'terrain-shadows': 1, 'terrain-contours': null }, [false, false, false]],
    ['the Surface Lab switch alone', { 'surface-calibration': true }, [false, false, false]],
  ])('reads %s', (_name, toggles, [terrainShading, terrainShadows, surfaceContours]) => {
    expect(renderFeatureFlags(toggles)).toEqual({ terrainShading, terrainShadows, surfaceContours });
  });
});
