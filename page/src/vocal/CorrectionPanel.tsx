// A vocal's correction: amount and speed, timbre and vibrato, the render's state with apply,
// retry or cancel, and the resets. Each slider carries its group so one drag is one undo step.
import { type ReactNode, useId } from 'react';
import type { VocalSettings } from '../domain/session';
import type { RenderView } from '../domain/sessionView';
import { resetPitch, resetTiming } from '../roll/noteOperations';
import { VibratoControls } from '../roll/panels/VibratoControls';
import { Alert, Button, Disclosure, InfoTip, ProgressBar, Slider, Toggle } from '../ui';
import { applyLabel, cancelledNote, needsRetry, renderDetails, resetTip, shownVibrato, staleNote } from './correctionTexts';

export interface CorrectionPanelProps {
  automatic?: boolean;
  settings: VocalSettings;
  enabled: boolean;
  render: RenderView;
  onChange: (settings: VocalSettings, group?: string) => void;
  onApply: () => void;
  onCancel?: () => void;
  /** More controls inside "Vibrato, tone and timing". */
  extra?: ReactNode;
}

const AMOUNT_HELP =
  'Up to 75%, correction protects rises and falls. Above 75%, it increasingly tunes the whole note; at 100%, short notes and ' +
  'slides follow the scale target too. Manual note decisions take priority. Use the vibrato controls to keep or reduce regular wobble.';
const SPEED_HELP =
  'Transition time for gentle correction. At 100% amount, correction uses fast transitions to follow the target. Manual targets keep their pitch shape.';

function RenderState({ props }: { props: CorrectionPanelProps }) {
  const { render, enabled, automatic = false } = props;
  if (render.kind === 'rendering') {
    return (
      <div className="progress-row">
        <ProgressBar value={null} label="Rendering corrected vocal" />
        {props.onCancel ? (
          <Button icon="cancel" onClick={props.onCancel}>
            Cancel
          </Button>
        ) : null}
      </div>
    );
  }
  const details = render.kind === 'current' ? renderDetails(render.render) : null;
  return (
    <>
      {automatic ? (
        needsRetry(render) ? (
          <div className="correction-apply">
            <p className="hint" role="status">
              Edits apply automatically.
            </p>
            <Button disabled={!enabled} onClick={props.onApply}>
              Retry now
            </Button>
          </div>
        ) : null
      ) : (
        <Button variant="primary" icon="tuning" disabled={!enabled} onClick={props.onApply}>
          {applyLabel(render, props.settings)}
        </Button>
      )}
      {details ? (
        <>
          <p className="muted">{details.segments}</p>
          <Disclosure summary={details.summary} className="render-details">
            <ul>
              {details.warnings.map((warning) => (
                <li key={warning}>{warning}</li>
              ))}
            </ul>
            {details.sections ? <p className="hint">{details.sections}</p> : null}
            <p className="hint">{details.format}</p>
          </Disclosure>
        </>
      ) : null}
      {render.kind === 'stale' ? (
        <Alert tone="warn" title="Settings changed since the last render">
          <p>{render.reason}</p>
          <p>{staleNote(automatic)}</p>
        </Alert>
      ) : null}
      {render.kind === 'cancelled' ? (
        <Alert tone="info" title="Render cancelled">
          {cancelledNote(automatic)}
        </Alert>
      ) : null}
      {render.kind === 'error' ? (
        <Alert tone="danger" title={render.title}>
          {render.detail}
        </Alert>
      ) : null}
      {!enabled && render.kind === 'none' ? <p className="hint">Import and analyse a vocal to enable correction.</p> : null}
    </>
  );
}

export function CorrectionPanel(props: CorrectionPanelProps) {
  const { settings, enabled, onChange, automatic = false } = props;
  const id = useId();
  const fieldsOn = enabled && props.render.kind !== 'rendering';
  const merge = (change: Partial<VocalSettings>, group?: string) => onChange({ ...settings, ...change }, group);
  return (
    <section className="correction-panel" aria-label="Correction">
      <Slider
        id={`${id}-amount`}
        label="Correction amount"
        value={Math.round(settings.correctionAmount * 100)}
        min={0}
        max={100}
        step={1}
        format={(n) => `${n}%`}
        disabled={!fieldsOn}
        hint={AMOUNT_HELP}
        onChange={(n) => merge({ correctionAmount: n / 100 }, 'amount')}
      />
      <Slider
        id={`${id}-speed`}
        label="Correction speed"
        value={settings.correctionSpeedMs}
        min={0}
        max={500}
        step={5}
        format={(n) => `${n} ms`}
        disabled={!fieldsOn}
        hint={SPEED_HELP}
        onChange={(n) => merge({ correctionSpeedMs: n }, 'speed')}
      />
      <Disclosure summary="Vibrato, tone and timing" className="correction-more">
        <Toggle
          id={`${id}-timbre`}
          label="Preserve timbre"
          checked={settings.preserveFormants}
          disabled={!fieldsOn}
          description="Keeps the voice’s resonance when pitch moves."
          onChange={(on) => merge({ preserveFormants: on })}
        />
        <VibratoControls
          id="vibrato"
          value={shownVibrato(settings)}
          enabled={fieldsOn}
          onChange={(value, group) => merge({ vibrato: { reduction: value.reduction, limitCents: value.limitCents ?? null } }, group)}
        />
        {props.extra}
      </Disclosure>
      <RenderState props={props} />
      <Disclosure className="correction-reset" summary="Reset to original">
        <div className="correction-reset-actions">
          <Button disabled={!enabled} onClick={() => onChange(resetPitch(settings))}>
            Reset pitch
          </Button>
          <Button disabled={!enabled} onClick={() => onChange(resetTiming(settings))}>
            Reset timing
          </Button>
          <Button disabled={!enabled} onClick={() => onChange(resetTiming(resetPitch(settings)))}>
            Reset both
          </Button>
          <InfoTip label="About resetting corrections">
            <p>{resetTip(automatic)}</p>
          </InfoTip>
        </div>
      </Disclosure>
    </section>
  );
}
