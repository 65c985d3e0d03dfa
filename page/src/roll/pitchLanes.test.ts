import { describe, expect, it } from 'vitest';
import type { CorrectedAudio, PitchFrame, SungNote } from '../domain/audio';
import { correctedNotes, displayedNotes, editedPitchGuides, measuredFrames, renderPitch } from './noteLayers';
import { framesContinue, pitchPolylines } from './pitchCurves';
import { drawPlayhead } from './playhead';
import { hitTestNote, loopOutline, noteRectangle, waveformPath } from './plotGeometry';
import { inScale, scaleDegree, scaleLegend } from './scaleColours';

const hz = (midi: number) => 440 * 2 ** ((midi - 69) / 12);
const frame = (timeSeconds: number, midi: number | null, confidence = 0.9): PitchFrame => ({
  timeSeconds,
  frequencyHz: midi === null ? null : hz(midi),
  confidence,
});
/** Voiced frames every 10 ms over [from, to). */
const sung = (from: number, to: number, midi: number) =>
  Array.from({ length: Math.round((to - from) / 0.01) }, (_, i) => frame(from + i * 0.01, midi));
const note = (id: string, startSeconds: number, endSeconds: number, measuredMidi = 60): SungNote => ({
  id,
  startSeconds,
  endSeconds,
  measuredMidi,
  suggestedMidi: Math.round(measuredMidi),
  confidence: 0.9,
});
const render = (pitchFrames: PitchFrame[], timingMoves: CorrectedAudio['timingMoves'] = []): CorrectedAudio => ({
  renderId: 'r',
  assetId: 'a',
  durationSeconds: 10,
  pitchFrames,
  timingMoves,
  correctedNotes: 0,
  peakGainDb: 0,
  warnings: [],
});

describe('pitch curves', () => {
  it.each([
    ['frames 0.05 s apart join', [frame(0, 60), frame(0.05, 60)], true],
    ['frames 0.06 s apart do not', [frame(0, 60), frame(0.06, 60)], false],
    ['a jump of 6 semitones joins', [frame(0, 60), frame(0.01, 66)], true],
    ['a jump of 6.01 does not', [frame(0, 60), frame(0.01, 66.01)], false],
    ['confidence 0.59 breaks the curve', [frame(0, 60), frame(0.01, 60, 0.59)], false],
    ['an unvoiced frame breaks it', [frame(0, 60), frame(0.01, null)], false],
  ])('%s', (_name, [a, b], joins) => {
    expect(framesContinue(a, b)).toBe(joins);
  });

  it.each([
    ['frames 0.05 s apart join', [frame(0, 60), frame(0.05, 60), frame(0.1, 60)], 1],
    ['a gap of 0.06 s breaks the curve', [frame(0, 60), frame(0.05, 60), frame(0.11, 60), frame(0.16, 60)], 2],
    ['jumps of 6 semitones up and down join', [frame(0, 60), frame(0.01, 60), frame(0.02, 66), frame(0.03, 60)], 1],
    ['a jump of 6.01 semitones up breaks it', [frame(0, 60), frame(0.01, 60), frame(0.02, 66.01), frame(0.03, 66.01)], 2],
    ['a jump of 6.01 semitones down breaks it', [frame(0, 66.01), frame(0.01, 66.01), frame(0.02, 60), frame(0.03, 60)], 2],
    ['a frame of confidence 0.59 breaks it', [frame(0, 60), frame(0.01, 60), frame(0.02, 60, 0.59), frame(0.03, 60), frame(0.04, 60)], 2],
  ])('drawn curves: %s (%i runs)', (_name, frames, runs) => {
    expect(pitchPolylines(frames, 0, 1, 70)).toHaveLength(runs);
  });

  it('draws runs in plot units and leaves lone frames out', () => {
    const frames = [frame(0, 60), frame(0.5, 60), frame(0.51, 61), frame(0.52, 61, 0.5), frame(0.53, 62), frame(0.54, 62), frame(3, 60)];
    expect(pitchPolylines(frames, 0, 1, 62)).toEqual(['500.00,45.00 510.00,27.00', '530.00,9.00 540.00,9.00']);
  });

  it('keeps one point a pixel column at long spans', () => {
    // 1,000 frames 10 ms apart across a 10 s window on a 100 px plot: one point every 0.1 s.
    const [line] = pitchPolylines(sung(0, 10, 60), 0, 10, 60, 100);
    expect(line.split(' ')).toHaveLength(100);
    expect(pitchPolylines(sung(0, 10, 60), 0, 10, 60)[0].split(' ')).toHaveLength(1000);
  });

  it.each([
    ['a run inside one column draws from its first frame to its last', sung(0.3, 0.36, 60), ['30.00,9.00 35.00,9.00']],
    ['a lone frame still draws nothing', [frame(0.3, 60)], []],
  ])('%s at a long span', (_name, frames, lines) => {
    // 10 columns across 10 s: a column is a whole second.
    expect(pitchPolylines(frames, 0, 10, 60, 10)).toEqual(lines);
  });

  it('reads frames up to a later end while placing them against the window', () => {
    const [line] = pitchPolylines(sung(0, 3, 60), 0, 1, 60, Infinity, 2);
    const xs = line.split(' ').map((p) => Number(p.split(',')[0]));
    expect(xs[0]).toBeCloseTo(0, 6);
    expect(xs.at(-1)).toBeCloseTo(2010, 6);
  });

  it('starts at the frame just before the window and stops after the first one past it', () => {
    const frames = sung(0, 2, 60);
    const [line] = pitchPolylines(frames, 1, 0.5, 60);
    const xs = line.split(' ').map((p) => Number(p.split(',')[0]));
    expect(xs[0]).toBeCloseTo(-20, 6);
    expect(xs.at(-1)).toBeCloseTo(1020, 6);
  });
});

