/**
 * The note the map shows over a comparison side without a baseline picture, painted into the
 * PNG export the way the page lays it out: the side dimmed, and the message in a box near its
 * top, centred and wrapped to at most 360 CSS pixels. Sizes are the page's CSS sizes scaled by
 * the export's pixels per CSS pixel.
 */
import type { PaintContext } from './tileMapPainter';

export type NotePaintContext = PaintContext &
  Pick<CanvasRenderingContext2D, 'font' | 'textAlign' | 'textBaseline' | 'fillText' | 'measureText'>;

export interface BaselineNoteInput {
  /** The side's left edge and width, and the image's height, in export pixels. */
  left: number;
  width: number;
  height: number;
  pixelsPerCss: number;
  text: string;
}

const SIDE_FILL = 'rgba(18, 24, 29, 0.92)';
const BOX_FILL = 'rgba(8, 15, 18, 0.88)';
const TEXT_FILL = '#b7c3c9';
const FONT_PX = 12.5;
const LINE_HEIGHT = 1.4;
const PADDING = { top: 56, right: 60, left: 24 };
const BOX_PADDING = { x: 12, y: 8 };
const BOX_WIDTH = { min: 220, max: 360 };

/** The words of `text` in lines no wider than `width` (a word wider than that has a line of its own). */
export function wrapNoteText(text: string, width: number, measure: (line: string) => number): string[] {
  const lines: string[] = [];
  let line = '';
  for (const word of text.split(/\s+/).filter(Boolean)) {
    const longer = line ? `${line} ${word}` : word;
    if (line && measure(longer) > width) {
      lines.push(line);
      line = word;
    } else {
      line = longer;
    }
  }
  if (line) lines.push(line);
  return lines;
}

export function paintBaselineNote(ctx: NotePaintContext, note: BaselineNoteInput): void {
  const k = note.pixelsPerCss;
  ctx.save();
  ctx.fillStyle = SIDE_FILL;
  ctx.fillRect(note.left, 0, note.width, note.height);
  const inner = Math.max(0, note.width - (PADDING.left + PADDING.right) * k);
  const boxWidth = Math.min(Math.max(BOX_WIDTH.min * k, inner), BOX_WIDTH.max * k);
  // Centred while it fits; on a narrow side it keeps its right edge and reaches left over the split.
  const boxLeft = note.left + PADDING.left * k + (boxWidth <= inner ? (inner - boxWidth) / 2 : inner - boxWidth);
  ctx.font = `${FONT_PX * k}px sans-serif`;
  const lines = wrapNoteText(note.text, boxWidth - 2 * BOX_PADDING.x * k, (line) => ctx.measureText(line).width);
  const lineHeight = FONT_PX * LINE_HEIGHT * k;
  const boxTop = PADDING.top * k;
  ctx.fillStyle = BOX_FILL;
  ctx.fillRect(boxLeft, boxTop, boxWidth, lines.length * lineHeight + 2 * BOX_PADDING.y * k);
  ctx.fillStyle = TEXT_FILL;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  lines.forEach((line, i) => ctx.fillText(line, boxLeft + boxWidth / 2, boxTop + BOX_PADDING.y * k + (i + 0.5) * lineHeight));
  ctx.restore();
}
