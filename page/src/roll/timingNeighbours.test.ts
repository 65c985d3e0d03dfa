import { describe, expect, it } from 'vitest';
import type { NoteTiming, SungNote } from '../domain/audio';
import { shiftGroup, timingBounds } from './noteOperations';

// A note 0.2 s clear of the note before it and of the note after it: a timing drag may close
// either gap exactly and no further, wherever the neighbour now plays.
const note = (id: string, startSeconds: number, endSeconds: number): SungNote => ({
  id,
  startSeconds,
  endSeconds,
  measuredMidi: 60,
  confidence: 1,
});
const previous = note('p', 0, 1);
const self = note('n', 1.2, 2);
const next = note('x', 2.2, 3);
const far = note('z', 6, 7);
const STEP = 0.001;

interface Scene {
  notes: SungNote[];
  timing: NoteTiming[];
  lengths: { noteId: string; durationSeconds: number }[];
  earliest: number; // the furthest the note may move back
  latest: number; // the furthest it may move forward
}

const scenes: [string, Scene][] = [
  ['both neighbours as sung', { notes: [previous, self, next, far], timing: [], lengths: [], earliest: -0.2, latest: 0.2 }],
  [
    'neighbours listed after the note',
    { notes: [self, far, next, previous], timing: [], lengths: [], earliest: -0.2, latest: 0.2 },
  ],
  [
    'the previous note lengthened to end at 1.1 s',
    { notes: [previous, self, next, far], timing: [], lengths: [{ noteId: 'p', durationSeconds: 1.1 }], earliest: -0.1, latest: 0.2 },
  ],
  [
    'the previous note moved to end at 1.1 s',
    { notes: [previous, self, next, far], timing: [{ noteId: 'p', offsetSeconds: 0.1 }], lengths: [], earliest: -0.1, latest: 0.2 },
  ],
  [
    'the next note moved to start at 2.1 s',
    { notes: [previous, self, next, far], timing: [{ noteId: 'x', offsetSeconds: -0.1 }], lengths: [], earliest: -0.2, latest: 0.1 },
  ],
  [
    'the next note lengthened, still starting at 2.2 s',
    { notes: [previous, self, next, far], timing: [], lengths: [{ noteId: 'x', durationSeconds: 1 }], earliest: -0.2, latest: 0.2 },
  ],
];

describe('timing bounds of a note between two neighbours', () => {
  it.each(scenes)('%s', (_name, scene) => {
    const bounds = timingBounds(self, scene.notes, scene.timing, 10, scene.lengths);
    expect(bounds.min).toBeCloseTo(scene.earliest, 12);
    expect(bounds.max).toBeCloseTo(scene.latest, 12);
  });
});

describe('a group drag stops where its first note meets a neighbour', () => {
  // The far note moves along and is never in the way, so the middle note decides.
  const drag = (scene: Scene, delta: number) =>
    shiftGroup(
      [
        { noteId: 'n', midi: 60, offset: 0 },
        { noteId: 'z', midi: 60, offset: 0 },
      ],
      scene.notes,
      scene.timing,
      10,
      'time',
      delta,
      scene.lengths,
    ).map((pose) => pose.offset);

  it.each(scenes)('%s', (_name, scene) => {
    for (const [delta, moved] of [
      [scene.earliest, scene.earliest],
      [scene.earliest - STEP, scene.earliest],
      [scene.latest, scene.latest],
      [scene.latest + STEP, scene.latest],
    ]) {
      expect(drag(scene, delta), `a drag of ${delta} s`).toEqual([moved, moved].map((v) => expect.closeTo(v, 12)));
    }
  });
});
