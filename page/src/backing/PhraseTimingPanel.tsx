// Phrase timing inside the lead's correction panel: whether phrase starts move toward the
// beat grid, how strongly, and which starts the current render moved.
import type { TimingMove, TuningSettings } from '../domain/audio';
import { Disclosure, InfoTip, Slider, Toggle } from '../ui';
import { DEFAULT_QUANTIZATION } from './detectedGrid';

export interface PhraseTimingPanelProps {
  settings: TuningSettings;
  enabled: boolean;
  onChange: (settings: Partial<TuningSettings>) => void;
  timingMoves: readonly TimingMove[];
}

export function PhraseTimingPanel({ settings, enabled, onChange, timingMoves }: PhraseTimingPanelProps) {
  const quantization = settings.quantization ?? DEFAULT_QUANTIZATION;
  return (
    <div className="inspector-fields phrase-timing">
      <span className="field-label">
        Phrase timing
        <InfoTip label="About phrase timing">
          <p>
            Nudges phrase starts toward the instrumental&apos;s beat grid, up to 80 ms at full strength, within the quiet gap around each phrase. Timing and
            expression inside a phrase stay as sung; breaths stay intact; nothing is stretched or overlapped.
          </p>
          <p>
            Edits apply automatically. Compare A/B to review. Export includes these timing moves; the instrumental stays unchanged. After changing its alignment,
            use the detected grid again.
          </p>
        </InfoTip>
      </span>
      <Toggle
        id="rhythm-enabled"
        label="Align phrase starts"
        checked={quantization.enabled}
        disabled={!enabled}
        onChange={(checked) => onChange({ quantization: { ...quantization, enabled: checked } })}
      />
      <Slider
        id="rhythm-strength"
        label="Strength"
        value={Math.round(quantization.strength * 100)}
        min={0}
        max={100}
        step={1}
        format={(value) => `${value}%`}
        disabled={!enabled}
        onChange={(value) => onChange({ quantization: { ...quantization, strength: value / 100 } })}
      />
      {timingMoves.length > 0 ? (
        <Disclosure className="inspector-details" summary={`${timingMoves.length} phrase starts moved`}>
          <table className="notes">
            <thead>
              <tr>
                <th>Original</th>
                <th>Rendered</th>
                <th>Move</th>
              </tr>
            </thead>
            <tbody>
              {timingMoves.map((move) => (
                <tr key={move.sourceSeconds}>
                  <td>{move.sourceSeconds.toFixed(2)}s</td>
                  <td>{move.targetSeconds.toFixed(2)}s</td>
                  <td>{Math.round((move.targetSeconds - move.sourceSeconds) * 1000)} ms</td>
                </tr>
              ))}
            </tbody>
          </table>
        </Disclosure>
      ) : null}
    </div>
  );
}
