// The column left of the plot naming each lane: its solfège syllable in the song's key, then
// its note name.
import { memo } from 'react';
import type { MusicalKey } from '../domain/audio';
import { isBlackKey } from '../ui/format';
import { keyLane } from './plotTexts';
import { scaleDegree } from './scaleColours';
import { type PitchWindow, pitchRows } from './viewGeometry';

export interface KeyColumnProps {
  pitch: PitchWindow;
  musicalKey: MusicalKey | null;
}

function KeyColumnLanes({ pitch, musicalKey }: KeyColumnProps) {
  return (
    <div className="key-column" aria-hidden="true">
      {pitchRows(pitch).map((midi) => {
        const lane = keyLane(midi, musicalKey);
        return (
          <div
            key={midi}
            className="key-lane"
            title={lane.title}
            data-black={isBlackKey(midi) || undefined}
            data-degree={scaleDegree(midi, musicalKey) ?? undefined}
          >
            {lane.syllable ? <span className="key-syllable">{lane.syllable}</span> : null}
            <span className="key-note">{lane.note}</span>
          </div>
        );
      })}
    </div>
  );
}

export const KeyColumn = memo(KeyColumnLanes);
