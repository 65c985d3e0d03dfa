import { useMemo, useState } from 'react';
import { sessionView } from '../src/domain/sessionView';
import type { PianoView } from '../src/roll/viewGeometry';
import { DEFAULT_METER } from '../src/roll/meter';
import { PianoRoll } from '../src/roll/PianoRoll';
import { Button } from '../src/ui';
import type { EngineRequest } from './engineClient';
import { statusLine } from './phoneFlags';
import { PhoneFileRow } from './PhoneFileRow';
import { PhoneTransport } from './PhoneTransport';
import { SettingsSheet } from './SettingsSheet';
import { usePhoneSession } from './usePhoneSession';

const VIEW_SPAN_SECONDS = 8;

function openingView(firstNoteStart: number | undefined): PianoView {
  return {
    time: { start: Math.max(0, (firstNoteStart ?? 1) - 1), span: VIEW_SPAN_SECONDS },
    pitch: null,
    original: true,
    corrected: true,
    ruler: 'time',
    meter: DEFAULT_METER,
    shortBars: [],
    barOffsetBeats: 0,
  };
}

export function PhoneEditor({ request }: { request: EngineRequest }) {
  const phone = usePhoneSession(request);
  const { state, flags, flag, player } = phone;
  const view = sessionView(state);
  const [notePanel, setNotePanel] = useState<HTMLElement | null>(null);
  const busy = flags.busy;
  const analysis = view.analysis.kind === 'ready' ? view.analysis.analysis : null;
  const hasRecording = view.recording.kind === 'ready';
  const duration = view.transport.durationSeconds ?? 0;
  const savedView = useMemo(() => openingView(analysis?.notes[0]?.startSeconds), [analysis]);
  const rendered = state.render.kind === 'done' ? state.render.settings : null;
  const loop = state.review.loop;
  const togglePanel = (panel: 'settings' | 'note') => flag({ type: 'panel', panel: flags.panel === panel ? null : panel });
  const primary = busy ? 'Working…' : view.render.kind === 'stale' ? 'Apply edits' : 'Apply correction';

  return (
    <div className="phone-page">
      <header className="phone-header">
        <div>
          <strong>Pelmora</strong>
          <div className="phone-subtitle">Phone edition · local audio</div>
        </div>
        <Button aria-expanded={flags.panel === 'settings'} onClick={() => togglePanel('settings')}>
          Settings
        </Button>
      </header>
      <PhoneFileRow
        busy={busy}
        canSave={hasRecording && analysis !== null && !busy}
        canExport={view.render.kind === 'current' && !busy}
        onImport={phone.importVocal}
        onOpen={phone.openSession}
        onSave={phone.save}
        onExport={phone.exportWav}
      />
      <p className="phone-status" role="status">
        {statusLine(flags, hasRecording)}
      </p>
      {flags.error ? (
        <p className="phone-error" role="alert">
          {flags.error}
        </p>
      ) : null}
      {!hasRecording ? (
        <section className="phone-welcome">
          <h1>Your vocal. Your notes.</h1>
          <p>Import a solo vocal, drag a note to tune it, and loop any passage to listen closely.</p>
          <p>Works on this device. No computer connection or audio upload. Up to 5 minutes; a mono 32 kHz working copy keeps memory use lower.</p>
        </section>
      ) : (
        <>
          <div className="phone-row">
            <Button aria-expanded={flags.panel === 'note'} onClick={() => togglePanel('note')}>
              Note controls
            </Button>
            <Button variant="primary" disabled={busy || !analysis} onClick={() => void phone.apply()}>
              {primary}
            </Button>
          </div>
          <PianoRoll
            key={analysis?.analysisId ?? 'none'}
            savedView={savedView}
            compact
            notePanel={notePanel}
            view={view.analysis}
            render={view.render}
            editing={{ ...view.editing, enabled: view.editing.enabled && !busy }}
            renderedSettings={rendered}
            musicalKey={state.settings.keyOverride ?? null}
            audioDuration={duration}
            positionSeconds={player.position}
            playing={player.playing}
            currentPosition={player.current}
            previewOnDrag={flags.previewOnDrag}
            loopRange={loop}
            noteTiming={state.settings.noteTiming}
            noteAttacks={state.settings.noteAttacks}
            {...phone.rollCalls}
          />
        </>
      )}
      <section className="phone-sheet" hidden={flags.panel === null} aria-label={flags.panel === 'note' ? 'Selected note' : 'Correction settings'}>
        <header className="phone-sheet-head">
          <h2>{flags.panel === 'note' ? 'Selected note' : 'Correction settings'}</h2>
          <Button onClick={() => flag({ type: 'panel', panel: null })}>Close</Button>
        </header>
        <div ref={setNotePanel} hidden={flags.panel !== 'note'} />
        {flags.panel === 'settings' ? (
          <SettingsSheet
            settings={state.settings}
            busy={busy}
            hasRecording={hasRecording}
            onEdit={phone.settingsCalls.edit}
            onResetPitch={phone.settingsCalls.resetPitch}
            onResetTiming={phone.settingsCalls.resetTiming}
          />
        ) : null}
      </section>
      <PhoneTransport
        enabled={hasRecording && !busy}
        source={state.review.source}
        hasCorrected={phone.hasCorrected}
        hasLoop={loop !== null}
        loopOn={flags.loopOn}
        playing={player.playing}
        position={player.position}
        duration={duration}
        onSource={phone.transport.source}
        onLoop={phone.transport.toggleLoop}
        onSeek={phone.transport.seek}
        onPlayPause={phone.transport.playPause}
      />
    </div>
  );
}
