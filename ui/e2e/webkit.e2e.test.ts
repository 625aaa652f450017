// The page in WebKitGTK, the desktop window's engine (the other end-to-end tests drive Chromium):
// MiniBrowser through WebKitWebDriver on a virtual display, against the desktop program. A smoke
// subset: the first map, the map PNG (encoded in a worker), the Y slider, a cave view, two
// workspaces from the dock and a reload.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createProgramHome, programExists, startProgram, type ProgramHome, type RunningProgram } from './desktopProgram';
import { CANVAS, DRAG_PX, type DragProbe, draggedViewCovered, PICTURE_DRAWN, READY, REVISION, settledProbeArg, STATUS, workspaceButton, workspacePanel } from './mapPage';
import { afterFrames, attributeOf, boxOf, brightShare, countBackgroundPixels, isShown, rangeOf, readyStatus, rootColour, settledStatus, sizeChanged, textChanged, textOf } from './pageProbes';
import { cropImage, decodePng } from './pngImage';
import { launchWebKit, type WebKitBrowser } from './webkitBrowser';
import type { WebDriverSession } from './webDriver';
import { THUMB_COLOUR_PROPERTY, thumbTravelFraction, valueFraction, Y_SLIDER_INPUT, Y_SLIDER_TRACK } from './ySliderPicture';

const ARTIFACTS = resolve(__dirname, '../artifacts');

