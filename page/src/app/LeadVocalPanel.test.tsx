import { describe, expect, it } from 'vitest';
import { render } from '../testing/render';
import type { AudioMetadata } from '../domain/audio';
import type { RecordingView } from '../domain/sessionView';
import { LeadVocalPanel, recordingSummary } from './LeadVocalPanel';
import { PreviewNotice } from './PreviewNotice';

const mono: AudioMetadata = { assetId: 'asset-1', fileName: 'take.wav', format: 'wav', durationSeconds: 42, sampleRateHz: 48_000, channels: 1, bitDepth: 16 };
const song: AudioMetadata = { ...mono, durationSeconds: 205.4, sampleRateHz: 44_100, channels: 2, bitDepth: 24 };
const texts = (host: HTMLElement, selector: string) => [...host.querySelectorAll(selector)].map((el) => el.textContent);

describe('recordingSummary', () => {
  it.each([
    ['a three-minute stereo song', song, '3m 25.4s · 44.1 kHz · Stereo · 24-bit WAV'],
    ['a short mono take', mono, '42.0s · 48 kHz · Mono · 16-bit WAV'],
  ])('%s', (_, audio, text) => expect(recordingSummary(audio)).toBe(text));
});

describe('LeadVocalPanel', () => {
  it.each<[string, RecordingView, string, string[]]>([
    ['nothing loaded offers the import, also by path', { kind: 'empty' }, 'No vocal loaded', ['Open audio…', 'By path…']],
    ['an import without a file name reads "Reading file" twice', { kind: 'importing', fileName: null, progress: null }, 'Reading file', ['Cancel']],
    ['a loaded recording can be replaced', { kind: 'ready', audio: mono }, 'take.wav', ['Replace…', 'By path…']],
    ['a failed import with nothing kept', { kind: 'error', title: 'Unsupported or damaged recording', detail: 'Not a WAV.', retained: null }, 'Nothing loaded', ['Choose another file…', 'By path…']],
  ])('%s', (_, view, file, buttons) => {
    const host = render(<LeadVocalPanel view={view} enabled onImport={() => undefined} onPathImport={() => undefined} onCancel={() => undefined} />);
    expect(host.querySelector('.track-head-file')!.textContent).toBe(file);
    expect(texts(host, '.lead-actions .btn')).toEqual(buttons);
  });

  it('an import in progress names the file in its progress label', () => {
    const host = render(<LeadVocalPanel view={{ kind: 'importing', fileName: null, progress: null }} enabled onImport={() => undefined} />);
    expect(host.querySelector('.progress')!.getAttribute('aria-label')).toBe('Reading file');
    expect(host.querySelector('.hint')!.textContent).toBe('Previous recording stays loaded if this fails.');
  });

  it('a failed import over a kept recording says what is still loaded and why the new one failed', () => {
    const view: RecordingView = { kind: 'error', title: 'Unsupported or damaged recording', detail: 'Not a WAV.', retained: mono };
    const host = render(
      <LeadVocalPanel view={view} enabled={false} onImport={() => undefined} badge={<span className="badge">Current</span>}>
        <p className="controls">Analysed · 7 notes</p>
      </LeadVocalPanel>,
    );
    expect(host.querySelector('.track-head-detail')!.textContent).toBe('Still loaded · 42.0s · 48 kHz · Mono · 16-bit WAV');
    expect(texts(host, '.alert-title')).toEqual(['Unsupported or damaged recording']);
    expect((host.querySelector('.lead-actions .btn') as HTMLButtonElement).disabled).toBe(true);
    // The kept recording keeps its badge and its correction controls.
    expect(texts(host, '.track-head .badge')).toEqual(['Current']);
    expect(texts(host, '.lead-body .controls')).toEqual(['Analysed · 7 notes']);
  });

  it('a failed import with nothing kept shows no badge and no controls', () => {
    const view: RecordingView = { kind: 'error', title: 'Unsupported or damaged recording', detail: 'Not a WAV.', retained: null };
    const host = render(
      <LeadVocalPanel view={view} enabled onImport={() => undefined} badge={<span className="badge">Not applied</span>}>
        <p className="controls">Analyse</p>
      </LeadVocalPanel>,
    );
    expect(host.querySelector('.badge')).toBeNull();
    expect(host.querySelector('.lead-body')).toBeNull();
  });
});

describe('PreviewNotice', () => {
  it.each([
    ['in the desktop app', true, 'Early preview. Listen before keeping a correction · save a session to keep your work.', 1],
    ['in a browser preview', false, 'Early preview. Open the desktop app to work with audio.', 0],
  ])('%s', (_, available, text, tips) => {
    const host = render(<PreviewNotice available={available} />);
    expect(host.querySelector('.notice p')!.textContent).toBe(text);
    expect(host.querySelectorAll('.tip-btn').length).toBe(tips);
  });
});