describe('render pitch', () => {
  it.each([
    ['a current render of this recording', { kind: 'current', render: render([frame(0, 60)]) }, 'a', false],
    ['a stale one', { kind: 'stale', render: render([frame(0, 60)]), reason: '', issue: undefined }, 'a', true],
    ['a render of another recording', { kind: 'current', render: render([frame(0, 60)]) }, 'b', null],
    ['a render without pitch frames', { kind: 'current', render: render([]) }, 'a', null],
    ['no render', { kind: 'rendering', progress: null }, 'a', null],
  ] as const)('%s', (_name, view, assetId, stale) => {
    expect(renderPitch(view as never, assetId)?.stale ?? null).toBe(stale);
  });
});

describe('corrected notes', () => {
  const n = note('n', 1, 2, 60);

  it('measures the middle of the note where the render moved it', () => {
    const frames = sung(1.1, 2.1, 61);
    const move = { sourceStartSeconds: 0.5, sourceEndSeconds: 2.5, sourceSeconds: 1, targetSeconds: 1.1 };
    const corrected = correctedNotes([n], render(frames, [move])).get('n')!;
    expect(corrected.startSeconds).toBeCloseTo(1.1, 9);
    expect(corrected.endSeconds).toBeCloseTo(2.1, 9);
    expect(corrected.measuredMidi).toBeCloseTo(61, 9);
  });

  it.each([
    ['a move covering only part of the middle', sung(1, 2, 61), [{ sourceStartSeconds: 1.5, sourceEndSeconds: 3, sourceSeconds: 1.5, targetSeconds: 1.6 }]],
    ['two voiced frames in the middle', [...sung(0.5, 0.6, 61), frame(1.4, 61), frame(1.41, 61)], []],
    ['frames covering under 30 % of the note', sung(1.3, 1.5, 61), []],
    ['a render whose moves lack source bounds', sung(1, 2, 61), [{ sourceSeconds: 1, targetSeconds: 1 } as never]],
  ])('gives no corrected layer for %s', (_name, frames, moves) => {
    expect(correctedNotes([n], render(frames, moves)).has('n')).toBe(false);
  });

  it('hides the corrected layer of a lengthened note until a render of that length exists', () => {
    const corrected = correctedNotes([n], render(sung(1, 2, 61)));
    const [plain] = displayedNotes([n], corrected, []);
    expect(plain.corrected?.measuredMidi).toBeCloseTo(61, 9);
    expect(plain.active?.height).toBe(8);
    const [longer] = displayedNotes([n], corrected, [], [], [{ noteId: 'n', durationSeconds: 1.5 }]);
    expect(longer.corrected).toBeNull();
    expect(longer.target).toMatchObject({ startSeconds: 1, endSeconds: 2.5 });
    expect(longer.active?.height).toBe(14);
  });

  it('shows the suggested note as a target only while there is no corrected layer', () => {
    const flat = { ...n, measuredMidi: 59.6, suggestedMidi: 61 };
    expect(displayedNotes([flat], new Map(), [])[0].target?.measuredMidi).toBe(61);
    expect(displayedNotes([flat], new Map(), [{ noteId: 'n', mode: 'unchanged' }])[0].target).toBeNull();
    const [dragged] = displayedNotes([flat], new Map(), [], [], [], [{ noteId: 'n', midi: 58, offset: 0.2 }]);
    expect(dragged.target).toMatchObject({ startSeconds: 1.2, endSeconds: 2.2, measuredMidi: 58 });
    expect(dragged.effective).toBe(dragged.target);
  });
});

