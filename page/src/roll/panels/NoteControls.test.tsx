import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { SungNote } from '../../domain/audio';
import { initialSettings, type VocalSettings } from '../../domain/session';
import { render } from '../../testing/render';
import { NoteControls, type NoteControlsProps } from './NoteControls';
import { notePopupTitle } from './NotePopup';
import { shownTexts } from '../../testing/sentences';

const note: SungNote = { id: 'n1', startSeconds: 1, endSeconds: 1.4, measuredMidi: 62.2, suggestedMidi: 62, confidence: 0.9 };
const input = (label: string) => {
  const element = [...document.querySelectorAll('label')].find((el) => el.textContent === label)!;
  return document.getElementById(element.htmlFor) as HTMLInputElement;
};
const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent === text)!;

function setup(settings: Partial<VocalSettings>, props: Partial<NoteControlsProps> = {}) {
  const onSelectionEdit = vi.fn();
  render(
    <NoteControls
      ids={['n1']}
      primary={note}
      settings={{ ...initialSettings, ...settings }}
      editing
      onSelectionEdit={onSelectionEdit}
      onClearHighlight={vi.fn()}
      {...props}
    />,
  );
  return onSelectionEdit;
}

describe('NoteControls', () => {
  it('a note left as sung shows 0 % alignment and disabled opening sliders, while Reset opening stays enabled', () => {
    const onSelectionEdit = setup({ noteOverrides: [{ noteId: 'n1', mode: 'unchanged' }] });
    expect(input('Align to target').value).toBe('0');
    expect(['Opening length', 'Settle opening pitch', 'Opening pitch shift'].map((label) => input(label).disabled)).toEqual([true, true, true]);
    expect(button('Reset opening').disabled).toBe(false);
    act(() => button('Reset opening').click());
    expect(onSelectionEdit).toHaveBeenCalledWith({ kind: 'resetOpening', ids: ['n1'] });
  });

  it.each([
    { name: 'its own amount', settings: { noteCorrection: [{ noteId: 'n1', amount: 0.3 }] }, overall: 0.9, shown: '30' },
    { name: 'a target note', settings: { noteOverrides: [{ noteId: 'n1', mode: 'target' as const, midi: 63 }] }, overall: 0.9, shown: '100' },
    { name: 'the overall amount', settings: {}, overall: 0.8, shown: '80' },
    { name: '50 % when nothing is known', settings: {}, overall: null, shown: '50' },
  ])('"Align to target" shows $name', ({ settings, overall, shown }) => {
    setup(settings, { overallAmount: overall });
    expect(input('Align to target').value).toBe(shown);
  });

  it('the chord toggle appears only when chords are reported, disabled without them', () => {
    setup({}, { onHarmonyChordNotes: vi.fn() });
    expect(document.body.textContent).not.toContain('Harmony on the chord');
    setup({}, { onHarmonyChordNotes: vi.fn(), hasChords: false });
    const toggle = document.querySelector<HTMLButtonElement>('[role="switch"][aria-labelledby$="chord-label"]')!;
    expect(toggle.disabled).toBe(true);
    expect(shownTexts()).toContain("Needs the song's chords, detected from the instrumental.");
  });

  it('several notes: hold toggle on only when all are held, no "More actions", the shared-change hint', () => {
    const onHold = vi.fn();
    setup({ harmonyHoldNotes: ['n1', 'n2'] }, { ids: ['n1', 'n2'], onHarmonyHoldNotes: onHold, holdAvailable: true });
    const hold = document.querySelector<HTMLButtonElement>('[role="switch"][aria-labelledby$="hold-label"]')!;
    expect(hold.getAttribute('aria-checked')).toBe('true');
    expect(shownTexts()).toContain("Generated harmony voices don't follow the lead on these notes: they stay on the note they sang before.");
    expect(document.body.textContent).not.toContain('More actions');
    expect(shownTexts()).toContain('Changed controls apply to all 2 selected notes. Values shown are from the clicked note.');
    act(() => hold.click());
    expect(onHold).toHaveBeenCalledWith(['n1', 'n2'], false);
  });

  it('"Original length" commits the sung length at the note\'s timing', () => {
    const onDragCommit = vi.fn();
    setup({ noteLengths: [{ noteId: 'n1', durationSeconds: 0.6 }], noteTiming: [{ noteId: 'n1', offsetSeconds: 0.05 }] }, { onDragCommit });
    act(() => button('Original length').click());
    expect(onDragCommit).toHaveBeenCalledWith({ kind: 'length', noteId: 'n1', offsetSeconds: 0.05, durationSeconds: note.endSeconds - note.startSeconds });
  });

  it('titles the popup by its selection', () => {
    expect([notePopupTitle(3, 62), notePopupTitle(1, 62)]).toEqual(['3 notes', 'D4 · Note controls']);
  });
});
