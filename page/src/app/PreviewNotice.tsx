import { Icon, InfoTip } from '../ui';

export interface PreviewNoticeProps {
  available?: boolean;
}

export function PreviewNotice({ available = false }: PreviewNoticeProps) {
  return (
    <aside className="notice" role="note" aria-label="Implementation status">
      <Icon name="warning" />
      <p>
        <strong>Early preview.</strong>{' '}
        {available
          ? 'Listen before keeping a correction · save a session to keep your work.'
          : 'Open the desktop app to work with audio.'}
      </p>
      {available ? (
        <InfoTip label="About this preview" align="end">
          <p>
            Import, analyse, gently correct and compare A/B, then save a separate WAV. Pitch and key estimates are
            experimental, so always listen before keeping a correction. Save Session keeps your vocal, backing,
            corrected audio and editing settings together in one local file. Open Session restores them without
            analysing or rendering again.
          </p>
        </InfoTip>
      ) : null}
    </aside>
  );
}
