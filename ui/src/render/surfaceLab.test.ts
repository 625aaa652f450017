import { describe, expect, it } from 'vitest';
import { clampSurfaceLabHeight, nextSurfaceLabHeightFromDrag } from './surfaceLabLayout';
import {
  followMapStyle,
  runLiveSample,
  sameSurfaceStyle,
  styleForMap,
  surfaceLabRevision,
  type LiveSampleState,
} from './surfaceLabModel';
import { surfaceStylePreset } from './surfaceStyles';
import type { PreviewStackUploadInput, UploadSourceProfileState } from './previewStackUpload';
import type { RenderSession, TileJob, TileResult } from './renderSession';

describe('Surface Lab height', () => {
  it.each([
    ['100 px up from the default in a 900 px window', 300, 900, 100, 400],
    ['far up in a 500 px window stops at 340', 300, 500, 1000, 340],
    ['far down in a 500 px window stops at 180', 300, 500, -1000, 180],
    ['a 200 px window holds exactly 180', 300, 200, 50, 180],
    ['a tall window stops at 560', 300, 2000, 1000, 560],
  ])('%s', (_, start, viewport, up, expected) => {
    expect(nextSurfaceLabHeightFromDrag({ startHeight: start, startClientY: 500, currentClientY: 500 - up, viewportHeight: viewport })).toBe(expected);
  });

  it('rounds the height', () => {
    expect(clampSurfaceLabHeight(250.5, 900)).toBe(251);
  });
});

describe('style exchange', () => {
  it('copies the map style into the working copy and back only when they differ', () => {
    const map = surfaceStylePreset('natural-atlas');
    const working = { ...map };
    expect(sameSurfaceStyle(working, map)).toBe(true);
    expect(followMapStyle(working, map)).toBeUndefined();
    expect(styleForMap(working, map)).toBeUndefined();
    const moved = { ...working, diffuseStrength: 0.71 };
    const sent = styleForMap(moved, map)!;
    expect(sent).toEqual(moved);
    expect(sent).not.toBe(moved);
    // The map now has the Lab's style: following it back changes nothing, so nothing echoes.
    expect(followMapStyle(moved, sent)).toBeUndefined();
    const picked = surfaceStylePreset('veyra-relief');
    expect(followMapStyle(moved, picked)).toEqual(picked);
  });
});

describe('live spawn sample', () => {
  const session = { id: 'vrl-abc', minecraftVersion: '1_21_1', seed: '0', dimension: 'minecraft:overworld', sourceStackFingerprint: 'fp', createdAt: 0 } as RenderSession;
  const sourceProfile = { status: 'vanilla', snapshot: { seed: '0', dimension: 'minecraft:overworld', mapViewMode: 'surface', yLevel: 0, selectedPreviewSourceKeys: [] } } satisfies UploadSourceProfileState;

  function ports() {
    const uploads: Array<[string, PreviewStackUploadInput]> = [];
    const jobs: TileJob[] = [];
    return {
      uploads,
      jobs,
      uploadPreviewStack: async (revision: string, input: PreviewStackUploadInput) => {
        uploads.push([revision, input]);
      },
      sampleNativeTile: async (job: TileJob) => {
        jobs.push(job);
        return { tileKey: job.tileKey, revision: job.revision } as TileResult;
      },
    };
  }

  it.each([
    ['vrl-abc:7', 'vrl-abc-surface-lab:7'],
    ['plain', 'plain-surface-lab'],
  ])('lane of %s is %s', (map, lab) => {
    expect(surfaceLabRevision(map)).toBe(lab);
  });

  it('installs under a lane of its own with the map\'s height limit and override, then samples the spawn tile', async () => {
    const p = ports();
    const states: LiveSampleState[] = [];
    const override = { schema: 'x' } as unknown as PreviewStackUploadInput['previewStackOverride'];
    await runLiveSample(p, { nativeReady: true, revision: 'vrl-abc:7', session, sourceProfile, previewHeightLimit: 2032, previewStackOverride: override }, () => true, (s) => states.push(s));
    expect(p.uploads).toHaveLength(1);
    expect(p.uploads[0][0]).toBe('vrl-abc-surface-lab:7');
    expect(p.uploads[0][1]).toMatchObject({ previewHeightLimit: 2032, previewStackOverride: override });
    expect(p.jobs).toEqual([
      expect.objectContaining({ revision: 'vrl-abc-surface-lab:7', tileKey: 'calibration:spawn', boundsQuart: { minX: -192, minZ: -192, maxX: 192, maxZ: 192 }, tileSize: 96, priority: 'analytics' }),
    ]);
    expect(p.jobs[0].renderLayer).toBeUndefined();
    expect(states.map((s) => s.status)).toEqual(['loading', 'ready']);
  });

  it('waits without the native side and asks nothing', async () => {
    const p = ports();
    const states: LiveSampleState[] = [];
    await runLiveSample(p, { nativeReady: false, revision: 'vrl-abc:7', session, sourceProfile }, () => true, (s) => states.push(s));
    expect(states).toEqual([{ status: 'waiting', error: '' }]);
    expect(p.uploads).toEqual([]);
  });

  it('drops the result of a superseded revision and reports failures', async () => {
    const p = ports();
    const states: LiveSampleState[] = [];
    await runLiveSample(p, { nativeReady: true, revision: 'vrl-abc:7', session, sourceProfile }, () => false, (s) => states.push(s));
    expect(states.map((s) => s.status)).toEqual(['loading']);
    const failing = { ...p, sampleNativeTile: async () => Promise.reject(new Error('sampler busy')) };
    const after: LiveSampleState[] = [];
    await runLiveSample(failing, { nativeReady: true, revision: 'vrl-abc:7', session, sourceProfile }, () => true, (s) => after.push(s));
    expect(after.at(-1)).toEqual({ status: 'error', error: 'sampler busy' });
  });
});
