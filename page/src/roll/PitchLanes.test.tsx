import { Fragment, StrictMode } from 'react';
import { describe, expect, it } from 'vitest';
import type { PitchFrame, SungNote } from '../domain/audio';
import { countPaints, frameDrawn } from '../testing/canvas';
import { render, rerender } from '../testing/render';
import { displayedNotes } from './noteLayers';
import { PitchLanes, type PitchLanesProps } from './PitchLanes';

const note = (id: string, startSeconds: number, endSeconds: number, measuredMidi: number, confidence = 0.9): SungNote => ({
  id,
  startSeconds,
  endSeconds,
  measuredMidi,
  suggestedMidi: Math.round(measuredMidi),
  confidence,
});
const notes = [note('a', 1, 2, 64), note('b', 3, 4, 61.2, 0.4), note('far', 30, 31, 60)];
const hz = (midi: number) => 440 * 2 ** ((midi - 69) / 12);
const frames: PitchFrame[] = Array.from({ length: 100 }, (_, i) => ({ timeSeconds: 1 + i * 0.01, frequencyHz: hz(64), confidence: 0.9 }));

function plotProps(extra: Partial<PitchLanesProps> = {}): PitchLanesProps {
  return {
    time: { start: 0, span: 10 },
    pitch: { low: 58, high: 66 },
    notes: displayedNotes(notes, new Map(), [{ noteId: 'a', mode: 'target', midi: 64 }, { noteId: 'b', mode: 'target', midi: 61 }]),
    analysisFrames: frames,
    measuredFrames: [],
    guides: [],
    hasRenderPitch: false,
    musicalKey: { tonic: 'C', scale: 'major' },
    showOriginal: true,
    showCorrected: true,
    selected: new Set(['a']),
    editable: true,
    loop: null,
    ticks: [],
    bands: [],
    ...extra,
  };
}

function plot(extra: Partial<PitchLanesProps> = {}) {
  return render(<PitchLanes {...plotProps(extra)} />).querySelector('svg')!;
}

