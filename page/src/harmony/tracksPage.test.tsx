import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { initialSettings } from '../domain/session';
import { NoteControls } from '../roll/panels/NoteControls';
import '../testing/layoutStubs';
import { render, rerender } from '../testing/render';
import { HarmonyControls, type HarmonyControlsProps } from './HarmonyControls';
import { TrackSettingsDialogContext } from '../tracks/TrackControls';
import { HarmonyTrackHead } from './HarmonyTrackHead';
import { importedHarmonyVoice, newHarmonyVoice, type HarmonyVoice } from './harmonyVoice';
import { noteMenuHarmony } from './noteMenuHarmony';
import type { TrackRow } from './trackRow';
import { TracksPage, type TracksPageProps } from './TracksPage';
import { shownTexts } from '../testing/sentences';

const labelled = <T extends HTMLElement = HTMLElement>(label: string) => document.querySelector<T>(`[aria-label="${label}"]`);
const byText = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent === text)!;
const selectOf = (label: string) => {
  const element = [...document.querySelectorAll('label')].find((el) => el.textContent === label);
  return element ? (document.getElementById(element.htmlFor) as HTMLSelectElement) : null;
};
const choose = (select: HTMLSelectElement, value: string) =>
  act(() => {
    select.value = value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });

const row = (id: string, kind: TrackRow['kind'], patch: Partial<TrackRow> = {}): TrackRow => ({
  id, kind, label: id, peaks: [{ min: -1, max: 1 }], available: true, audible: true, start: 0, width: 1,
  mix: { enabled: true, muted: false, solo: false, level: 0, max: 6, min: -30, format: String }, header: <p>{`${id} controls`}</p>, ...patch,
});

const onPan = vi.fn();

function page(props: Partial<TracksPageProps> = {}) {
  const rows = [row('instrumental', 'instrumental'), row('h1', 'harmony', { pan: { value: -0.35, onChange: onPan } }), row('vocal', 'vocal'), row('s1', 'vocal'), row('s2', 'vocal'), row('h2', 'harmony')];
  return render(<TracksPage rows={rows} duration={95} markers={[]} position={0} playing={false} loop={null} summary="3 vocals · Instrumental · 2 harmonies" {...props} />);
}

