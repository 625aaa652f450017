import { describe, expect, it } from 'vitest';
import { type NotePaintContext, paintBaselineNote, wrapNoteText } from './exportBaselineNote';

const NOTE = 'Baseline metadata captured; no source profile stack available for isolated render.';
/** 7 pixels a character. */
const measure = (text: string) => text.length * 7;

describe('wrapNoteText', () => {
  it.each([
    ['fits on one line', 'a short note', 200, ['a short note']],
    ['breaks between words', NOTE, 224, ['Baseline metadata captured; no', 'source profile stack available', 'for isolated render.']],
    ['a word wider than the line keeps a line of its own', 'x averyveryverylongword y', 70, ['x', 'averyveryverylongword', 'y']],
    ['collapses blanks', '  two   words ', 200, ['two words']],
    ['nothing to say', ' ', 200, []],
  ])('%s', (_name, text, width, lines) => {
    expect(wrapNoteText(text, width, measure)).toEqual(lines);
  });
});

describe('paintBaselineNote', () => {
  function recorder() {
    const calls: string[] = [];
    const ctx = {
      fillStyle: '',
      font: '',
      textAlign: 'start',
      textBaseline: 'alphabetic',
      save: () => calls.push('save'),
      restore: () => calls.push('restore'),
      fillRect: (x: number, y: number, w: number, h: number) => calls.push(`fillRect ${ctx.fillStyle} ${x} ${y} ${w} ${h}`),
      fillText: (text: string, x: number, y: number) => calls.push(`text ${x} ${y} ${text}`),
      measureText: (text: string) => ({ width: measure(text) * (parseFloat(ctx.font) / 12.5) }),
    };
    return { ctx: ctx as unknown as NotePaintContext, calls };
  }

  it('dims the side and writes the message in a box centred near its top, at the export\'s scale', () => {
    const { ctx, calls } = recorder();
    // A 640 CSS pixel side at 3 export pixels per CSS pixel: the box is 360 CSS pixels wide.
    paintBaselineNote(ctx, { left: 1920, width: 1920, height: 1200, pixelsPerCss: 3, text: NOTE });
    expect(calls[1]).toBe('fillRect rgba(18, 24, 29, 0.92) 1920 0 1920 1200');
    const box = calls[2]!.split(' ');
    const [x, y, w] = box.slice(-4).map(Number);
    expect([box[1], w, y]).toEqual(['rgba(8,', 1080, 168]);
    expect(x! + w! / 2).toBe(1920 + 3 * (24 + (640 - 84) / 2));
    const lines = calls.filter((c) => c.startsWith('text '));
    expect(lines.map((c) => c.split(' ').slice(3).join(' ')).join(' ')).toBe(NOTE);
    expect(lines.every((c) => Number(c.split(' ')[1]) === x! + w! / 2)).toBe(true);
    expect(calls.at(-1)).toBe('restore');
  });

  it('keeps the box at its least width on a narrow side, its right edge where a wider one would end', () => {
    const { ctx, calls } = recorder();
    paintBaselineNote(ctx, { left: 900, width: 200, height: 400, pixelsPerCss: 1, text: NOTE });
    const [x, , w] = calls[2]!.split(' ').slice(-4).map(Number);
    expect(w).toBe(220);
    expect(x! + w!).toBe(900 + 200 - 60);
  });
});
