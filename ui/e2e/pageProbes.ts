// Functions run inside the page by either driver (Playwright's evaluate, WebDriver's execute): each
// takes one argument and uses nothing from outside its own body, since it is sent as source text.

/** The status text when it says the map is ready (`ready` is the source of a RegExp), else null. */
export function readyStatus([selector, ready]: [string, string]): string | null {
  const text = document.querySelector(selector)?.textContent?.trim() ?? '';
  return new RegExp(ready).test(text) ? text : null;
}

/**
 * The status text once the map has settled, else null: the status says ready, the render scheduler
 * has nothing to do (no run in flight or wanted, no throttled render or refinement waiting), every
 * raster of the view is drawn, and all that has held over two animation frames of the page (a
 * resize is seen by the page only in the frame after it). Called again and again until it answers;
 * `wait` names the wait: only quiet frames this wait saw count, so a wait begun right after a change
 * the page has not seen yet (a grown window, the dock collapsed) never answers with the quiet an
 * earlier wait saw before it.
 */
export function settledStatus([status, ready, canvas, wait]: [string, string, string, string]): string | null {
  const page = window as unknown as { vrlTestFrames?: number; vrlQuiet?: { wait: string; since: number } };
  if (page.vrlTestFrames === undefined) {
    page.vrlTestFrames = 0;
    const count = () => {
      page.vrlTestFrames! += 1;
      requestAnimationFrame(count);
    };
    requestAnimationFrame(count);
  }
  const text = document.querySelector(status)?.textContent?.trim() ?? '';
  const map = document.querySelector(canvas);
  const quiet =
    new RegExp(ready).test(text) &&
    map?.getAttribute('data-render-settled') === 'true' &&
    map.getAttribute('data-pending-rasters') === '0';
  if (!quiet) {
    page.vrlQuiet = undefined;
    return null;
  }
  if (page.vrlQuiet?.wait !== wait) page.vrlQuiet = { wait, since: page.vrlTestFrames };
  return page.vrlTestFrames - page.vrlQuiet.since >= 2 ? text : null;
}

/**
 * Pixels of the canvas that still show the bare map background (#12181d): all of it, or those
 * inside a rectangle of its CSS box given as [left, top, width, height].
 */
export function countBackgroundPixels(target: string | [string, [number, number, number, number]]): { holes: number; total: number } {
  const [selector, box] = typeof target === 'string' ? [target, undefined] : target;
  const canvas = document.querySelector(selector) as HTMLCanvasElement;
  const scale = canvas.width / canvas.getBoundingClientRect().width;
  const [left, top, width, height] = box ? box.map((v) => Math.round(v * scale)) : [0, 0, canvas.width, canvas.height];
  const data = canvas.getContext('2d')!.getImageData(left!, top!, width!, height!).data;
  let holes = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (data[i] === 0x12 && data[i + 1] === 0x18 && data[i + 2] === 0x1d) holes += 1;
  }
  return { holes, total: data.length / 4 };
}

/** The share of the canvas's pixels brighter than `luminance` (0..255): a full cave view's open cells. */
export function brightShare([selector, luminance]: [string, number]): number {
  const canvas = document.querySelector(selector) as HTMLCanvasElement;
  const data = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
  let bright = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (0.2126 * data[i]! + 0.7152 * data[i + 1]! + 0.0722 * data[i + 2]! > luminance) bright += 1;
  }
  return bright / (data.length / 4);
}

/** A colour custom property of the page's root as red, green and blue (from "#rrggbb"). */
export function rootColour(property: string): [number, number, number] | null {
  const match = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(getComputedStyle(document.documentElement).getPropertyValue(property).trim());
  return match ? [parseInt(match[1]!, 16), parseInt(match[2]!, 16), parseInt(match[3]!, 16)] : null;
}

/** Whether the element is there and laid out (not hidden by `display: none` up its tree). */
export function isShown(selector: string): boolean {
  const element = document.querySelector(selector);
  return element !== null && element.getClientRects().length > 0;
}

/** The text of the element, trimmed, or null when there is none. */
export function textOf(selector: string): string | null {
  return document.querySelector(selector)?.textContent?.trim() ?? null;
}

/** The value and limits of a range input. */
export function rangeOf(selector: string): { value: number; min: number; max: number } {
  const input = document.querySelector(selector) as HTMLInputElement;
  return { value: Number(input.value), min: Number(input.min), max: Number(input.max) };
}

/** The attribute of the element, or null. */
export function attributeOf([selector, name]: [string, string]): string | null {
  return document.querySelector(selector)?.getAttribute(name) ?? null;
}

/** The element's box in CSS pixels of the viewport, and how many device pixels make one. */
export function boxOf(selector: string): { x: number; y: number; width: number; height: number; scale: number } | null {
  const box = document.querySelector(selector)?.getBoundingClientRect();
  return box ? { x: box.x, y: box.y, width: box.width, height: box.height, scale: window.devicePixelRatio || 1 } : null;
}

/** Whether the element's box is no longer `width` × `height` CSS pixels (a resize has been laid out). */
export function sizeChanged([selector, width, height]: [string, number, number]): boolean {
  const box = document.querySelector(selector)?.getBoundingClientRect();
  return box !== undefined && (box.width !== width || box.height !== height);
}

/** Whether the element's trimmed text is no longer `before`. */
export function textChanged([selector, before]: [string, string | null]): boolean {
  return (document.querySelector(selector)?.textContent?.trim() ?? null) !== before;
}

/** Resolves once `count` animation frames have passed (input that frames deliver has arrived by then). */
export function afterFrames(count: number): Promise<boolean> {
  return new Promise((resolve) => {
    const next = (left: number) => (left === 0 ? resolve(true) : requestAnimationFrame(() => next(left - 1)));
    next(count);
  });
}
