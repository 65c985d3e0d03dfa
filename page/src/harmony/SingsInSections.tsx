// The "Sings in" checklist: one toggle per song section, pressed where the track sings.
import type { SongMarker } from '../domain/session';
import { formatClock } from '../ui/format';
import { songSections } from './tracksLayout';

export interface SingsInSectionsProps {
  markers: readonly SongMarker[] | undefined;
  /** Ids of the sections the track is silent in. */
  off: readonly string[];
  name: string;
  onChange?: (off: string[]) => void;
  empty: string;
}

/** The list with the section's id taken out when it is there, else added at the end. */
export function toggledSection(off: readonly string[], id: string): string[] {
  return off.includes(id) ? off.filter((entry) => entry !== id) : [...off, id];
}

export function SingsInSections({ markers, off, name, onChange, empty }: SingsInSectionsProps) {
  const sections = songSections(markers);
  return (
    <div className="sings-in">
      <span className="field-label">Sings in</span>
      {sections.length === 0 ? (
        <p className="control-hint">{empty}</p>
      ) : (
        <div className="sings-in-sections" role="group" aria-label={`Sections ${name} sings in`}>
          {sections.map((section) => {
            const silent = off.includes(section.id);
            return (
              <button
                key={section.id}
                type="button"
                className="btn btn-default sings-in-section"
                aria-pressed={!silent}
                title={`${silent ? 'Silent' : 'Sings'} from ${formatClock(section.seconds, false)}`}
                disabled={!onChange}
                onClick={() => onChange?.(toggledSection(off, section.id))}
              >
                {section.label}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
