import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { render, rerender } from '../testing/render';
import { TrackOverview, type TrackOverviewProps } from './TrackOverview';
import { TrackOverviewDisclosure } from './TrackOverviewDisclosure';
import { shownTexts } from '../testing/sentences';

const peaks = [{ min: -0.5, max: 0.5 }, { min: -0.2, max: 0.3 }];
const base: TrackOverviewProps = {
  duration: 120, start: 0, span: 10, position: 0, playing: false, loop: null, onSeek: vi.fn(), onPan: vi.fn(), enabled: true,
  hasBacking: true, backingName: 'band.flac', backingPeaks: peaks, backingDuration: 60, backingOffset: 30, backingLevel: 0.8,
  onBackingLevel: vi.fn(), vocalName: 'take.wav', vocalPeaks: peaks, vocalLevel: 1.37, onVocalLevel: vi.fn(),
  monitoring: { vocalMuted: false, vocalSolo: false, backingMuted: false, backingSolo: false }, onMonitoring: vi.fn(),
  harmonies: [{ id: 'h1', name: '', mute: false, solo: false, levelDb: -6, peaks: [] }], onHarmony: vi.fn(),
};

const labelled = <T extends HTMLElement = HTMLElement>(label: string) => document.querySelector<T>(`[aria-label="${label}"]`);
const header = (track: string) => document.querySelector(`.track-overview-header[data-track="${track}"]`)!;

describe('TrackOverview', () => {
  it('places an instrumental 30 s into a 120 s song for 60 s from 25 % to 75 %', () => {
    render(<TrackOverview {...base} />);
    const clip = document.querySelector<HTMLElement>('.track-overview-lane[data-track="instrumental"] .track-overview-clip')!;
    expect([clip.style.left, clip.style.width]).toEqual(['25%', '50%']);
    expect(clip.querySelector('svg')!.getAttribute('aria-label')).toBe('Instrumental waveform: band.flac');
  });

  it('with the vocal soloed the unmuted instrumental is marked not audible', () => {
    render(<TrackOverview {...base} monitoring={{ ...base.monitoring, vocalSolo: true }} />);
    expect(['instrumental', 'vocal', 'harmony'].map((track) => header(track).getAttribute('data-audible'))).toEqual(['false', 'true', 'false']);
    expect(labelled('Solo vocal')!.getAttribute('aria-pressed')).toBe('true');
  });

  it('shows the vocal at 137 % of 200 and keeps the instrumental within 100 %', () => {
    render(<TrackOverview {...base} />);
    const vocal = labelled<HTMLInputElement>('Vocal volume')!;
    const backing = labelled<HTMLInputElement>('Instrumental volume')!;
    expect([vocal.value, vocal.max, vocal.getAttribute('aria-valuetext')]).toEqual(['137', '200', '137%']);
    expect(backing.max).toBe('100');
  });

  it('a voice without a name is "Harmony" in its header and lane; its controls call onHarmony', () => {
    const onHarmony = vi.fn();
    render(<TrackOverview {...base} onHarmony={onHarmony} />);
    expect(shownTexts(header('harmony'))).toContain('Harmony');
    expect(document.querySelector('.track-overview-lane[data-track="harmony"]')!.textContent).toBe('No harmony loaded');
    const level = labelled<HTMLInputElement>('Harmony level')!;
    expect([level.min, level.max, level.step, level.getAttribute('aria-valuetext')]).toEqual(['-30', '6', '0.5', '-6 dB']);
    act(() => labelled('Mute Harmony')!.click());
    expect(onHarmony).toHaveBeenCalledWith('h1', { mute: true });
  });

  it('before the duration is known the vocal controls are disabled and the shared time line is absent', () => {
    render(<TrackOverview {...base} duration={0} />);
    expect(['Mute vocal', 'Solo vocal', 'Vocal volume'].map((label) => labelled<HTMLButtonElement>(label)!.disabled)).toEqual([true, true, true]);
    expect(labelled('Shared song timeline')).toBeNull();
    render(<TrackOverview {...base} />);
    expect(labelled('Song waveform seek')).not.toBeNull();
  });

  it('the solo of the instrumental toggles through onMonitoring; the folder says replace once loaded', () => {
    const onMonitoring = vi.fn();
    render(<TrackOverview {...base} onMonitoring={onMonitoring} onChooseBacking={vi.fn()} onChooseVocal={vi.fn()} />);
    act(() => labelled('Solo instrumental')!.click());
    expect(onMonitoring).toHaveBeenCalledWith({ backingSolo: true });
    expect(labelled('Replace instrumental audio')).not.toBeNull();
  });
});

describe('TrackOverviewDisclosure', () => {
  it.each([true, false])('keeps both parts mounted and only the shown one live (expanded %s)', (expanded) => {
    const host = render(<TrackOverviewDisclosure {...base} expanded={expanded} />);
    const collapsed = host.querySelector('.track-overview-collapsed')!;
    const open = host.querySelector('.track-overview-expanded')!;
    expect([collapsed.hasAttribute('inert'), open.hasAttribute('inert')]).toEqual([expanded, !expanded]);
    expect(labelled<HTMLInputElement>('Vocal volume')!.disabled).toBe(!expanded);
    expect(host.querySelector('.track-overview-disclosure')!.getAttribute('data-expanded')).toBe(String(expanded));
  });

  it('shows the window as it is now once opened, whatever it did while folded', () => {
    const host = render(<TrackOverviewDisclosure {...base} expanded={false} />);
    rerender(<TrackOverviewDisclosure {...base} start={40} expanded={false} />);
    rerender(<TrackOverviewDisclosure {...base} start={60} expanded />);
    const windows = [...host.querySelectorAll('[aria-label="Piano-roll view"]')].map((grab) => grab.getAttribute('aria-valuenow'));
    expect(windows).toEqual(['60', '60']);
  });
});
