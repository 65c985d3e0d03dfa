import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { render } from '../testing/render';
import { CATEGORY_GLYPHS, CategoryGlyph } from './categoryGlyphs';
import { TrackControls, TrackSettingsDialogContext } from './TrackControls';
import { TrackHead } from './TrackHead';
import { TrackMixControls } from './TrackMixControls';

const labelled = (label: string) => document.querySelector<HTMLElement>(`[aria-label="${label}"]`);

// The file menu's items are checked in the browser, where its floating layer can be placed.
describe('TrackHead', () => {
  it('without file handlers there is no file menu; the file line carries the full name', () => {
    const host = render(<TrackHead kind="instrumental" title="Instrumental" file="a very long backing name.flac" enabled />);
    expect(labelled('Instrumental file options')).toBeNull();
    expect(host.querySelector('.track-head-file')!.getAttribute('title')).toBe('a very long backing name.flac');
    expect(host.querySelector('.track-head')!.getAttribute('data-kind')).toBe('instrumental');
  });

  it('the information tip appears only with a detail or help', () => {
    render(<TrackHead kind="vocal" title="Lead vocal" file="x.wav" enabled onRemove={vi.fn()} />);
    expect(labelled('Lead vocal file options')).not.toBeNull();
    expect(labelled('About lead vocal')).toBeNull();
    render(<TrackHead kind="vocal" title="Lead vocal" file="x.wav" detail="44.1 kHz" enabled />);
    expect(labelled('About lead vocal')).not.toBeNull();
  });
});

describe('TrackMixControls', () => {
  const base = { name: 'Harmony 1', enabled: true, muted: true, solo: false, level: -6, min: -30, max: 6, step: 0.5, format: (v: number) => `${v} dB` };

  it('the range carries its value text and its filled share', () => {
    render(<TrackMixControls {...base} onLevel={vi.fn()} onMute={vi.fn()} onSolo={vi.fn()} />);
    const range = labelled('Harmony 1 level') as HTMLInputElement;
    expect(range.getAttribute('aria-valuetext')).toBe('-6 dB');
    expect(range.style.getPropertyValue('--pct')).toBe(`${(24 / 36) * 100}%`);
    expect(labelled('Mute Harmony 1')!.getAttribute('aria-pressed')).toBe('true');
    expect(labelled('Solo Harmony 1')!.getAttribute('title')).toBe('Solo Harmony 1 during playback');
  });

  it.each([
    { name: 'without handlers', props: {}, disabled: [true, true, true] },
    { name: 'with handlers but not enabled', props: { enabled: false, onLevel: vi.fn(), onMute: vi.fn(), onSolo: vi.fn() }, disabled: [true, true, true] },
    { name: 'with only onSolo', props: { onSolo: vi.fn() }, disabled: [true, false, true] },
  ])('$name', ({ props, disabled }) => {
    render(<TrackMixControls {...base} {...props} />);
    const controls = ['Mute Harmony 1', 'Solo Harmony 1', 'Harmony 1 level'].map((label) => (labelled(label) as HTMLInputElement).disabled);
    expect(controls).toEqual(disabled);
  });
});

describe('TrackControls', () => {
  it('in a panel the settings open and close; the hidden body is inert', () => {
    const host = render(
      <TrackControls name="Instrumental" mix={<span>mix</span>}>
        <p>body</p>
      </TrackControls>,
    );
    const toggle = labelled('Instrumental settings')!;
    const body = host.querySelector('.reveal')!;
    expect(toggle.getAttribute('title')).toBe('Show instrumental settings');
    expect(body.hasAttribute('inert')).toBe(true);
    act(() => toggle.click());
    expect(toggle.getAttribute('title')).toBe('Hide instrumental settings');
    expect(body.hasAttribute('inert')).toBe(false);
    expect(body.querySelector('h4')!.textContent).toBe('Instrumental settings');
  });

  it('inside a track settings dialog there is no button and the body is open', () => {
    const host = render(
      <TrackSettingsDialogContext.Provider value>
        <TrackControls name="Instrumental" mix={<span>mix</span>}>
          <p>body</p>
        </TrackControls>
      </TrackSettingsDialogContext.Provider>,
    );
    expect(labelled('Instrumental settings')).toBeNull();
    const body = host.querySelector('.track-controls-body')!;
    expect([body.closest('[inert]'), body.textContent]).toEqual([null, 'Instrumental settingsbody']);
  });
});

it('there are 17 category glyphs, each drawn in the current colour', () => {
  expect(Object.keys(CATEGORY_GLYPHS)).toEqual([
    'tone', 'dynamics', 'space', 'repair', 'voice', 'suite', 'utility', 'split', 'merge', 'power', 'plus', 'window', 'source', 'output', 'more', 'search', 'star',
  ]);
  const svg = render(<CategoryGlyph name="voice" />).querySelector('svg')!;
  expect([svg.getAttribute('width'), svg.getAttribute('stroke'), svg.getAttribute('stroke-width'), svg.getAttribute('stroke-linecap')]).toEqual(['16', 'currentColor', '1.5', 'round']);
});
