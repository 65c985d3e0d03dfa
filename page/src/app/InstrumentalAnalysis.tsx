// The instrumental's analyses on the tracks page: its beat grid, copied into the lead's
// phrase-timing grid on request, and the alignment it suggests, heard before it is kept.
import { AutoAlignPanel } from '../backing/AutoAlignPanel';
import { alignmentPreview, type AlignmentPreview } from '../backing/alignmentSuggestion';
import { BeatGridPanel } from '../backing/BeatGridPanel';
import type { MixState } from '../domain/mixState';
import type { VocalSettings } from '../domain/session';
import { DEFAULT_METER, meterOfView } from '../roll/meter';
import type { PianoView } from '../roll/viewGeometry';
import type { PlaybackEngine } from './usePlaybackEngine';

export interface InstrumentalAnalysisProps {
  playback: PlaybackEngine;
  mix: MixState;
  onMix: (mix: MixState) => void;
  settings: VocalSettings;
  /** The lead can be edited. */
  enabled: boolean;
  onEdit: (settings: VocalSettings) => void;
  pianoView: PianoView | null;
  onPianoView: (view: PianoView) => void;
  /** The suggestion being heard: the frame holds it, so that opening a session drops it. */
  preview: AlignmentPreview | null;
  onPreview: (preview: AlignmentPreview | null) => void;
}

const NEW_VIEW: PianoView = { time: null, pitch: null, original: true, corrected: true, ruler: 'time', meter: DEFAULT_METER, shortBars: [], barOffsetBeats: 0 };

export function InstrumentalAnalysis(props: InstrumentalAnalysisProps) {
  const { playback, mix, onMix, settings, enabled, onEdit, pianoView, onPianoView, preview, onPreview: setPreview } = props;
  const hear = (offset: number, position: number) => {
    onMix({ ...mix, offset });
    playback.auditionOffset(offset, position);
  };
  const listen = () => {
    const next = alignmentPreview(playback.alignment.result, mix.offset, playback.currentPosition());
    if (!next) return;
    setPreview(next);
    hear(next.suggestion, next.position);
  };
  const revert = () => {
    if (preview) hear(preview.before, preview.position);
    setPreview(null);
  };

  return (
    <section className="instrumental-analysis" aria-label="Instrumental analysis">
      <AutoAlignPanel
        alignment={playback.alignment}
        offset={mix.offset}
        enabled={playback.backingReady}
        preview={preview}
        onListen={listen}
        onKeep={() => setPreview(null)}
        onRevert={revert}
      />
      <BeatGridPanel
        settings={settings}
        enabled={enabled}
        grid={playback.beatGrid}
        detecting={playback.detectingBeats}
        hasBacking={mix.backing !== undefined}
        offset={mix.offset}
        meter={meterOfView(pianoView)}
        barOffsetBeats={pianoView?.barOffsetBeats ?? 0}
        onDetect={playback.detectBeats}
        onChange={(patch) => onEdit({ ...settings, ...patch })}
        onBarOne={(barOffsetBeats) => onPianoView({ ...(pianoView ?? NEW_VIEW), barOffsetBeats })}
      />
    </section>
  );
}