describe('TracksPage', () => {
  it('lists vocals, the instrumental and the voices, numbered, and opens a row in the settings dialog', () => {
    page();
    const rows = [...document.querySelectorAll<HTMLElement>('.tracks-row')];
    expect(rows.map((el) => el.dataset.trackId)).toEqual(['vocal', 's1', 's2', 'instrumental', 'h1', 'h2']);
    expect(rows.map((el) => el.querySelector('.tracks-number')!.textContent)).toEqual(['01', '02', '03', '04', '05', '06']);
    expect(labelled('Select vocal')!.getAttribute('aria-pressed')).toBe('true');
    act(() => labelled('h1 settings')!.click());
    expect(document.querySelector('dialog h2')!.textContent).toBe('h1 settings');
    expect(shownTexts(document.querySelector('dialog')!)).toContain('h1 controls');
    expect(shownTexts(labelled('Selected track')!)).toContain('h1');
  });

  it.each([
    [95, ['00:00', '00:10', '00:20', '00:30', '00:40', '00:50', '01:00', '01:10', '01:20', '01:30']],
    [101, ['00:00', '00:15', '00:30', '00:45', '01:00', '01:15', '01:30']],
  ])('a song of %i s has its ruler ticks at %j', (duration, ticks) => {
    page({ duration });
    expect([...document.querySelectorAll('.tracks-tick')].map((el) => el.textContent)).toEqual(ticks);
  });

  it('shows a pan of -0.35 as 35 L in the channel strip, centres it on double-click, and opens the chain of the row', () => {
    const onEffects = vi.fn();
    page({ onEffects });
    act(() => labelled('Select h1')!.click());
    const pan = labelled<HTMLInputElement>('Selected h1 pan')!;
    expect(pan.getAttribute('aria-valuetext')).toBe('35 L');
    act(() => pan.dispatchEvent(new MouseEvent('dblclick', { bubbles: true })));
    expect(onPan).toHaveBeenLastCalledWith(0);
    act(() => byText('Effects').click());
    expect(onEffects).toHaveBeenCalledWith('harmony:h1');
  });

  it('fills the song position’s track up to the playhead and seeks where it is moved', () => {
    const onSeek = vi.fn();
    page({ duration: 80, position: 20, onSeek });
    const range = labelled<HTMLInputElement>('Song position')!;
    expect(range.style.getPropertyValue('--pct')).toBe('25%');
    expect(range.getAttribute('aria-valuetext')).toBe('00:20');
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(range, '40');
      range.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(onSeek).toHaveBeenCalledWith(40);
  });

  it('closes a row’s settings dialog when the row goes', () => {
    const rows = [row('vocal', 'vocal'), row('s1', 'vocal')];
    const props = { duration: 10, markers: [], position: 0, playing: false, loop: null, summary: '' };
    render(<TracksPage rows={rows} {...props} />);
    act(() => labelled('s1 settings')!.click());
    expect(document.querySelector('dialog h2')!.textContent).toBe('s1 settings');
    rerender(<TracksPage rows={rows.slice(0, 1)} {...props} />);
    expect(document.querySelector('dialog')).toBeNull();
    act(() => labelled('vocal settings')!.click());
    expect(document.querySelector('dialog h2')!.textContent).toBe('vocal settings');
  });

  it('locks the channel strip’s pan while the row’s mix takes no input', () => {
    const locked = row('s1', 'vocal', { pan: { value: 0.5, onChange: onPan } });
    render(<TracksPage rows={[row('vocal', 'vocal'), { ...locked, mix: { ...locked.mix!, enabled: false } }]} duration={10} markers={[]} position={0} playing={false} loop={null} summary="" />);
    act(() => labelled('Select s1')!.click());
    expect(labelled<HTMLInputElement>('Selected s1 pan')!.disabled).toBe(true);
    onPan.mockClear();
    act(() => labelled('Selected s1 pan')!.parentElement!.dispatchEvent(new MouseEvent('dblclick', { bubbles: true })));
    expect(onPan).not.toHaveBeenCalled();
  });

  it('shows the full controls in the row of a track without audio, and marks an inaudible row', () => {
    render(<TracksPage rows={[row('vocal', 'vocal', { available: false }), row('h1', 'harmony', { audible: false })]} duration={10} markers={[]} position={0} playing={false} loop={null} summary="" />);
    expect(shownTexts(document.querySelector('.tracks-row[data-track-id="vocal"]')!)).toContain('vocal controls');
    expect(document.querySelector('.tracks-row[data-track-id="vocal"] .sr-only')!.textContent).toBe('No vocal audio');
    expect(document.querySelector<HTMLElement>('.tracks-row[data-track-id="h1"] .tracks-clip')!.style.opacity).toBe('0.3');
  });
});

describe('HarmonyTrackHead', () => {
  const markers = [{ id: 'm1', label: 'Verse', seconds: 12 }, { id: 'm2', label: '', seconds: 30 }];
  const head = (track: HarmonyVoice, onChange = vi.fn()) => {
    render(<HarmonyTrackHead track={track} voice={{ status: 'ready', peaks: [] }} markers={markers} chordCount={0} rvcSetup={{ model: null }} onChange={onChange} />);
    return onChange;
  };

  it.each<[string, string, Record<string, unknown>]>([
    ['a voice still named after its interval is renamed', 'Third above', { steps: 4, name: 'Fifth above' }],
    ['a renamed voice keeps its name', 'High part', { steps: 4 }],
  ])('%s', (_, name, patch) => {
    const onChange = head({ ...newHarmonyVoice([], 2, 'h1'), name });
    choose(selectOf('Interval')!, '4');
    expect(onChange).toHaveBeenCalledWith('h1', patch);
  });

  it('shows 35 L, offers the song sections to sing in, and toggles one off', () => {
    const onChange = head(newHarmonyVoice([], 2, 'h1'));
    expect(selectOf('Pan')!.getAttribute('aria-valuetext')).toBe('35 L');
    const group = labelled('Sections Third above sings in')!;
    const sections = [...group.querySelectorAll('button')];
    expect(sections.map((b) => `${b.textContent}|${b.title}`)).toEqual(['Before Verse|Sings from 00:00', 'Verse|Sings from 00:12', 'Marker 2|Sings from 00:30']);
    act(() => sections[1].click());
    expect(onChange).toHaveBeenCalledWith('h1', { offSections: ['m1'] });
  });

  it.each([
    ['in the settings dialog, open', true],
    ['in the row, folded', false],
  ])('the voice, interval and sections part starts %s', (_, inDialog) => {
    render(
      <TrackSettingsDialogContext.Provider value={inDialog}>
        <HarmonyTrackHead track={newHarmonyVoice([], 2, 'h1')} voice={{ status: 'ready', peaks: [] }} markers={markers} chordCount={0} rvcSetup={{ model: null }} onChange={vi.fn()} />
      </TrackSettingsDialogContext.Provider>,
    );
    const summary = [...document.querySelectorAll('.disclosure-summary')].find((b) => b.textContent === 'Voice, interval and sections')!;
    expect(summary.getAttribute('aria-expanded')).toBe(String(inDialog));
  });

  it('an imported voice names its file and the length difference, offers only sections, and can be removed', () => {
    const voice = { ...importedHarmonyVoice([], 'h2', { fileId: 'f1', fileName: 'take.wav' }), name: '' };
    const onChange = vi.fn();
    render(<HarmonyTrackHead track={voice} voice={{ status: 'error', error: 'Broken.', peaks: [], lengthDifference: 2 }} markers={[]} chordCount={0} rvcSetup={{ model: null }} onChange={onChange} />);
    const text = document.body.textContent!;
    expect(text).toContain('Not loaded');
    expect(text).toContain('The file is 2.00 s longer than the recording; the extra end is left out.');
    expect(text).toContain('Add song markers above the piano roll to choose sections.');
    expect(document.querySelector('[role="alert"]')!.textContent).toBe('Broken.');
    expect(byText('Sections')).toBeDefined();
    expect(selectOf('Interval')).toBeNull();
    act(() => labelled('Remove harmony')!.click());
    expect(onChange).toHaveBeenCalledWith('h2', null);
  });
});

