/**
 * Small RGB helpers shared by the palette, the relief renderer and the tile painter.
 * Rounding uses Math.round, which takes halves towards positive infinity (-2.5 gives -2),
 * the rounding rule of the whole map.
 */

export interface RGB {
  r: number;
  g: number;
  b: number;
}

export function rgb(r: number, g: number, b: number): RGB {
  return { r, g, b };
}

export function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

export function mixRgb(a: RGB, b: RGB, t: number): RGB {
  return { r: a.r + (b.r - a.r) * t, g: a.g + (b.g - a.g) * t, b: a.b + (b.b - a.b) * t };
}

export function scaleRgb(c: RGB, factor: number): RGB {
  return { r: c.r * factor, g: c.g * factor, b: c.b * factor };
}

export function luminance(c: RGB): number {
  return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

export function channelByte(value: number): number {
  return clamp(Math.round(value), 0, 255);
}

export function rgbToHex(c: RGB): string {
  const hex = (v: number) => channelByte(v).toString(16).padStart(2, '0');
  return `#${hex(c.r)}${hex(c.g)}${hex(c.b)}`;
}

export function rgbCss(c: RGB): string {
  return `rgb(${channelByte(c.r)}, ${channelByte(c.g)}, ${channelByte(c.b)})`;
}

/** Strict profile colour: "#" and exactly six hex digits of either case. */
export function parseStrictHexColor(text: unknown): RGB | undefined {
  if (typeof text !== 'string' || !/^#[0-9a-fA-F]{6}$/.test(text)) return undefined;
  return hexDigitsToRgb(text.slice(1));
}

/** Lenient colour of the colour lookup: surrounding blanks trimmed, "#" optional, six hex digits. */
export function parseLenientHexColor(text: unknown): RGB | undefined {
  if (typeof text !== 'string') return undefined;
  const trimmed = text.trim();
  const digits = trimmed.startsWith('#') ? trimmed.slice(1) : trimmed;
  if (!/^[0-9a-fA-F]{6}$/.test(digits)) return undefined;
  return hexDigitsToRgb(digits);
}

function hexDigitsToRgb(digits: string): RGB {
  const value = Number.parseInt(digits, 16);
  return { r: (value >> 16) & 255, g: (value >> 8) & 255, b: value & 255 };
}