describe('edited pitch guides', () => {
  it('moves a retargeted note\'s render frames and blanks both stretches in the measured curve', () => {
    const n = note('n', 1, 2, 60);
    const renderFrames = [...sung(0.9, 2.1, 60), frame(2.5, 60)];
    const corrected = correctedNotes([n], render(renderFrames));
    const { guides, blanks } = editedPitchGuides(
      [n],
      [],
      renderFrames,
      corrected,
      [{ noteId: 'n', mode: 'target', midi: 62 }],
      [{ noteId: 'n', offsetSeconds: 0.3 }],
      null,
    );
    const measured = measuredFrames(renderFrames, blanks);
    expect(guides).toHaveLength(1);
    expect(guides[0][0].timeSeconds).toBeCloseTo(1.3, 9);
    expect(guides[0][0].frequencyHz).toBeCloseTo(hz(62), 6);
    expect(measured.filter((f) => f.frequencyHz != null).map((f) => Math.round(f.timeSeconds * 100) / 100)).toEqual([0.9, 0.91, 0.92, 0.93, 0.94, 0.95, 0.96, 0.97, 0.98, 0.99, 2.5]);
  });

  it('makes no guide for a note rendered as it is now', () => {
    const n = note('n', 1, 2, 60);
    const frames = sung(1, 2, 60);
    const overrides = [{ noteId: 'n', mode: 'target' as const, midi: 62 }];
    const rendered = { noteOverrides: overrides } as never;
    const result = editedPitchGuides([n], [], frames, correctedNotes([n], render(frames)), overrides, [], rendered);
    expect(result).toEqual({ guides: [], blanks: [] });
    expect(measuredFrames(frames, result.blanks)).toBe(frames);
  });

  it('hands back the very list of an empty render while a note is dragged before any render', () => {
    const n = note('n', 1, 2, 60);
    const none: PitchFrame[] = [];
    const { guides, blanks } = editedPitchGuides([n], sung(1, 2, 60), none, new Map(), [], [], null, [{ noteId: 'n', midi: 62 }]);
    expect(guides).toHaveLength(1);
    expect(measuredFrames(none, blanks)).toBe(none);
  });

  it('blanks the same stretches at every step of a pitch drag, and moves them with a timing drag', () => {
    const n = note('n', 1, 2, 60);
    const frames = sung(0.9, 2.1, 60);
    const corrected = correctedNotes([n], render(frames));
    const blanksFor = (drag: { midi?: number; offset?: number }) =>
      editedPitchGuides([n], [], frames, corrected, [], [], null, [{ noteId: 'n', ...drag }]).blanks;
    expect(blanksFor({ midi: 61 })).toEqual(blanksFor({ midi: 62.5 }));
    expect(blanksFor({ offset: 0.1 })).not.toEqual(blanksFor({ offset: 0.2 }));
  });

  it('previews a note whose rendered length the user has since taken back, and nothing for one rendered as it is', () => {
    const n = note('n', 1, 2, 60);
    const frames = sung(0.9, 2.6, 60);
    const renderedLengths = [{ noteId: 'n', durationSeconds: 1.5 }];
    const corrected = correctedNotes([n], render(frames), renderedLengths);
    const rendered = { noteLengths: renderedLengths } as never;
    const { guides, blanks } = editedPitchGuides([n], [], frames, corrected, [], [], rendered);
    expect(guides).toHaveLength(1);
    expect(blanks).toEqual([[1, 2.5], [1, 2]]);
    expect(editedPitchGuides([n], [], frames, corrected, [], [], rendered, [], renderedLengths)).toEqual({ guides: [], blanks: [] });
  });

  it('reads the first of two entries for one note, as the rest of the roll does', () => {
    const n = note('n', 1, 2, 60);
    const frames = sung(1, 2, 60);
    const overrides = [
      { noteId: 'n', mode: 'target' as const, midi: 62 },
      { noteId: 'n', mode: 'target' as const, midi: 65 },
    ];
    const { guides } = editedPitchGuides([n], frames, [], new Map(), overrides);
    expect(guides[0][0].frequencyHz).toBeCloseTo(hz(62), 6);
    expect(displayedNotes([n], new Map(), overrides)[0].target?.measuredMidi).toBe(62);
  });
});

