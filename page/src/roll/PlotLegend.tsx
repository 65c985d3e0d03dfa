// The legend under the plot: what each line and bar means, and the key's colours.
import type { MusicalKey } from '../domain/audio';
import { keyNotice } from './plotTexts';
import { degreeColour, scaleLegend } from './scaleColours';

const ENTRIES = [
  ['original', 'Original pitch · dashed'],
  ['corrected', 'Corrected pitch · solid'],
  ['before', 'Before · dashed outline'],
  ['after', 'After · coloured bar'],
  ['suggested', 'Suggested note'],
  ['target', 'Your target'],
  ['uncertain', 'Uncertain (dashed, marked ?)'],
] as const;

export function PlotLegend({ musicalKey }: { musicalKey: MusicalKey | null }) {
  const chips = scaleLegend(musicalKey);
  return (
    <div className="plot-legend">
      <ul className="legend-entries" aria-label="Legend">
        {ENTRIES.map(([kind, text]) => (
          <li key={kind} data-kind={kind}>
            <span className="legend-swatch" aria-hidden="true" />
            {text}
          </li>
        ))}
      </ul>
      {musicalKey ? <p className="hint">{keyNotice(musicalKey)}</p> : null}
      {chips.length > 0 && musicalKey ? (
        <ul className="scale-legend" aria-label={`${musicalKey.tonic} ${musicalKey.scale} scale colours`}>
          {chips.map((chip, i) => (
            <li key={i} className="scale-chip">
              <span className="scale-dot" aria-hidden="true" style={{ background: degreeColour(chip.degree) }} />
              <span className="scale-syllable">{chip.syllable}</span>
              <span className="scale-note">{chip.note}</span>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
