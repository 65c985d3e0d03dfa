import { describe, expect, it } from 'vitest';
import type { PitchFrame } from '../domain/audio';
import { sungNote, sungOnly } from '../testing/notes';
import { displayedNotes } from './noteLayers';
import { paintPlotScene } from './paintPlotScene';
import { blockSeconds, blocksInWindow, noteBlocks } from './plotBlocks';
import { canvasPlacement } from './PlotCanvas';
import { type SceneInput, plotScene, sceneBody } from './plotScene';

const notes = [sungNote('a', 1, 2, 64), sungNote('b', 3, 4, 61.2, 0.4), sungNote('far', 30, 31, 60)];
const shown = displayedNotes(notes, new Map(), [
  { noteId: 'a', mode: 'target', midi: 64 },
  { noteId: 'b', mode: 'target', midi: 61 },
]);
const hz = (midi: number) => 440 * 2 ** ((midi - 69) / 12);
const frames: PitchFrame[] = Array.from({ length: 100 }, (_, i) => ({ timeSeconds: 1 + i * 0.01, frequencyHz: hz(64), confidence: 0.9 }));

function sceneInputOver(time: { start: number; span: number }, keptSpan: number, extra: Partial<SceneInput> = {}): SceneInput {
  const scale = { span: keptSpan, top: 66 };
  return {
    blocks: blocksInWindow(noteBlocks(shown, blockSeconds(scale)), time),
    scale,
    time,
    pitch: { low: 58, high: 66 },
    plotWidth: 1000,
    options: { key: { tonic: 'C', scale: 'major' }, showOriginal: true },
    showCorrected: true,
    analysisFrames: frames,
    measuredFrames: [],
    selected: new Set(['a']),
    ...extra,
  };
}

/** The scene over a window of span seconds from 0, the SVG's notes laid out at a kept span. */
const scene = (span: number, extra: Partial<SceneInput> = {}, keptSpan = span) => plotScene(sceneInputOver({ start: 0, span }, keptSpan, extra));

describe('canvasPlacement', () => {
  it.each([
    // The extent 8..16 s at a kept 8 s under a window 10..18 s: as wide as the plot, 25% left of it.
    [{ start: 8, span: 8 }, 8, { start: 10, span: 8 }, -0.25],
    // Zoomed out to 12 s from 8 s: the 16 s extent shrinks to 4/3 of the plot.
    [{ start: 8, span: 16 }, 8, { start: 8, span: 12 }, 0],
  ])('puts the extent %o laid out at %s s under the window %o', (extent, kept, time, left) => {
    const { width, transform } = canvasPlacement(extent, kept, time);
    const [, scaleX, translate] = /scaleX\(([^)]+)\) translateX\(([^)]+)%\)/.exec(transform) ?? [];
    const elementWidth = parseFloat(width) / 100;
    // On screen, in fractions of the plot: left edge and width.
    expect(Number(scaleX) * (Number(translate) / 100) * elementWidth).toBeCloseTo(left, 9);
    expect(Number(scaleX) * elementWidth).toBeCloseTo(extent.span / time.span, 9);
    expect(elementWidth).toBeCloseTo(extent.span / kept, 9);
  });
});

describe('plotScene', () => {
  it.each([
    // 1 s notes over 10 s of 1000 px are 100 px wide: the SVG holds them.
    ['a close window', 10, 10, []],
    // Over 300 s they are 3.3 px: a and far share the plain outline, b has the uncertain one;
    // a's target is in its degree colour, b's grey.
    ['the whole song', 300, 300, [['before', 2], ['before', 1], ['target', 1], ['target', 1]]],
    // Narrowness goes by the scale the SVG laid its notes out at, so no note is drawn twice.
    ['a zoom out the SVG has not laid out afresh', 14, 10, []],
  ])('paints the notes the SVG leaves out over %s', (_name, span, kept, groups) => {
    expect(scene(span, {}, kept).notes.map(({ paint, shapes }) => [paint.layer, shapes.length / 4])).toEqual(groups);
  });

  it('outlines only the selected notes too narrow for the overlays', () => {
    expect(scene(10).outlines).toEqual([]);
    const [outline, ...rest] = scene(300, { selected: new Set(['a', 'far']) }).outlines;
    expect(rest.map(({ id }) => id)).toEqual(['far']);
    // a's target E sits on the third degree of C major, 2.5 lanes under the top lane's top.
    expect(outline.id).toBe('a');
    expect(outline.colour).toBe('rgb(181, 159, 35)');
    expect(outline.box.left * 300).toBeCloseTo(1, 9);
    expect(outline.box.top * 9 * 18).toBeCloseTo(2.5 * 18 - 7, 9);
  });

  it.each([
    [true, true, ['original', 'corrected']],
    [false, true, ['corrected']],
    [true, false, ['original']],
  ])('draws the original curve when shown (%s) and the corrected one when shown (%s)', (showOriginal, showCorrected, kinds) => {
    const curves = scene(10, { options: { key: null, showOriginal }, showCorrected }).curves;
    expect(curves.map(({ kind }) => kind)).toEqual(kinds);
  });

  it('lays curves out in the window: 1 s at x 100 of 10 s, E4 2.5 lanes under the top lane', () => {
    const [original] = scene(10).curves;
    expect(original.ends).toHaveLength(1);
    expect(original.points.slice(0, 2)).toEqual([100, 45]);
  });

  it('lays the body out over the extent, the same for every window within it', () => {
    const extent = { start: 0, span: 40 };
    const body = (time: { start: number; span: number }) => sceneBody({ ...sceneInputOver(time, 300), extent });
    const first = body({ start: 0, span: 300 });
    expect(body({ start: 5, span: 250 })).toEqual(first);
    // 1 s of the 40 s extent lies 25 units in.
    expect(first.curves[0].points.slice(0, 2)).toEqual([25, 45]);
  });

  it.each([0, NaN, Infinity])('paints nothing over a window spanning %s s', (span) => {
    expect(scene(span, {}, 10)).toEqual({ notes: [], curves: [], outlines: [] });
  });
});