describe('scale colouring', () => {
  it.each([
    [null, 61, null, null],
    [{ tonic: 'C', scale: 'chromatic' }, 61, true, null],
    [{ tonic: 'C', scale: 'major' }, 64, true, 2],
    [{ tonic: 'C', scale: 'major' }, 61, false, null],
    [{ tonic: 'A', scale: 'minor' }, 57 - 12, true, 0],
    [{ tonic: 'A', scale: 'minor' }, 65.4, true, 5],
  ] as const)('%j at %d', (key, midi, inside, degree) => {
    expect(inScale(midi, key)).toBe(inside);
    expect(scaleDegree(midi, key)).toBe(degree);
  });

  it('lists the seven degrees and the octave', () => {
    expect(scaleLegend({ tonic: 'D', scale: 'minor' }).map((chip) => `${chip.syllable} ${chip.note}`)).toEqual([
      'Do D', 'Re E', 'Me F', 'Fa G', 'So A', 'Le A#', 'Te C', 'Do D \u2191',
    ]);
    expect(scaleLegend({ tonic: 'D', scale: 'chromatic' })).toEqual([]);
  });
});

describe('plot geometry', () => {
  const pitch = { low: 55, high: 64 };

  it.each([
    [30, true],
    [15, false],
  ])('a %d px-wide selected note has handles: %s', (px, handles) => {
    // 1000 px for 10 s: 100 px a second.
    const rect = noteRectangle({ note: note('n', 2, 2 + px / 100, 60), height: 14 }, 0, 10, pitch, 1000)!;
    expect(rect.width * 1000).toBeCloseTo(px, 9);
    expect([rect.startHandle, rect.endHandle]).toEqual([handles, handles]);
    expect(rect.top + rect.height / 2).toBeCloseTo(0.45, 9);
  });

  it('gives no handle for an edge outside the window and nothing for a note outside it', () => {
    const rect = noteRectangle({ note: note('n', -1, 3, 60), height: 8 }, 0, 10, pitch, 1000)!;
    expect(rect).toMatchObject({ left: 0, startHandle: false, endHandle: true });
    expect(noteRectangle({ note: note('n', 11, 12, 60), height: 8 }, 0, 10, pitch, 1000)).toBeNull();
  });

  it.each([
    [5, 'n'],
    [7, null],
  ])('a right-click %d px right of a note end on its pitch finds %s', (px, found) => {
    const plot = { left: 100, top: 50, width: 1000, height: 180 };
    const layer = { notes: [note('n', 2, 3, 60)], frames: [], bars: true };
    // The note ends at x = 100 + 300; pitch 60 sits in the middle of lane 5 of 10.
    const pointer = { x: 400 + px, y: 50 + 4.5 * 18 };
    expect(hitTestNote(pointer, plot, { start: 0, span: 10 }, pitch, [layer])).toBe(found);
  });

  describe('a right-click between two short notes 6 px apart, as a fast run shows across a whole song', () => {
    // 1024 px for 128 s: 8 px a second. Note a covers x 80..82, note b x 88..90, both on the
    // pointer's pitch, so a press in the gap is within reach of both.
    const plot = { left: 0, top: 0, width: 1024, height: 180 };
    const a = note('a', 10, 10.25);
    const b = note('b', 11, 11.25);
    const onPitch = 4.5 * 18;
    it.each([
      ['2 px from a, 4 px from b', 84, 'a'],
      ['4 px from a, 2 px from b', 86, 'b'],
      ['1 px from a, 5 px from b', 83, 'a'],
      ['5 px from a, 1 px from b', 87, 'b'],
    ])('%s finds the nearer whichever note comes first', (_name, x, found) => {
      for (const notes of [[a, b], [b, a]]) {
        expect(hitTestNote({ x, y: onPitch }, plot, { start: 0, span: 128 }, pitch, [{ notes, frames: [], bars: true }])).toBe(found);
      }
    });

    it('exactly midway finds the note that comes first', () => {
      const at = (notes: SungNote[]) => hitTestNote({ x: 85, y: onPitch }, plot, { start: 0, span: 128 }, pitch, [{ notes, frames: [], bars: true }]);
      expect([at([a, b]), at([b, a])]).toEqual(['a', 'b']);
    });
  });

  it('finds a note by the curve sung inside it when its bar does not count', () => {
    const plot = { left: 0, top: 0, width: 1000, height: 180 };
    const layer = { notes: [note('n', 2, 3, 60)], frames: sung(2, 3, 62), bars: false };
    expect(hitTestNote({ x: 250, y: 2.5 * 18 + 3 }, plot, { start: 0, span: 10 }, pitch, [layer])).toBe('n');
    expect(hitTestNote({ x: 250, y: 4.5 * 18 }, plot, { start: 0, span: 10 }, pitch, [layer])).toBeNull();
  });

  it.each([
    ['inside the window', 2, 4, { left: 0.2, width: 0.2, startVisible: true, endVisible: true }],
    ['past its end', 8, 12, { left: 0.8, width: 0.2, startVisible: true, endVisible: false }],
    ['outside it', 11, 12, null],
  ])('outlines a loop %s', (_name, startSeconds, endSeconds, outline) => {
    const shown = loopOutline({ startSeconds, endSeconds }, 0, 10);
    expect(shown && { ...shown, left: Math.round(shown.left * 100) / 100, width: Math.round(shown.width * 100) / 100 }).toEqual(outline);
  });

  it('draws the waveform scaled to its loudest bucket', () => {
    expect(waveformPath([{ min: -0.5, max: 0.25 }, { min: 0, max: 0 }, { min: -0.1, max: 1 }])).toBe(
      'M0.5 11.5V28.5M1.5 19.75V20.25M2.5 3V37',
    );
  });
});

