// Reads a chosen file through the core and decodes it in the page, so the user sees what
// the file is before anything is imported. It never imports by itself.
import { useEffect, useId, useState } from 'react';
import { desktopApi, normalizeError } from '../backend/client';
import { presentError, type PresentedError } from '../domain/sessionView';
import { Button, Modal, formatChannels, formatDuration } from '../ui';
import { ProblemAlert } from './ProblemAlert';
import { lastComponent } from './statusText';

type Reading =
  | { kind: 'reading' }
  | { kind: 'decoded'; seconds: number; channels: number }
  | ({ kind: 'failed' } & PresentedError);

export interface AudioPreviewDialogProps {
  path: string;
  onClose: () => void;
  onChoose: () => void;
  onImport: (path: string) => void;
}

const UNDECODABLE: PresentedError = {
  title: 'Unsupported or damaged recording',
  detail: 'This file could not be decoded for preview.',
};

async function decode(bytes: ArrayBuffer): Promise<AudioBuffer> {
  // Any rate will do: only the length and the channel count are shown.
  const context = new OfflineAudioContext(1, 1, 44_100);
  return context.decodeAudioData(bytes);
}

export function AudioPreviewDialog({ path, onClose, onChoose, onImport }: AudioPreviewDialogProps) {
  const headingId = useId();
  const [reading, setReading] = useState<Reading>({ kind: 'reading' });
  const fileName = lastComponent(path);

  useEffect(() => {
    let current = true;
    setReading({ kind: 'reading' });
    desktopApi
      .previewAudio({ sourcePath: path })
      .then(
        (bytes) =>
          decode(bytes).then(
            (buffer): Reading => ({ kind: 'decoded', seconds: buffer.duration, channels: buffer.numberOfChannels }),
            (): Reading => ({ kind: 'failed', ...UNDECODABLE }),
          ),
        (failure): Reading => ({ kind: 'failed', ...presentError(normalizeError(failure, 'preview_audio')) }),
      )
      .then((next) => {
        if (current) setReading(next);
      });
    return () => {
      current = false;
    };
  }, [path]);

  const importable = reading.kind === 'decoded' && /\.wav$/i.test(fileName);
  return (
    <Modal labelledBy={headingId} className="preview-dialog" onClose={onClose}>
      <h2 id={headingId}>{fileName}</h2>
      {reading.kind === 'reading' ? <p className="muted">Reading {fileName}…</p> : null}
      {reading.kind === 'decoded' ? (
        <p className="preview-facts">
          {formatDuration(reading.seconds)} · {formatChannels(reading.channels)}
        </p>
      ) : null}
      {reading.kind === 'failed' ? <ProblemAlert problem={reading} /> : null}
      {reading.kind === 'decoded' && !importable ? <p className="hint">Pitch correction needs WAV.</p> : null}
      <div className="dialog-actions">
        <Button variant="ghost" onClick={onChoose}>
          Choose another…
        </Button>
        <Button data-dialog-focus onClick={onClose}>
          Cancel
        </Button>
        <Button variant="primary" icon="import" disabled={!importable} onClick={() => onImport(path)}>
          Import this WAV
        </Button>
      </div>
    </Modal>
  );
}
