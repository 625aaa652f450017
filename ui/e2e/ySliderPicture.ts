// Where the map's Y slider shows its thumb, read from a picture of its track as an engine drew it.
import type { RgbaImage } from './pngImage';

export const Y_SLIDER_INPUT = '[data-test="y-slider"] input[type="range"]';
/** The column the slider runs along; its picture holds the whole travel of the thumb. */
export const Y_SLIDER_TRACK = '[data-test="y-slider"] .track';
/** The custom property the thumb is filled with. */
export const THUMB_COLOUR_PROPERTY = '--accent';

/** First and last row with a pixel of the thumb's colour (anti-aliased edges left out). */
export function thumbRows(image: RgbaImage, colour: readonly [number, number, number]): { top: number; bottom: number } | undefined {
  let top: number | undefined;
  let bottom: number | undefined;
  for (let y = 0; y < image.height; y += 1) {
    for (let x = 0; x < image.width; x += 1) {
      const at = (y * image.width + x) * 4;
      if (colour.every((c, i) => Math.abs(image.data[at + i]! - c) <= 6)) {
        top ??= y;
        bottom = y;
        break;
      }
    }
  }
  return top === undefined || bottom === undefined ? undefined : { top, bottom };
}

/** How far along its travel the thumb stands: 0 at the bottom of the track, 1 at the top. */
export function thumbTravelFraction(image: RgbaImage, colour: readonly [number, number, number]): number {
  const rows = thumbRows(image, colour);
  if (!rows) throw new Error('no thumb in the picture of the slider');
  const thumb = rows.bottom - rows.top + 1;
  return 1 - rows.top / (image.height - thumb);
}

/** Where a value lies between the slider's limits: 0 at the minimum, 1 at the maximum. */
export function valueFraction(value: number, min: number, max: number): number {
  return (value - min) / (max - min);
}