describe('drawPlayhead', () => {
  function recorder() {
    const calls: unknown[][] = [];
    const context = new Proxy({} as CanvasRenderingContext2D, {
      get: (_target, name) => (...args: unknown[]) => calls.push([name, ...args]),
      set: (_target, name, value) => (calls.push([name, value]), true),
    });
    return { context, calls };
  }

  it('draws a 3 px line and its marker at ratio 2', () => {
    const { context, calls } = recorder();
    drawPlayhead(context, 2000, 400, 0.5, '#f00', 2);
    expect(calls).toEqual([
      ['clearRect', 0, 0, 2000, 400],
      ['fillStyle', '#f00'],
      ['fillRect', 1000, 0, 3, 400],
      ['beginPath'],
      ['moveTo', 993.5, 0],
      ['lineTo', 1009.5, 0],
      ['lineTo', 1001.5, 14],
      ['closePath'],
      ['fill'],
    ]);
  });

  it.each([null, Number.NaN, 1.01, -0.01])('only clears for a fraction of %s', (fraction) => {
    const { context, calls } = recorder();
    drawPlayhead(context, 2000, 400, fraction, '#f00', 2);
    expect(calls).toEqual([['clearRect', 0, 0, 2000, 400]]);
  });

  it('keeps the line inside the canvas at the end', () => {
    const { context, calls } = recorder();
    drawPlayhead(context, 2000, 400, 1, '#f00', 1);
    expect(calls[2]).toEqual(['fillRect', 1998, 0, 2, 400]);
  });
});
