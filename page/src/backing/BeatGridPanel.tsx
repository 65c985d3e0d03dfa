// The instrumental's beat grid: what the detector found, and the lead's phrase-timing grid
// (tempo, grid and beat offset) that the detected grid fills in.
import type { BeatGrid } from '../analysis/beatGrid';
import type { QuantizationSettings, TuningSettings } from '../domain/audio';
import type { Meter } from '../roll/meter';
import { Button, Disclosure, InfoTip, NumberInput, SelectField } from '../ui';
import { MAX_OFFSET_SECONDS } from './alignmentSuggestion';
import { DEFAULT_QUANTIZATION, detectedGridEdit } from './detectedGrid';

export const MIN_GRID_BPM = 40;
export const MAX_GRID_BPM = 240;
const DOUBLE_LIMIT_BPM = MAX_GRID_BPM / 2;
const HALVE_LIMIT_BPM = MIN_GRID_BPM * 2;
const DEFAULT_BEATS_PER_BAR = 4;

export interface BeatGridPanelProps {
  settings: TuningSettings;
  enabled: boolean;
  grid: BeatGrid | null;
  detecting: boolean;
  hasBacking: boolean;
  offset: number;
  meter: Meter;
  barOffsetBeats: number;
  onDetect: (beatsPerBar: number) => void;
  onChange: (settings: Partial<TuningSettings>) => void;
  onBarOne: (barOffsetBeats: number) => void;
}

/** Beats per bar the detector looks for: the meter's count when it counts quarter notes. */
export const detectionBeatsPerBar = (meter: Meter) => (meter.denominator === 4 ? meter.numerator : DEFAULT_BEATS_PER_BAR);

function GridStatus({ grid, detecting, hasBacking, offset }: Pick<BeatGridPanelProps, 'grid' | 'detecting' | 'hasBacking' | 'offset'>) {
  if (detecting) return <>Finding the beat…</>;
  if (!grid) return <>{hasBacking ? 'No beat estimate yet' : 'Add backing to detect the beat'}</>;
  let bar = '';
  if (grid.downbeat !== undefined && grid.downbeatReliable) {
    bar = ` · bar 1 at ${(grid.phase + offset + (grid.downbeat * 60) / grid.bpm).toFixed(2)} s`;
  } else if (grid.downbeat !== undefined) bar = ' · bar 1 unclear, set it by ear';
  return (
    <>
      <strong>{grid.bpm}</strong> BPM detected{grid.reliable ? '' : ' · uncertain'}
      {bar}
    </>
  );
}

export function BeatGridPanel(props: BeatGridPanelProps) {
  const { settings, enabled, grid, detecting, hasBacking, offset, meter, barOffsetBeats, onDetect, onChange, onBarOne } = props;
  const quantization = settings.quantization ?? DEFAULT_QUANTIZATION;
  const change = (patch: Partial<QuantizationSettings>) => onChange({ quantization: { ...quantization, ...patch } });

  const useGrid = () => {
    if (!grid) return;
    const edit = detectedGridEdit(grid, offset, settings.quantization, barOffsetBeats);
    onChange({ quantization: edit.quantization });
    if (edit.barOffsetBeats !== null) onBarOne(edit.barOffsetBeats);
  };

  const typedTempo = (value: number) => {
    if (Number.isFinite(value) && value >= MIN_GRID_BPM && value <= MAX_GRID_BPM) change({ bpm: value });
  };
  const typedPhase = (value: number) => {
    if (Number.isFinite(value) && Math.abs(value) <= MAX_OFFSET_SECONDS) change({ phaseSeconds: value });
  };

  return (
    <Disclosure className="track-more" summary={grid ? `Beat grid · ${grid.bpm} BPM` : 'Beat grid'}>
      <p className="inspector-note" role="status">
        <GridStatus grid={grid} detecting={detecting} hasBacking={hasBacking} offset={offset} />
      </p>
      <div className="inspector-actions">
        <Button disabled={!hasBacking || detecting} onClick={() => onDetect(detectionBeatsPerBar(meter))}>
          {grid ? 'Redetect' : 'Detect beat'}
        </Button>
        <Button variant={grid ? 'primary' : 'default'} disabled={!enabled || !grid} onClick={useGrid}>
          Use detected grid
        </Button>
      </div>
      <div className="field">
        <label className="field-label" htmlFor="rhythm-bpm">
          Tempo
        </label>
        <div className="inspector-actions">
          <NumberInput
            id="rhythm-bpm"
            className="input"
            min={MIN_GRID_BPM}
            max={MAX_GRID_BPM}
            step={0.1}
            value={quantization.bpm}
            disabled={!enabled}
            onChange={(event) => typedTempo(event.currentTarget.valueAsNumber)}
          />
          <Button variant="ghost" aria-label="Double tempo" disabled={!enabled || quantization.bpm > DOUBLE_LIMIT_BPM} onClick={() => change({ bpm: quantization.bpm * 2 })}>
            ×2
          </Button>
          <Button variant="ghost" aria-label="Halve tempo" disabled={!enabled || quantization.bpm < HALVE_LIMIT_BPM} onClick={() => change({ bpm: quantization.bpm / 2 })}>
            ½
          </Button>
        </div>
      </div>
      <SelectField id="rhythm-grid" label="Grid" value={String(quantization.subdivision)} disabled={!enabled} onChange={(value) => change({ subdivision: Number(value) })}>
        <option value="1">Quarter notes</option>
        <option value="2">Eighth notes</option>
        <option value="4">Sixteenth notes</option>
      </SelectField>
      <div className="field">
        <span className="field-label">
          <label htmlFor="rhythm-phase">Beat offset (s)</label>
          <InfoTip label="About beat offset">
            Seconds from the start of the vocal to the first beat. Using the detected grid fills this in; adjust by ear if phrases land early or late.
          </InfoTip>
        </span>
        <NumberInput
          id="rhythm-phase"
          className="input"
          min={-MAX_OFFSET_SECONDS}
          max={MAX_OFFSET_SECONDS}
          step={0.01}
          value={quantization.phaseSeconds}
          disabled={!enabled}
          onChange={(event) => typedPhase(event.currentTarget.valueAsNumber)}
        />
      </div>
    </Disclosure>
  );
}
