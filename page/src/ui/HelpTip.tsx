import { aboutLabel, InfoTip } from './InfoTip';

/** The help tip of a labelled control, holding the text; nothing without one. */
export function HelpTip({ label, text }: { label: string; text?: string }) {
  if (!text) return null;
  return (
    <InfoTip label={aboutLabel(label)}>
      <p>{text}</p>
    </InfoTip>
  );
}