describe('HarmonyControls', () => {
  const controls = (patch: Partial<HarmonyControlsProps>) =>
    render(
      <HarmonyControls count={0} songKey={null} available ready onAdd={vi.fn()} chordCount={0} chordStatus="idle" hasBacking onDetectChords={vi.fn()} onImport={vi.fn()} onImportPath={vi.fn()} importError={null} {...patch} />,
    );

  it.each([
    [7, false],
    [8, true],
  ])('with %i voices, adding and importing are disabled: %s', (count, disabled) => {
    controls({ count });
    expect([byText('Add harmony'), byText('Import audio…'), labelled('Import harmony audio by path')!].map((b) => (b as HTMLButtonElement).disabled)).toEqual([disabled, disabled, disabled]);
  });

  it('adds the chosen interval', () => {
    const onAdd = vi.fn();
    controls({ onAdd });
    choose(selectOf('New voice')!, '-4');
    act(() => byText('Add harmony').click());
    expect(onAdd).toHaveBeenCalledWith(-4);
  });
});

describe('note menu harmony entries', () => {
  const generated = newHarmonyVoice([], 2, 'h1');
  const imported = importedHarmonyVoice([], 'h2', { fileId: 'f1', fileName: 'a.wav' });
  const shown = (voices: HarmonyVoice[], chords: number) => {
    const menu = noteMenuHarmony(voices, chords);
    render(
      <NoteControls
        ids={['n1']}
        primary={{ id: 'n1', startSeconds: 1, endSeconds: 1.4, measuredMidi: 62, suggestedMidi: 62, confidence: 0.9 }}
        settings={initialSettings}
        editing
        onSelectionEdit={vi.fn()}
        onClearHighlight={vi.fn()}
        onHarmonyHoldNotes={vi.fn()}
        holdAvailable={menu.holdAvailable}
        onHarmonyChordNotes={vi.fn()}
        hasChords={menu.chordAvailable}
      />,
    );
    const switchOf = (label: string) =>
      [...document.querySelectorAll<HTMLButtonElement>('[role="switch"]')].find((el) => document.getElementById(el.getAttribute('aria-labelledby')!)?.textContent === label);
    const chord = switchOf('Harmony on the chord');
    return { hold: switchOf('Keep the note before') !== undefined, chord: chord ? (chord.disabled ? 'disabled' : 'enabled') : 'hidden' };
  };

  it.each<[string, HarmonyVoice[], number, { hold: boolean; chord: string }]>([
    ['no voices: neither', [], 3, { hold: false, chord: 'hidden' }],
    ['voices without chords: chord shown disabled', [generated], 0, { hold: true, chord: 'disabled' }],
    ['only imported voices: no hold', [imported], 2, { hold: false, chord: 'enabled' }],
  ])('%s', (_, voices, chords, expected) => expect(shown(voices, chords)).toEqual(expected));
});