describe('PitchLanes', () => {
  it('exposes its windows and puts only the notes inside them in the document', () => {
    const svg = plot();
    expect(svg.getAttribute('viewBox')).toBe('0 0 1000 162');
    expect([svg.dataset.timeStart, svg.dataset.timeSpan, svg.dataset.pitchLow, svg.dataset.pitchHigh]).toEqual(['0', '10', '58', '66']);
    expect([...svg.querySelectorAll('.piano-note')].map((g) => g.getAttribute('data-note-id'))).toEqual(['a', 'b']);
    expect(svg.querySelectorAll('.pitch-lane')).toHaveLength(9);
  });

  it('draws the sung note as a dashed outline and the target in its degree colour', () => {
    const a = plot().querySelector('[data-note-id="a"]')!;
    expect(a.getAttribute('data-selected')).toBe('true');
    const before = a.querySelector('.note-before')!;
    expect(before.getAttribute('stroke-dasharray')).toBe('4 3');
    expect([before.getAttribute('x'), before.getAttribute('width'), before.getAttribute('height')]).toEqual(['100', '100', '8']);
    // E is the third degree of C major.
    expect(a.querySelector('.note-target')!.getAttribute('fill')).toBe('rgb(181, 159, 35)');
    expect(a.querySelector('.note-target title')!.textContent).toBe('Your target: E4');
  });

  it('dashes uncertain notes and greys targets outside the scale', () => {
    const b = plot().querySelector('[data-note-id="b"]')!;
    expect(b.querySelector('.note-before')!.getAttribute('stroke-dasharray')).toBe('3 2');
    expect(b.querySelector('.note-target')!.getAttribute('fill')).toBe('var(--text-3)');
    expect(b.querySelector('title')!.textContent).toBe('C#4 00:03.000–00:04.000 · corrected centre unavailable');
  });

  it.each([
    [true, 1],
    [false, 0],
  ])('draws the original layer when original pitch is shown (%s)', (showOriginal, count) => {
    const svg = plot({ showOriginal });
    expect(svg.querySelectorAll('.note-before')).toHaveLength(count * 2);
  });

  it('moves its drawing under a pan or a small zoom and lays it out afresh after a large one', () => {
    const svg = plot();
    const before = () => svg.querySelector('[data-note-id="a"] .note-before')!.getAttribute('x');
    const transform = () => svg.querySelector('.plot-notes')!.getAttribute('transform');
    const show = (start: number, span: number) => rerender(<PitchLanes {...plotProps({ time: { start, span } })} />);
    expect([before(), transform()]).toEqual(['100', 'translate(0 0) scale(1 1)']);
    show(0.5, 10);
    expect([before(), transform()]).toEqual(['100', 'translate(-50 0) scale(1 1)']);
    show(0.5, 12.5);
    expect([before(), transform()]).toEqual(['100', 'translate(-40 0) scale(0.8 1)']);
    show(0, 20);
    expect([before(), transform()]).toEqual(['50', 'translate(0 0) scale(1 1)']);
  });

  it.each([
    ['a window over the far note', 25, ['far']],
    ['a window between the notes', 15, []],
  ])('puts only the notes near %s in the document', (_name, start, ids) => {
    const svg = plot({ time: { start, span: 10 } });
    expect([...svg.querySelectorAll('.piano-note')].map((g) => g.getAttribute('data-note-id'))).toEqual(ids);
  });

  it('leaves notes narrower than 8 px and the curves to the canvas laid over it', () => {
    const svg = plot({ time: { start: 0, span: 300 }, plotWidth: 1000 });
    expect(svg.querySelectorAll('.piano-note, .pitch-curve, path[fill="none"]')).toHaveLength(0);
    expect(svg.nextElementSibling!.className).toBe('plot-canvas');
  });

  it.each([0, NaN, Infinity])('draws lanes and no notes over a window spanning %s s', (span) => {
    const svg = plot({ time: { start: 0, span } });
    expect(svg.querySelectorAll('.pitch-lane')).toHaveLength(9);
    expect(svg.querySelector('.plot-notes')).toBeNull();
  });

  it('paints its canvas again when a narrow note moves, not when a wide one does', () => {
    const canvas = countPaints();
    // At 30 s across 1000 px a 0.2 s note is narrow and a 1 s note wide.
    const sung = [note('wide', 1, 2, 64), note('narrow', 3, 3.2, 61)];
    // As the roll hands them over: a drag makes a new object of its own note only.
    const still = displayedNotes(sung, new Map(), []);
    const shown = (drag: { noteId: string; midi: number }) =>
      still.map((kept) => (kept.original.id === drag.noteId ? displayedNotes([kept.original], new Map(), [], [], [], [drag])[0] : kept));
    const props = plotProps({ time: { start: 0, span: 30 }, plotWidth: 1000, selected: new Set() });
    const at = (drag: { noteId: string; midi: number }) => <PitchLanes {...props} notes={shown(drag)} />;
    render(at({ noteId: 'wide', midi: 62 }));
    const first = canvas.paints();
    expect(first).toBeGreaterThan(0);
    rerender(at({ noteId: 'wide', midi: 63 }));
    rerender(at({ noteId: 'wide', midi: 64 }));
    expect(canvas.paints()).toBe(first);
    rerender(at({ noteId: 'narrow', midi: 63 }));
    expect(canvas.paints()).toBe(first + 1);
    canvas.restore();
  });

  it.each([
    ['', Fragment],
    [' (under StrictMode, whose remount of the plot drops the first painting it put off)', StrictMode],
  ])('paints the tiles a pan brings in, and only those: in sight before the frame, ahead of the window after it%s', async (_name, Wrap) => {
    const canvas = countPaints();
    // 30 s across the plot: tiles of 7.5 s, the first the one the window starts in.
    const props = plotProps({ time: { start: 0, span: 30 }, plotWidth: 1000, notes: displayedNotes([note('a', 1, 1.2, 62)], new Map(), []), selected: new Set() });
    const at = (start: number) => <Wrap><PitchLanes {...props} time={{ start, span: 30 }} /></Wrap>;
    const host = render(at(0));
    await frameDrawn();
    const tiles = host.querySelectorAll('canvas').length;
    const first = canvas.paints();
    rerender(at(3));
    await frameDrawn();
    expect(canvas.paints()).toBe(first);
    // The two blocks after the window's last come in out of sight.
    rerender(at(16));
    expect(canvas.paints()).toBe(first);
    await frameDrawn();
    expect([canvas.paints() - first, host.querySelectorAll('canvas').length]).toEqual([2, tiles]);
    // Back by a block: the one it brings in is in sight at once.
    rerender(at(8));
    expect(canvas.paints() - first).toBe(3);
    canvas.restore();
  });

  it.each([
    ['the same song', () => {}, 0],
    ['a narrow note moved', (props: PitchLanesProps) => (props.notes = displayedNotes([note('a', 1, 1.2, 63)], new Map(), [])), 1],
    ['the theme turned', () => document.documentElement.setAttribute('data-theme', 'light'), 'every tile'],
  ])('mounted again over %s, takes over the last canvases and paints %s', (_name, change: (props: PitchLanesProps) => void, paints) => {
    const canvas = countPaints();
    const props = plotProps({ time: { start: 0, span: 30 }, plotWidth: 1000, notes: displayedNotes([note('a', 1, 1.2, 62)], new Map(), []) });
    const host = render(<PitchLanes key="first" {...props} />);
    const first = { paints: canvas.paints(), elements: [...host.querySelectorAll('canvas')] };
    change(props);
    // Over a window that stays, every tile is painted before the frame.
    rerender(<PitchLanes key="again" {...props} />);
    const elements = [...host.querySelectorAll('canvas')];
    // Each tile takes over the canvas its block's tile had; the narrow note lies in the first.
    expect(elements).toEqual(first.elements);
    expect(canvas.paints() - first.paints).toBe(paints === 'every tile' ? elements.length : paints);
    document.documentElement.removeAttribute('data-theme');
    canvas.restore();
  });
});