/** A 2D context that keeps what was drawn: each path's shapes and how it was filled or stroked. */
function recorder() {
  const shapes: unknown[][] = [];
  const drawn: unknown[][] = [];
  let dash: number[] = [];
  const context = {
    canvas: { width: 200, height: 100 },
    fillStyle: '',
    strokeStyle: '',
    lineWidth: 1,
    globalAlpha: 1,
    setTransform: () => {},
    clearRect: () => {},
    beginPath: () => shapes.splice(0),
    rect: (...args: number[]) => shapes.push(['rect', ...args]),
    roundRect: (...args: unknown[]) => shapes.push(['roundRect', ...args]),
    moveTo: (...args: number[]) => shapes.push(['moveTo', ...args]),
    lineTo: (...args: number[]) => shapes.push(['lineTo', ...args]),
    setLineDash: (next: number[]) => (dash = next),
    fill: () => drawn.push(['fill', context.fillStyle, ...shapes]),
    stroke: () => drawn.push(['stroke', context.strokeStyle, context.lineWidth, dash, context.globalAlpha, ...shapes]),
  };
  return { context: context as unknown as CanvasRenderingContext2D, drawn };
}

describe('paintPlotScene', () => {
  // 100 CSS px across 1000 units and 45 px down 5 lanes of 18 units: 0.1 px a unit across, 0.5 down.
  const size = { width: 100, height: 45, ratio: 2, units: 90 };
  const paint = (input: Parameters<typeof plotScene>[0]) => {
    const { context, drawn } = recorder();
    paintPlotScene(context, plotScene(input), size, (css) => `resolved ${css}`);
    return drawn;
  };
  const base: SceneInput = {
    blocks: [],
    scale: { span: 100, top: 66 },
    time: { start: 0, span: 100 },
    pitch: { low: 62, high: 66 },
    plotWidth: 100,
    options: { key: null, showOriginal: true },
    showCorrected: false,
    analysisFrames: [],
    measuredFrames: [],
    selected: new Set(),
  };
  const narrowNotes = (...list: ReturnType<typeof sungOnly>[]) => noteBlocks(list, 25);

  it('rounds the corners of a bar a unit or more across as the wide form does, in hairline dashes', () => {
    // 0.5 s of 100 s is 5 units across, 8 high: corners of 2 units each way. E4's lane centre
    // lies 2.5 lanes (45 units) under the top lane's top, so the bar's top 41 units down.
    const [wide] = paint({ ...base, blocks: narrowNotes(sungOnly(sungNote('n', 10, 10.5, 64))) });
    expect(wide).toEqual(['stroke', 'resolved var(--accent)', 1, [4, 3], 1, ['roundRect', 10, 20.5, 0.5, 4, [{ x: 0.2, y: 1 }]]]);
    // Under a unit across, a plain rectangle.
    const [thin] = paint({ ...base, blocks: narrowNotes(sungOnly(sungNote('n', 10, 10.05, 64))) });
    expect((thin[5] as unknown[])[0]).toBe('rect');
  });

  it('strokes curves 2 px wide, the original dashed, and outlines inside the box', () => {
    const curve = Array.from({ length: 3 }, (_, i) => ({ timeSeconds: 10 + i * 0.01, frequencyHz: hz(64), confidence: 0.9 }));
    const note = sungOnly(sungNote('n', 10, 10.5, 64));
    const drawn = paint({ ...base, blocks: narrowNotes(note), analysisFrames: curve, selected: new Set(['n']) });
    const [, curveStroke, outline] = drawn;
    expect(curveStroke.slice(0, 4)).toEqual(['stroke', 'resolved var(--accent)', 2, [5, 3]]);
    expect(curveStroke[5]).toEqual(['moveTo', 10, 22.5]);
    // The box is 0.5 px across and 4 px down from (10, 20.5): a 2 px stroke 1 px inside it.
    expect(outline.slice(0, 4)).toEqual(['stroke', 'resolved var(--text-3)', 2, []]);
    expect((outline[5] as number[]).map((value) => (typeof value === 'number' ? Math.round(value * 1e9) / 1e9 : value))).toEqual([
      'roundRect',
      11,
      21.5,
      0,
      2,
      0,
    ]);
  });
});
