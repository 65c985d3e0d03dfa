import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { BackingKeyResult } from '../analysis/backingKey';
import type { AudioMetadata, CorrectedAudio, KeyCandidate, PitchAnalysis } from '../domain/audio';
import { initialSessionState, initialSettings, sessionReducer, type VocalSettings } from '../domain/session';
import type { AnalysisView, RenderView } from '../domain/sessionView';
import { render } from '../testing/render';
import { CorrectionPanel } from './CorrectionPanel';
import { KeyPanel } from './KeyPanel';
import { applyLabel, renderDetails, shownVibrato } from './correctionTexts';
import { type BackingKey, keySummary, rankKeys } from './keyCandidates';
import { shownTexts } from '../testing/sentences';

const candidate = (tonic: KeyCandidate['key']['tonic'], confidence: number, scale: 'major' | 'minor' = 'major'): KeyCandidate => ({
  key: { tonic, scale },
  confidence,
});
const audio = { assetId: 'a', durationSeconds: 10 } as AudioMetadata;
const ready = (keyCandidates: KeyCandidate[]): AnalysisView => ({
  kind: 'ready',
  audio,
  analysis: { analysisId: 'x', assetId: 'a', frames: [], notes: [], keyCandidates, warnings: [] } as PitchAnalysis,
});
const backing = (result: Partial<BackingKeyResult> | null, status: BackingKey['status'] = 'done'): BackingKey => ({
  status,
  detect: () => {},
  result: result && {
    candidates: [candidate('A', 0.7, 'minor'), candidate('C', 0.6)],
    reliable: true,
    agreement: 0.75,
    sections: ['A minor', 'A minor', 'A minor', 'C major'],
    activeSeconds: 30,
    ...result,
  },
});
const conflict = { noteKey: 'C major', chordKey: 'A minor', conflict: true, chordCount: 8 };

describe('the key ranking', () => {
  it.each([
    ['0.62 over 0.50 from the vocal is a toss-up', ready([candidate('C', 0.62), candidate('G', 0.5)]), undefined, 'Detected C major', 'Ambiguous'],
    ['0.70 over 0.50 from the vocal is likely', ready([candidate('C', 0.7), candidate('G', 0.5)]), undefined, 'Detected C major', 'Likely'],
    ['a lone 0.45 from the vocal is not trusted', ready([candidate('D', 0.45)]), undefined, 'Detected D major', 'Ambiguous'],
    ['a lone 0.5 from the vocal is enough', ready([candidate('D', 0.5)]), undefined, 'Detected D major', 'Likely'],
    ['a clear lead with conflicting clues is favoured, even unreliable', ready([]), backing({ reliable: false, clearLead: true, evidence: conflict }), 'A minor favoured', null],
    ['an unreliable instrumental without a clear lead is ambiguous', ready([]), backing({ reliable: false, clearLead: false, evidence: conflict }), 'Detected A minor', 'Ambiguous'],
    ['a reliable instrumental is likely, whatever the vocal says', ready([candidate('C', 0.5)]), backing({ clearLead: true }), 'Detected A minor', 'Likely'],
    ['while the instrumental is listened to', ready([]), backing(null, 'detecting'), 'Detecting the key…', null],
    ['while the vocal is analysed', { kind: 'busy', progress: null } as AnalysisView, undefined, 'Detecting the key…', null],
    ['before analysis', { kind: 'empty', reason: 'not-run' } as AnalysisView, undefined, 'Key detection', null],
  ])('%s', (_name, view, backingKey, text, chip) => {
    const summary = keySummary(view, backingKey, rankKeys(view, backingKey));
    expect([summary.text, summary.kind === 'detected' ? summary.chip : null]).toEqual([text, chip]);
  });
});

describe('KeyPanel', () => {
  const panel = (props: Partial<Parameters<typeof KeyPanel>[0]>) => {
    const onChange = vi.fn();
    const host = render(
      <KeyPanel view={ready([candidate('C', 0.62), candidate('G', 0.5)])} settings={initialSettings} enabled onChange={onChange} onUseKey={() => {}} {...props} />,
    );
    return { host, onChange };
  };
  const choose = (select: HTMLSelectElement, value: string) =>
    act(() => {
      select.value = value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });

  it('starts a tonic chosen with no key in major, and Unset in Scale removes the key', () => {
    const { host, onChange } = panel({});
    const [tonic] = host.querySelectorAll('select');
    choose(tonic, 'D');
    expect(onChange).toHaveBeenLastCalledWith(expect.objectContaining({ keyOverride: { tonic: 'D', scale: 'major' } }));
    const keyed = panel({ settings: { ...initialSettings, keyOverride: { tonic: 'E', scale: 'minor' } } });
    const [, scale] = keyed.host.querySelectorAll('select');
    choose(scale, '');
    expect(keyed.onChange).toHaveBeenLastCalledWith(expect.objectContaining({ keyOverride: null }));
  });

  it('warns of no clear key with the candidates still offered, and unmarks the top row', () => {
    const { host } = panel({});
    expect(host.querySelector('.alert')?.textContent).toBe('No clear keyPick one if you know the song, or leave it unset.');
    expect(host.querySelectorAll('.key-candidates li').length).toBe(2);
    expect(host.querySelector('[data-top]')).toBeNull();
    expect(host.querySelector('.conf')?.getAttribute('aria-label')).toBe('C major scale fit 62%, mid');
  });

  it('shows what the instrumental says and no warning for a favoured key', () => {
    const { host } = panel({ backingKey: backing({ reliable: false, clearLead: true, evidence: conflict }) });
    const texts = [...host.querySelectorAll('.hint')].map((p) => p.textContent);
    expect(texts).toEqual(['3/4 sections favour the leading key.', 'Some conflicting evidence: note patterns favour C major; chords favour A minor.']);
    expect(host.querySelector('.alert')).toBeNull();
    expect(host.querySelector('[data-top] .key-candidate-label')?.textContent).toBe('A minor');
    expect(host.querySelector('.conf')?.getAttribute('aria-label')).toBe('A minor combined fit 70%, mid');
  });
});

