import { describe, expect, it } from 'vitest';
import { finishExportTiming, formatExportClock, startExportStep } from './exportTiming';

describe('formatExportClock', () => {
  it.each([
    [83_456, '1:23.4'],
    [59_999, '0:59.9'],
    [600_000, '10:00.0'],
    [-5, '0:00.0'],
    [0, '0:00.0'],
    [3_723_099, '62:03.0'],
  ])('%d ms reads %s', (ms, text) => {
    expect(formatExportClock(ms)).toBe(text);
  });
});

describe('export timing steps', () => {
  it('keeps the first start, closes the open step at each new one, and closes all at the finish', () => {
    const first = startExportStep(null, 'Capturing plugin settings…', 100);
    const second = startExportStep(first, 'Rendering vocal…', 250);
    expect(second).toEqual({
      startedAt: 100,
      steps: [
        { label: 'Capturing plugin settings…', startedAt: 100, finishedAt: 250 },
        { label: 'Rendering vocal…', startedAt: 250 },
      ],
    });
    const done = finishExportTiming(second, 900);
    expect(done.finishedAt).toBe(900);
    expect(done.steps.map((s) => s.finishedAt)).toEqual([250, 900]);
    expect(first.steps[0].finishedAt).toBeUndefined();
  });
});
