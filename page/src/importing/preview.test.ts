import { afterEach, describe, expect, it, vi } from 'vitest';
import { loadMediaDuration, type MediaForDuration } from './loadMediaDuration';
import { importableAsVocal, previewFileName, previewMimeType } from './previewFormats';
import { peaksPath, seekTime, waveformScale } from './previewWaveform';
import { errorSaying } from '../testing/sentences';

// The sentences the user reads, written out: a changed text must fail here.
const FORMAT_NOT_PREVIEWABLE = 'This audio format could not be previewed on this device. Try a WAV, MP3 or M4A copy.';
const OPEN_TIMED_OUT = 'The audio could not be opened in time. Try another file.';
const PREVIEW_CANCELLED = 'Preview cancelled.';

describe('what a path tells the preview', () => {
  it.each([
    ['/music/Take.WAV', 'audio/wav', 'Take.WAV', true],
    ['C:\\songs\\band.mp3', 'audio/mpeg', 'band.mp3', false],
    ['/a/b.opus', 'audio/ogg', 'b.opus', false],
    ['/a/b.aif', 'audio/aiff', 'b.aif', false],
    ['/a.dir/noextension', '', 'noextension', false],
    ['/a/b.wav.txt', '', 'b.wav.txt', false],
    ['/a/', '', 'Audio', false],
  ])('%s', (path, type, name, vocal) => {
    expect([previewMimeType(path), previewFileName(path), importableAsVocal(previewFileName(path))]).toEqual([type, name, vocal]);
  });
});

describe('the waveform drawing', () => {
  const peaks = (max: number) => [{ min: -max / 2, max }];
  it.each([
    ['a loud file fills 90 %', [peaks(0.45)], 2],
    ['the loudest bucket at 0.05 scales by 16, not 18', [peaks(0.05)], 16],
    ['a negative peak counts as loud as a positive one', [[{ min: -0.9, max: 0.1 }]], 1],
    ['the loudest of both channels decides', [peaks(0.1), peaks(0.3)], 3],
    ['a silent file is drawn at scale 1', [[{ min: 0, max: 0 }]], 1],
    ['no buckets at all', [[]], 1],
  ])('%s', (_, channels, scale) => {
    expect(waveformScale(channels)).toBeCloseTo(scale, 12);
  });

  it('strokes stand at bucket centres, clipped to the row, in their own channel row', () => {
    const path = peaksPath([{ min: -0.2, max: 0.1 }, { min: -1, max: 1 }], 1, 2);
    // Row 1 is centred at 165; 0.1 × 2 is 9 above, −0.2 × 2 is 18 below; the loud bucket clips at ±45.
    expect(path).toBe('M300.00 156.00V183.00M900.00 120.00V210.00');
  });

  it('a press seeks by its share of the drawn width', () => {
    expect([seekTime(150, 50, 400, 8), seekTime(50, 50, 0, 8)]).toEqual([2, 0]);
  });
});

describe('loadMediaDuration', () => {
  afterEach(() => vi.useRealTimers());

  function media() {
    const target = new EventTarget();
    const element = Object.assign(target, { duration: 12.5, load: vi.fn() }) as unknown as MediaForDuration & EventTarget;
    return element;
  }

  it.each<[string, (element: EventTarget, abort: () => void) => void, number | string]>([
    ['answers the duration at the metadata', (element) => element.dispatchEvent(new Event('loadedmetadata')), 12.5],
    ['an element error is a format the device cannot preview', (element) => element.dispatchEvent(new Event('error')), FORMAT_NOT_PREVIEWABLE],
    ['closing the dialog cancels it', (_, abort) => abort(), PREVIEW_CANCELLED],
    ['metadata that never loads fails after 15 s', () => vi.advanceTimersByTime(15_000), OPEN_TIMED_OUT],
  ])('%s, and whichever comes first clears the timer', async (_, happen, outcome) => {
    vi.useFakeTimers();
    const element = media();
    const controller = new AbortController();
    const result = loadMediaDuration(element, controller.signal).then(
      (seconds) => seconds,
      (failure: Error) => failure.message,
    );
    expect(element.load).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(14_999);
    happen(element, () => controller.abort());
    await expect(result).resolves.toBe(outcome);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('an already fired signal rejects at once without loading', async () => {
    const element = media();
    await expect(loadMediaDuration(element, AbortSignal.abort())).rejects.toThrow(errorSaying(PREVIEW_CANCELLED));
    expect(element.load).not.toHaveBeenCalled();
  });
});
