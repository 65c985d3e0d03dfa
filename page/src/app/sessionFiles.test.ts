import { describe, expect, it } from 'vitest';
import { autosaveFailure, proposedSessionName, reopenFailure } from './sessionFiles';

describe('the session file texts', () => {
  it.each([
    ['Take 3.WAV', 'Take 3.pmsession'],
    ['take.wav', 'take.pmsession'],
    ['take.wav.wav', 'take.wav.pmsession'],
    ['song.flac', 'song.flac.pmsession'],
  ])('a first save of %s proposes %s', (recording, proposed) => {
    expect(proposedSessionName(recording)).toBe(proposed);
  });

  it('tell a failed autosave and a failed reopen in whole sentences', () => {
    expect(autosaveFailure('The disk is full.')).toBe(
      'Autosave failed: The disk is full. Your edits are still open. Use Save As to choose another location.',
    );
    expect(reopenFailure('The file is gone.')).toBe(
      'Could not reopen your last session. The file is gone. Use Open Session to locate it or choose another file.',
    );
  });
});