describe.skipIf(!programExists)('the page in WebKitGTK against the desktop program', () => {
  let browser: WebKitBrowser;
  let session: WebDriverSession;
  let home: ProgramHome;
  let program: RunningProgram;

  beforeAll(async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    home = createProgramHome();
    program = await startProgram(home);
    browser = await launchWebKit();
    session = browser.session;
    await session.navigate(program.url);
  });

  afterAll(async () => {
    try {
      await program?.stop();
    } finally {
      await browser?.close();
    }
  });

  async function shoot(name: string) {
    writeFileSync(resolve(ARTIFACTS, name), await session.screenshot());
  }

  /** Ready, no render in flight or waiting for its time, and every raster of the view drawn. */
  async function settle(): Promise<string> {
    return session.waitFor('the map to settle at its ready status', settledStatus, settledProbeArg());
  }

  async function openWorkspace(id: string) {
    await session.click(await session.find(workspaceButton(id)));
    await session.waitFor(`the ${id} panel`, isShown, workspacePanel(id));
  }

  /** Where the slider's thumb stands, from a picture of its track, against where its value lies. */
  async function thumbAndValue(): Promise<{ thumb: number; value: number; range: { value: number; min: number; max: number } }> {
    const colour = await session.execute(rootColour, THUMB_COLOUR_PROPERTY);
    expect(colour).not.toBeNull();
    // The driver's element screenshot comes back black here, so the track is cut from the viewport's.
    // A value set just now is drawn only by the next frame: the picture waits for it.
    await session.execute(afterFrames, 2);
    const box = await session.execute(boxOf, Y_SLIDER_TRACK);
    expect(box).not.toBeNull();
    const picture = cropImage(decodePng(await session.screenshot()), box!, box!.scale);
    const range = await session.execute(rangeOf, Y_SLIDER_INPUT);
    return { thumb: thumbTravelFraction(picture, colour!), value: valueFraction(range.value, range.min, range.max), range };
  }

  it('draws the first view to the ready status over the whole map canvas', async () => {
    expect(await settle()).toMatch(/^Map ready \(high, \d+\/\d+ tiles\)$/);
    expect(await session.execute(attributeOf, ['.shell', 'data-phase'])).toBe('ready');
    expect(await session.execute(countBackgroundPixels, CANVAS)).toMatchObject({ holes: 0 });
    await shoot('webkit-first-view.png');
  });

  it('saves the map PNG of the quick strip into Downloads and says where', async () => {
    await session.click(await session.find('[data-test="png-export"]'));
    // The line's last word: the saved path, or the failure instead of it.
    const last = (selector: string) => {
      const text = document.querySelector(selector)?.textContent?.trim() ?? '';
      return text && !/^(Rendering|Saving) /.test(text) ? text : null;
    };
    const line = await session.waitFor('the end of the PNG export', last, '[data-test="png-status-text"]');
    const saved = join(home.env.HOME, 'Downloads', 'veyra-vrl-map-minecraft_overworld-seed-0.png');
    expect(line.startsWith(`PNG saved to ${saved} (Resolution x1, `), line).toBe(true);
    const png = decodePng(readFileSync(saved));
    const colours = new Set<number>();
    for (let i = 0; i < png.data.length; i += 4 * 997) colours.add((png.data[i]! << 16) | (png.data[i + 1]! << 8) | png.data[i + 2]!);
    expect(colours.size).toBeGreaterThan(20);
  });

  it('keeps the cached tiles drawn while the map is dragged, also once the drag renders at its lower level', async () => {
    const status = await session.execute(textOf, STATUS);
    const box = (await session.execute(boxOf, CANVAS))!;
    const from = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    const steps = Array.from({ length: 11 }, (_, i) => ({ x: from.x - (DRAG_PX * i) / 10, y: from.y }));
    try {
      await session.pressAndMove(steps);
      // The drag's own render has started (at the lower level a drag renders with); the button is still held.
      await session.waitFor('the render of the drag', textChanged, [STATUS, status]);
      await session.moveMouse(from.x - DRAG_PX - 1, from.y);
      await session.execute(afterFrames, 2);
      // Everything left of the strip the drag uncovered showed before it, from cached tiles.
      const covered = [CANVAS, draggedViewCovered(box)] as DragProbe;
      const moved = await session.execute(countBackgroundPixels, covered);
      expect(moved.total).toBeGreaterThan(0);
      expect(moved).toMatchObject({ holes: 0 });
      // The drag's render ends, its new tiles without rasters until the drag ends: the cached ones still show.
      const dragRender = await session.waitFor('the end of the drag\'s render', readyStatus, [STATUS, READY.source]);
      expect(dragRender).toMatch(/^Map ready \(medium-low, /);
      await session.execute(afterFrames, 2);
      expect(await session.execute(countBackgroundPixels, covered)).toMatchObject({ holes: 0 });
    } finally {
      await session.releaseMouse();
    }
    expect(await settle()).toMatch(READY);
  });

  it('shows the Y slider upright, its thumb at the top for the highest Y', async () => {
    const { thumb, value, range } = await thumbAndValue();
    expect(range.value).toBe(range.max);
    expect(await session.execute(textOf, '[data-test="y-slider"] output')).toBe(`Y ${range.max}`);
    expect(value).toBe(1);
    expect(thumb).toBeCloseTo(1, 1);
    expect(Math.abs(thumb - value)).toBeLessThanOrEqual(0.02);
  });

  it('still covers the map canvas after the window grows', async () => {
    const before = (await session.execute(boxOf, CANVAS))!;
    await session.setWindowSize(1400, 900);
    // The window manager may size the window after the driver answers: the map must see the new
    // size before its settled state says anything about it.
    await session.waitFor('the map canvas to take the grown window', sizeChanged, [CANVAS, before.width, before.height]);
    expect(await settle()).toMatch(READY);
    expect(await session.execute(countBackgroundPixels, CANVAS)).toMatchObject({ holes: 0 });
  });

  it('renders a cave view with its caves to the ready status, and a Y picked on the slider there', async () => {
    await openWorkspace('map');
    const revision = await session.execute(textOf, REVISION);
    await session.click(await session.find('[data-test="map-view-mode"] option[value="cave-full"]'));
    await session.click(await session.find('[data-test="map-apply"]'));
    await session.waitFor('a new revision', textChanged, [REVISION, revision]);
    expect(await settle()).toMatch(READY);
    const cave = await session.execute(countBackgroundPixels, CANVAS);
    expect(cave.holes).toBeLessThan(cave.total);

    // A click in the middle of the upright slider picks a Y about halfway and commits it.
    const before = await session.execute(textOf, REVISION);
    await session.click(await session.find(Y_SLIDER_INPUT));
    const { thumb, value, range } = await thumbAndValue();
    expect(value).toBeGreaterThan(0.4);
    expect(value).toBeLessThan(0.6);
    expect(Math.abs(thumb - value)).toBeLessThanOrEqual(0.02);
    expect(await session.execute(textOf, '[data-test="y-slider"] output')).toBe(`Y ${range.value}`);
    await session.waitFor('a new revision', textChanged, [REVISION, before]);
    expect(await settle()).toMatch(READY);

    // Low on the slider, well below the surface, seed 0 has caves: open cells in their biome's
    // colour over rock darkened to a quarter of it.
    const track = (await session.execute(boxOf, Y_SLIDER_TRACK))!;
    const deep = await session.execute(textOf, REVISION);
    await session.clickAt(track.x + track.width / 2, track.y + track.height * 0.85);
    await session.waitFor('a new revision', textChanged, [REVISION, deep]);
    expect(await settle()).toMatch(READY);
    const { range: low } = await thumbAndValue();
    expect(low.value).toBeLessThan(20);
    const open = await session.execute(brightShare, [CANVAS, 90]);
    expect(open).toBeGreaterThan(0.005);
    expect(open).toBeLessThan(0.6);
    await shoot('webkit-cave-view.png');
  });

  it('opens two workspaces from the dock, one panel at a time', async () => {
    await openWorkspace('meta');
    expect(await session.execute(isShown, workspacePanel('map'))).toBe(false);
    await openWorkspace('sources');
    expect(await session.execute(isShown, workspacePanel('meta'))).toBe(false);
    expect(await session.execute(isShown, '[data-test="sources-workspace"]')).toBe(true);
    await shoot('webkit-workspace.png');
  });

  it('comes back to the ready map after a reload', async () => {
    await session.refresh();
    expect(await settle()).toMatch(READY);
    expect(await session.execute(attributeOf, ['.shell', 'data-phase'])).toBe('ready');
    expect(await session.execute(textOf, '[data-test="y-slider"] output')).toMatch(/^Y -?\d+$/);
    const reloaded = await session.execute(countBackgroundPixels, CANVAS);
    expect(reloaded.holes).toBeLessThan(reloaded.total);
  });
});
