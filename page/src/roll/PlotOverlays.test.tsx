import { describe, expect, it } from 'vitest';
import { sungNote as note, sungOnly as shown } from '../testing/notes';
import { render } from '../testing/render';
import { PlotLegend } from './PlotLegend';
import { PlotOverlays } from './PlotOverlays';
import { PlotStatus } from './PlotStatus';

// 1,000 px for 10 s: 30 px is 0.3 s.
function overlays(editable: boolean) {
  return render(
    <PlotOverlays
      time={{ start: 0, span: 10 }}
      pitch={{ low: 55, high: 70 }}
      notes={[shown(note('wide', 1, 1.3, 60)), shown(note('narrow', 3, 3.15, 62)), shown(note('other', 5, 6, 64))]}
      selected={new Set(['wide', 'narrow'])}
      editable={editable}
      loop={{ startSeconds: 8, endSeconds: 12 }}
      musicalKey={null}
      attacks={[{ noteId: 'wide', amount: 0, shiftCents: 0, durationMs: 150 }]}
      gains={[{ noteId: 'other', gainDb: 2 }]}
      plotWidth={1000}
    />,
  );
}

describe('PlotOverlays', () => {
  it('outlines the selected notes, with grips only when editable and wide enough, and the opening shade', () => {
    const host = overlays(true);
    const outlines = host.querySelectorAll<HTMLElement>('.note-outline');
    expect([...outlines].map((outline) => outline.dataset.noteId)).toEqual(['wide', 'narrow']);
    expect(outlines[0].querySelectorAll('.note-handle')).toHaveLength(2);
    expect(outlines[1].querySelectorAll('.note-handle')).toHaveLength(0);
    expect(parseFloat(outlines[0].querySelector<HTMLElement>('.note-opening')!.style.width)).toBeCloseTo(50, 9);
    expect(overlays(false).querySelectorAll('.note-handle')).toHaveLength(0);
  });

  it('leaves off the loop side outside the window, and labels notes as text', () => {
    const host = overlays(true);
    const loop = host.querySelector<HTMLElement>('.loop-outline')!;
    expect(loop.dataset.startVisible).toBe('true');
    expect(loop.dataset.endVisible).toBeUndefined();
    // 0.3 s of 10 s is under the 3.6 % a label needs.
    expect([...host.querySelectorAll('.note-label')].map((label) => label.textContent)).toEqual(['E4 · +2 dB']);
  });
});

describe('texts around the plot', () => {
  it('covers the plot while analysing and names the key colours', () => {
    const status = render(<PlotStatus view={{ kind: 'busy', progress: null }} />);
    expect(status.querySelector('strong')!.textContent).toBe('Listening to the vocal…');
    expect(status.querySelector('[role="progressbar"]')!.getAttribute('aria-label')).toBe('Analysing');
  });

  it('shows the scale chips with the octave last', () => {
    const legend = render(<PlotLegend musicalKey={{ tonic: 'A', scale: 'minor' }} />);
    const chips = legend.querySelectorAll('[aria-label="A minor scale colours"] li');
    expect(chips).toHaveLength(8);
    expect(chips[7].textContent).toBe('DoA ↑');
  });
});
