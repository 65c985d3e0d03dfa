// The metronome's click track for a 10-minute song at 120 BPM in 4/4 (target: 100 ms), the
// render a start or a grid change waits for. Run with `make bench`.
import { bench, describe } from 'vitest';
import { renderClickTrack } from './clickTrack';

describe('click track', () => {
  bench('10 minutes, 4/4 at 120 BPM', () => void renderClickTrack(600, 120, 0.3, 4), { iterations: 5, warmupIterations: 1, time: 0, warmupTime: 0 });
});
