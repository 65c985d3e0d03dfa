import { HelpTip } from './HelpTip';

export interface ToggleProps {
  id: string;
  label: string;
  checked: boolean;
  disabled?: boolean;
  description?: string;
  help?: string;
  onChange?: (checked: boolean) => void;
}

export function Toggle({ id, label, checked, disabled = false, description, help, onChange }: ToggleProps) {
  const labelId = `${id}-label`;
  return (
    <div className="toggle-row">
      <span className="toggle-label">
        <span id={labelId}>{label}</span>
        <HelpTip label={label} text={help} />
      </span>
      {description ? <p className="control-hint">{description}</p> : null}
      <button
        id={id}
        type="button"
        className="switch"
        role="switch"
        aria-checked={checked}
        aria-labelledby={labelId}
        disabled={disabled}
        onClick={() => onChange?.(!checked)}
      >
        <span className="switch-track">
          <span className="switch-thumb" />
        </span>
        <span className="switch-text">{checked ? 'On' : 'Off'}</span>
      </button>
    </div>
  );
}
