// Every file is heard and seen before it is used: the dialog reads it through the core,
// shows its waveform and plays it, and only then offers to import it or use it as backing.
import { Alert, Button, Chip, Modal, ProgressBar, RangeInput, formatDuration } from '../ui';
import { importableAsVocal, previewFileName, type PreviewPurpose } from './previewFormats';
import { productPreviewServices } from './previewLoad';
import { PreviewWaveformImage } from './PreviewWaveformImage';
import { usePreviewLoad } from './usePreviewLoad';

export interface AudioPreviewDialogProps {
  path: string;
  purpose: PreviewPurpose;
  onClose: () => void;
  onChoose: () => void;
  onImport: (path: string) => void;
}

function purposeHint(purpose: PreviewPurpose, fileName: string): string {
  if (purpose === 'backing') {
    return 'Listen alongside your vocal. Set the backing volume and timing after adding it. Corrected WAV export remains vocal-only.';
  }
  return importableAsVocal(fileName)
    ? 'For pitch correction, use an isolated vocal. Import supports mono/stereo WAV, 8–96 kHz, up to 10 minutes / 128 MiB.'
    : 'You can preview this song here. Pitch correction currently accepts WAV files; choose a WAV copy to import.';
}

export function AudioPreviewDialog({ path, purpose, onClose, onChoose, onImport }: AudioPreviewDialogProps) {
  const preview = usePreviewLoad(path, productPreviewServices);
  const { waveform, error, playing, position } = preview;
  const fileName = previewFileName(path);
  const shown = waveform !== null && error === null;
  const usable = shown && (purpose === 'backing' || importableAsVocal(fileName));
  const duration = waveform?.duration ?? 0;
  const spoken = `${formatDuration(position)} of ${formatDuration(duration)}`;

  return (
    <Modal labelledBy="preview-title" className="audio-preview" onClose={onClose}>
      <div className="dialog-head">
        <div>
          <h2 id="preview-title">{purpose === 'backing' ? 'Preview backing track' : 'Preview before import'}</h2>
          <p className="hint">Listen and inspect the waveform, then decide whether to use it.</p>
        </div>
        <Button variant="ghost" icon="cancel" aria-label="Close audio preview" onClick={onClose} />
      </div>
      <div className="preview-file">
        <span className="preview-file-name" title={path}>
          {fileName}
        </span>
        <Chip>Not imported</Chip>
      </div>
      {error !== null ? (
        <Alert tone="danger" title="Preview unavailable">
          {error}
        </Alert>
      ) : waveform !== null ? (
        <div className="preview-waveform" data-playing={String(playing)}>
          <p className="preview-meta">
            <span className="preview-facts">
              {formatDuration(waveform.duration)} · {waveform.channels.length === 1 ? 'Mono' : 'Stereo'}
            </span>
            <span className="preview-meta-note">Waveform scaled to fit · click to seek</span>
          </p>
          <PreviewWaveformImage fileName={fileName} waveform={waveform} position={position} onSeek={preview.seek} />
          <div className="preview-transport">
            <label htmlFor="preview-position">Position</label>
            <RangeInput
              id="preview-position"
              min={0}
              max={duration}
              step={0.1}
              value={position}
              aria-valuetext={spoken}
              onPointerDown={(event) => event.currentTarget.focus()}
              onValue={preview.seek}
            />
            <output htmlFor="preview-position">
              {formatDuration(position)} / {formatDuration(duration)}
            </output>
            <Button variant="primary" icon={playing ? 'pause' : 'play'} onClick={preview.playPause}>
              {playing ? 'Pause preview' : 'Play preview'}
            </Button>
            <Button icon="stop" onClick={preview.stop}>
              Stop preview
            </Button>
          </div>
        </div>
      ) : (
        <ProgressBar value={null} label="Preparing waveform…" />
      )}
      <p className="hint preview-purpose-hint">{purposeHint(purpose, fileName)}</p>
      <div className="dialog-actions">
        <Button data-dialog-focus onClick={onClose}>
          Cancel preview
        </Button>
        <Button variant="ghost" onClick={onChoose}>
          Choose another song…
        </Button>
        <Button variant="primary" icon="import" disabled={!usable} onClick={() => onImport(path)}>
          {purpose === 'backing' ? 'Use as backing track' : 'Import this WAV'}
        </Button>
      </div>
    </Modal>
  );
}