describe('the correction texts', () => {
  const audioOf = (change: Partial<CorrectedAudio>) =>
    ({ correctedNotes: 7, peakGainDb: 0, warnings: [], pitchFrames: [], timingMoves: [], ...change }) as unknown as CorrectedAudio;
  it.each([
    ['a render with peak gain 0 is a plain 24-bit WAV', audioOf({}), ['7 note segments corrected', 'Render details', null, '24-bit WAV']],
    [
      'a protected render with sections and warnings says so',
      audioOf({ peakGainDb: -1.234, warnings: ['a', 'b'], processing: { sections: 12, reusedSections: 9, processedSeconds: 4.26 } }),
      ['7 note segments corrected', 'Render details · 2 notes', '3 of 12 sections updated · 4.3 s of audio.', '24-bit WAV · -1.23 dB peak protection'],
    ],
    ['one warning is one note', audioOf({ warnings: ['a'] }), ['7 note segments corrected', 'Render details · 1 note', null, '24-bit WAV']],
  ])('%s', (_name, rendered, expected) => {
    const details = renderDetails(rendered);
    expect([details.segments, details.summary, details.sections, details.format]).toEqual(expected);
  });

  it.each<[string, RenderView, boolean, string]>([
    ['a stale render updates', { kind: 'stale', render: audioOf({}), reason: 'x', issue: undefined }, true, 'Update correction'],
    ['phrase moves apply pitch and rhythm', { kind: 'none' }, true, 'Apply pitch & rhythm'],
    ['otherwise it applies correction', { kind: 'none' }, false, 'Apply correction'],
  ])('%s', (_name, view, quantized, label) => {
    expect(applyLabel(view, { quantization: quantized ? { enabled: true, bpm: 120, phaseSeconds: 0, subdivision: 4, strength: 1 } : null })).toBe(label);
  });

  it.each([
    ['a set control is shown as it is', { vibrato: { reduction: 0.3, limitCents: 80 }, vibratoAmount: 0.1, preserveVibrato: true }, { reduction: 0.3, limitCents: 80 }],
    ['an older amount becomes a reduction', { vibratoAmount: 0.25, preserveVibrato: true }, { reduction: 0.75, limitCents: null }],
    ['nothing set keeps vibrato when it is preserved', { preserveVibrato: true }, { reduction: 0, limitCents: null }],
    ['nothing set removes it otherwise', { preserveVibrato: false }, { reduction: 1, limitCents: null }],
  ])('%s', (_name, settings, shown) => {
    expect(shownVibrato(settings)).toEqual(shown);
  });
});

describe('CorrectionPanel', () => {
  function mount(settings: VocalSettings) {
    let state = { ...initialSessionState, settings };
    const onChange = vi.fn((next: VocalSettings, group?: string) => {
      state = sessionReducer(state, { type: 'edit', settings: next, group });
    });
    const host = render(<CorrectionPanel settings={settings} enabled render={{ kind: 'none' }} onChange={onChange} onApply={() => {}} />);
    return { host, onChange, steps: () => state.history.past.length, latest: () => state.settings };
  }
  const slide = (input: HTMLInputElement, value: number) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, String(value));
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
  const button = (host: HTMLElement, text: string) => [...host.querySelectorAll('button')].find((b) => b.textContent === text)!;

  it('stores an amount drag from 40 % to 80 % as one undo step and a later speed change as a second', () => {
    const { host, steps, latest } = mount({ ...initialSettings, correctionAmount: 0.4 });
    const [amount, speed] = host.querySelectorAll<HTMLInputElement>('input[type="range"]');
    for (const value of [50, 60, 70, 80]) slide(amount, value);
    expect([steps(), latest().correctionAmount]).toEqual([1, 0.8]);
    slide(speed, 200);
    expect([steps(), latest().correctionSpeedMs]).toEqual([2, 200]);
  });

  it('resets pitch and timing work in one step with phrase moves off', () => {
    const edited: VocalSettings = {
      ...initialSettings,
      noteTiming: [{ noteId: 'n', offsetSeconds: 0.1 }],
      noteLengths: [{ noteId: 'n', durationSeconds: 0.5 }],
      noteOverrides: [{ noteId: 'n', mode: 'target', midi: 61 }],
      vibrato: { reduction: 0.5, limitCents: 60 },
      quantization: { enabled: true, bpm: 100, phaseSeconds: 0, subdivision: 4, strength: 1 },
    };
    const { host, steps, latest } = mount(edited);
    act(() => button(host, 'Reset both').click());
    expect(steps()).toBe(1);
    expect(latest()).toMatchObject({ noteTiming: [], noteLengths: [], noteOverrides: [], vibrato: { reduction: 0, limitCents: null }, quantization: { enabled: false, bpm: 100 } });
  });

  it('offers Retry only after a failed automatic render', () => {
    const failed = render(
      <CorrectionPanel automatic settings={initialSettings} enabled render={{ kind: 'error', title: 'Render failed', detail: 'No room.' }} onChange={() => {}} onApply={() => {}} />,
    );
    expect(button(failed, 'Retry now')).toBeDefined();
    expect(shownTexts(failed)).toContain('Edits apply automatically.');
    expect(button(failed, 'Apply correction')).toBeUndefined();
  });
});
