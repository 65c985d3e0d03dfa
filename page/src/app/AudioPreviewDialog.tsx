// Reads a chosen file through the core and decodes it in the page, so the user sees what
// the file is before anything is imported. It never imports by itself.
import { useEffect, useId, useState } from 'react';
import { desktopApi, normalizeError } from '../backend/client';
import { presentError } from '../domain/sessionView';
import { Button, Modal, formatChannels, formatDuration } from '../ui';
import { ProblemAlert } from './ProblemAlert';
import { readPreview, type PreviewReading } from './previewReading';
import { lastComponent } from './statusText';

export interface AudioPreviewDialogProps {
  path: string;
  onClose: () => void;
  onChoose: () => void;
  onImport: (path: string) => void;
}

async function decode(bytes: ArrayBuffer): Promise<AudioBuffer> {
  // Any rate will do: only the length and the channel count are shown.
  const context = new OfflineAudioContext(1, 1, 44_100);
  return context.decodeAudioData(bytes);
}

export function AudioPreviewDialog({ path, onClose, onChoose, onImport }: AudioPreviewDialogProps) {
  const headingId = useId();
  const [reading, setReading] = useState<PreviewReading>({ kind: 'reading' });
  const fileName = lastComponent(path);

  useEffect(() => {
    let current = true;
    setReading({ kind: 'reading' });
    desktopApi
      .previewAudio({ sourcePath: path })
      .then(
        (bytes) => readPreview(bytes, fileName, decode),
        (failure): PreviewReading => ({ kind: 'failed', ...presentError(normalizeError(failure, 'preview_audio')) }),
      )
      .then((next) => {
        if (current) setReading(next);
      });
    return () => {
      current = false;
    };
  }, [path, fileName]);

  const importable = reading.kind === 'decoded' && reading.importProblem === null;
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
      {reading.kind === 'decoded' && reading.importProblem !== null ? <p className="hint">{reading.importProblem}</p> : null}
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
