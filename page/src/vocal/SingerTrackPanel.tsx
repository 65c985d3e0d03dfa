// A further singer's row in the tracks view: name and start offset, the way into its notes,
// its own key and correction, and removal.
import { useId, useState } from 'react';
import { currentAudio, type SessionAction } from '../domain/session';
import { sessionView } from '../domain/sessionView';
import { TrackHead } from '../tracks/TrackHead';
import { Button, NumberInput } from '../ui';
import { CorrectionPanel } from './CorrectionPanel';
import { KeyPanel } from './KeyPanel';
import { RenderBadge } from './RenderBadge';
import { MAX_OFFSET_SECONDS, MAX_SINGER_NAME, type SingerTrack, singerName, singerOffset } from './singerTrack';

export interface SingerTrackPanelProps {
  singer: SingerTrack;
  disabled: boolean;
  onChange: (change: Partial<SingerTrack>) => void;
  onEditNotes: () => void;
  onRemove: () => void;
  onAction: (action: SessionAction) => void;
  onAnalyse: () => void;
  onTune: () => void;
  onCancel: () => void;
}

export function SingerTrackPanel(props: SingerTrackPanelProps) {
  const { singer, disabled, onChange, onAction } = props;
  const id = useId();
  const view = sessionView(singer.session);
  const audio = currentAudio(singer.session);
  // The field shows what is typed; a name left blank is stored as "Vocal" when the field is left.
  const [typed, setTyped] = useState<string | null>(null);
  const editing = !disabled && view.editing.enabled;
  return (
    <section className="singer-panel" aria-label={singer.name}>
      <TrackHead kind="vocal" title={singer.name} file={audio?.fileName ?? 'No recording'} badge={<RenderBadge render={view.render} />} enabled={!disabled} />
      <div className="singer-fields">
        <div className="field">
          <label htmlFor={`${id}-name`}>Singer name</label>
          <input
            id={`${id}-name`}
            className="input"
            maxLength={MAX_SINGER_NAME}
            value={typed ?? singer.name}
            disabled={disabled}
            onChange={(event) => {
              const value = event.currentTarget.value;
              setTyped(value);
              if (value.trim() !== '') onChange({ name: value });
            }}
            onBlur={() => {
              if (typed !== null && typed.trim() === '') onChange({ name: singerName(typed) });
              setTyped(null);
            }}
          />
        </div>
        <div className="field">
          <label htmlFor={`${id}-offset`}>Start offset (seconds)</label>
          <NumberInput
            id={`${id}-offset`}
            className="input"
            min={-MAX_OFFSET_SECONDS}
            max={MAX_OFFSET_SECONDS}
            step={0.01}
            aria-label={`${singer.name} start offset in seconds`}
            value={singer.offsetSeconds}
            disabled={disabled}
            onChange={(event) => {
              const offset = singerOffset(event.currentTarget.valueAsNumber);
              if (offset !== null) onChange({ offsetSeconds: offset });
            }}
          />
        </div>
      </div>
      <div className="singer-actions">
        <Button icon="notes" disabled={disabled} onClick={props.onEditNotes}>
          Edit this singer’s notes
        </Button>
        {view.analyseEnabled ? (
          <Button variant="primary" icon="tuning" disabled={disabled} onClick={props.onAnalyse}>
            Analyse vocal
          </Button>
        ) : null}
      </div>
      <KeyPanel
        view={view.analysis}
        settings={view.settings}
        enabled={editing}
        busy={view.render.kind === 'rendering'}
        onChange={(settings) => onAction({ type: 'edit', settings })}
        onUseKey={(candidate) => onAction({ type: 'edit', settings: { ...view.settings, keyOverride: candidate.key } })}
      />
      <CorrectionPanel
        settings={view.settings}
        enabled={editing}
        render={view.render}
        onChange={(settings, group) => onAction({ type: 'edit', settings, group })}
        onApply={props.onTune}
        onCancel={props.onCancel}
      />
      <Button variant="danger" icon="cancel" disabled={disabled} onClick={props.onRemove}>
        Remove vocal track
      </Button>
    </section>
  );
}
