import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { AlignmentResult, RhythmEstimate } from '../analysis/alignment';
import { initialSettings } from '../domain/session';
import { render } from '../testing/render';
import { type AlignmentAnalysis, AutoAlignPanel, type AutoAlignPanelProps } from './AutoAlignPanel';
import { PhraseTimingPanel } from './PhraseTimingPanel';
import { DEFAULT_QUANTIZATION } from './detectedGrid';

const song = (offset: number): AlignmentResult => ({
  offset,
  reliable: true,
  score: 0.6,
  margin: 0.2,
  agreement: 0.75,
  sections: [{}, {}, {}, {}] as AlignmentResult['sections'],
  uncertainty: 0.01,
  reason: 'matched',
});
const rhythmOnly = (phase: number): AlignmentResult => ({
  ...song(Number.NaN),
  reliable: false,
  reason: 'ambiguous',
  rhythm: { reliable: true, phase, period: 0.25, bpm: 120, agreement: 0.5, phraseCount: 7, uncertainty: 0.04, sections: [{}, {}, {}, {}] } as RhythmEstimate,
});
const noMatch = (reason: AlignmentResult['reason']): AlignmentResult => ({ ...song(0), reliable: false, reason });

function panel(status: AlignmentAnalysis['status'], result: AlignmentResult | null, overrides: Partial<AutoAlignPanelProps> = {}) {
  const alignment = { status, result, detect: vi.fn(), cancel: vi.fn() };
  const onListen = vi.fn();
  const host = render(
    <AutoAlignPanel alignment={alignment} offset={1} enabled preview={null} onListen={onListen} onKeep={() => {}} onRevert={() => {}} {...overrides} />,
  );
  const status_ = host.querySelector('.inspector-note')!;
  const buttons = [...host.querySelectorAll<HTMLButtonElement>('.inspector-actions button')].map((b) => b.textContent);
  // The status reads after the label and its tip.
  const text = status_.textContent!.replace(/^Auto-align\s*/, '');
  return { host, text, buttons, alignment, onListen };
}

describe('AutoAlignPanel', () => {
  it.each([
    ['a song match', 'done', song(-1.5), 'instrumental 1500 ms earlier · 3/4 sections agree', ['Detect', 'Listen']],
    ['a rhythm suggestion 1.05', 'done', rhythmOnly(0.05), 'instrumental 1050 ms later · 2/4 sections agree', ['Detect', 'Listen']],
    ['a rhythm suggestion within half its uncertainty', 'done', rhythmOnly(0.01), 'instrumental 1010 ms later · 2/4 sections agree · matches yours', ['Detect', 'Listen']],
    ['a rhythm shift too large for a suggestion', 'done', rhythmOnly(0.12), 'No reliable match · Keep your timing or set it by ear.', ['Detect']],
    ['the suggestion already set', 'done', song(1.004), 'instrumental 1004 ms later · 3/4 sections agree · set', ['Detect']],
    ['too little shared music', 'done', noMatch('short'), 'No reliable match · Needs at least 12 s of shared music.', ['Detect']],
    ['silence', 'done', noMatch('silent'), 'No reliable match · Not enough audible material to compare.', ['Detect']],
    ['a match at the limit', 'done', noMatch('boundary'), 'No reliable match · Best match is at the search limit; set timing by ear.', ['Detect']],
    ['comparing', 'detecting', null, 'Comparing…', ['Cancel']],
    ['an error', 'error', null, 'Could not finish · timing unchanged', ['Detect']],
    ['a cancelled run', 'cancelled', null, 'Cancelled · timing unchanged', ['Detect']],
    ['waiting', 'idle', null, 'Waits for both recordings', ['Detect']],
  ] as const)('%s', (_name, status, result, text, buttons) => {
    const view = panel(status, result);
    expect(view.text).toBe(text);
    expect(view.buttons).toEqual(buttons);
  });

  it('previews with keep and revert in place of detect and listen', () => {
    const view = panel('done', song(-1.5), { preview: { before: 1, suggestion: -1.5, position: 10 } });
    expect(view.text).toBe('Previewing instrumental 1500 ms earlier · was instrumental 1000 ms later');
    expect(view.buttons).toEqual(['Keep', 'Revert']);
  });

  it('lets Cancel through while the panel is disabled, and nothing else', () => {
    const comparing = panel('detecting', null, { enabled: false });
    const cancel = comparing.host.querySelector<HTMLButtonElement>('.inspector-actions button')!;
    expect(cancel.disabled).toBe(false);
    act(() => cancel.click());
    expect(comparing.alignment.cancel).toHaveBeenCalled();
  });
});

describe('PhraseTimingPanel', () => {
  it('turns alignment on from the defaults and lists the render’s moves', () => {
    const onChange = vi.fn();
    const moves = [
      { sourceStartSeconds: 1, sourceEndSeconds: 2, sourceSeconds: 1.234, targetSeconds: 1.2 },
      { sourceStartSeconds: 3, sourceEndSeconds: 4, sourceSeconds: 3.5, targetSeconds: 3.561 },
    ];
    const host = render(<PhraseTimingPanel settings={initialSettings} enabled onChange={onChange} timingMoves={moves} />);
    act(() => host.querySelector<HTMLInputElement>('#rhythm-enabled')!.click());
    expect(onChange).toHaveBeenCalledWith({ quantization: { ...DEFAULT_QUANTIZATION, enabled: true } });
    expect(host.querySelector('.inspector-details .disclosure-summary')!.textContent).toBe('2 phrase starts moved');
    act(() => host.querySelector<HTMLButtonElement>('.inspector-details .disclosure-summary')!.click());
    expect([...host.querySelectorAll('tbody tr')].map((row) => [...row.children].map((cell) => cell.textContent))).toEqual([
      ['1.23s', '1.20s', '-34 ms'],
      ['3.50s', '3.56s', '61 ms'],
    ]);
  });
});
