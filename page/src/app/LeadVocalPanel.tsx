import type { ReactNode } from 'react';
import type { AudioMetadata } from '../domain/audio';
import type { RecordingView } from '../domain/sessionView';
import { ProblemAlert } from './ProblemAlert';
import { Button, InfoTip, ProgressBar, formatChannels, formatDuration, formatSampleRate } from '../ui';

export function recordingSummary(audio: AudioMetadata): string {
  return [
    formatDuration(audio.durationSeconds),
    formatSampleRate(audio.sampleRateHz),
    formatChannels(audio.channels),
    `${audio.bitDepth}-bit ${audio.format.toUpperCase()}`,
  ].join(' · ');
}

export const leadImportHelp = (
  <>
    <p>Import one isolated vocal to tune. The source file is read only; corrections are written to a separate file.</p>
    <p>WAV, MP3 and M4A can be previewed, up to 10 minutes or 128 MiB. Pitch correction needs WAV.</p>
    <p>
      Cross out a section to mute the lead there, breaths included; harmonies and the instrumental carry on, and
      exports follow.
    </p>
  </>
);

export interface LeadVocalPanelProps {
  view: RecordingView;
  enabled: boolean;
  onImport: () => void;
  /** Typing the file's path instead of choosing it. */
  onPathImport?: () => void;
  onCancel?: () => void;
  badge?: ReactNode;
  children?: ReactNode;
}

function Head({ file, detail, badge, enabled }: { file: string; detail?: string; badge?: ReactNode; enabled: boolean }) {
  return (
    <div className="track-head" data-kind="vocal" data-enabled={String(enabled)}>
      <div className="track-head-text">
        <span className="track-head-title">
          Lead vocal
          <InfoTip label="About lead vocal">
            <p>
              <strong>{file}</strong>
            </p>
            {detail ? <p>{detail}</p> : null}
            {leadImportHelp}
          </InfoTip>
        </span>
        <span className="track-head-file" title={file}>
          {file}
        </span>
        {detail ? <span className="track-head-detail">{detail}</span> : null}
      </div>
      {badge}
    </div>
  );
}

/** The lead vocal's tile: what is loaded, what is being read, or why the last import failed. */
export function LeadVocalPanel({ view, enabled, onImport, onPathImport, onCancel, badge, children }: LeadVocalPanelProps) {
  const byPath = onPathImport ? (
    <Button variant="ghost" disabled={!enabled} onClick={onPathImport}>
      By path…
    </Button>
  ) : null;
  switch (view.kind) {
    case 'empty':
      return (
        <section className="lead-panel" aria-label="Lead vocal">
          <Head file="No vocal loaded" detail="WAV, MP3 or M4A · up to 10 min" enabled={enabled} />
          <div className="lead-actions">
            <Button variant="primary" icon="import" disabled={!enabled} onClick={onImport}>
              Open audio…
            </Button>
            {byPath}
          </div>
          <p className="hint">Pitch correction needs WAV.</p>
        </section>
      );
    case 'importing': {
      const name = view.fileName ?? 'Reading file';
      return (
        <section className="lead-panel" aria-label="Lead vocal">
          <Head file={name} enabled={false} />
          <ProgressBar value={view.progress} label={view.fileName ? `Reading ${view.fileName}` : 'Reading file'} />
          {onCancel ? (
            <div className="lead-actions">
              <Button icon="cancel" onClick={onCancel}>
                Cancel
              </Button>
            </div>
          ) : null}
          <p className="hint">Previous recording stays loaded if this fails.</p>
        </section>
      );
    }
    case 'ready':
      return (
        <section className="lead-panel" aria-label="Lead vocal">
          <Head file={view.audio.fileName} detail={recordingSummary(view.audio)} badge={badge} enabled={enabled} />
          <div className="lead-actions">
            <Button variant="ghost" icon="import" disabled={!enabled} onClick={onImport}>
              Replace…
            </Button>
            {byPath}
          </div>
          <div className="lead-body">{children}</div>
        </section>
      );
    case 'error':
      // A failed Replace… leaves the earlier recording loaded, and with it everything the
      // panel offers for it.
      return (
        <section className="lead-panel" aria-label="Lead vocal">
          <Head
            file={view.retained?.fileName ?? 'Nothing loaded'}
            detail={view.retained ? `Still loaded · ${recordingSummary(view.retained)}` : undefined}
            badge={view.retained ? badge : undefined}
            enabled={enabled}
          />
          <ProblemAlert problem={view} />
          <div className="lead-actions">
            <Button icon="import" disabled={!enabled} onClick={onImport}>
              Choose another file…
            </Button>
            {byPath}
          </div>
          {view.retained ? <div className="lead-body">{children}</div> : null}
        </section>
      );
  }
}
