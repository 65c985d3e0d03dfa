import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { NoteOverride, SungNote } from '../../domain/audio';
import { render } from '../../testing/render';
import { numberNotes } from '../noteSplits';
import { NoteInspector } from './NoteInspector';
import { NotesTable } from './NotesTable';
import { WideNotePanel } from './WideNotePanel';
import { shownTexts } from '../../testing/sentences';

const makeNotes = (n: number): SungNote[] =>
  Array.from({ length: n }, (_, i) => ({ id: `n${i}`, startSeconds: i, endSeconds: i + 0.5, measuredMidi: 60.2 + (i % 5), suggestedMidi: 60 + (i % 5), confidence: 0.9 }));

const button = (name: string) => [...document.querySelectorAll('button')].find((b) => (b.getAttribute('aria-label') ?? b.textContent) === name)!;
const pagerText = () => document.querySelector('.note-pager-text')!.textContent;

describe('NoteInspector', () => {
  const notes = makeNotes(41);
  const base = { notes, numbers: numberNotes(notes), overrides: [] as NoteOverride[], selectedIds: [] as string[], editing: true, onSelect: vi.fn() };

  it('41 notes make three pages; the last reads 41–41 of 41', () => {
    render(<NoteInspector {...base} selectedId={null} />);
    expect(pagerText()).toBe('1\u201320 of 41');
    act(() => button('Next notes').click());
    act(() => button('Next notes').click());
    expect(pagerText()).toBe('41\u201341 of 41');
    expect(button('Next notes').disabled).toBe(true);
    expect(document.querySelectorAll('.note-list-item')).toHaveLength(1);
  });

  it('the list opens on the page of the primary note; its decision chooser adds a target outside its reach', () => {
    const overrides: NoteOverride[] = [{ noteId: 'n25', mode: 'unchanged' }, { noteId: 'n26', mode: 'target', midi: 64 }];
    render(<NoteInspector {...base} overrides={overrides} selectedId="n26" selectedIds={['n26', 'n25']} />);
    expect(pagerText()).toBe('21\u201340 of 41');
    const pills = [...document.querySelectorAll('.override-pill')].slice(5, 8).map((pill) => pill.textContent);
    expect(pills).toEqual(['Leave', '\u2192 E4', 'Auto']);
    expect(shownTexts()).toContain('2 notes selected');
    expect(shownTexts()).toContain('Pitch decisions apply to this note. Right-click the selection for group controls.');
    const decision = [...document.querySelectorAll('select')][1];
    // The current target E4 lies outside the reach of a sung C#4 and is added in order.
    expect([...decision.options].map((option) => option.textContent)).toEqual([
      'Auto', 'Leave as sung', 'Target C4', 'Target C#4 · suggested', 'Target D4', 'Target D#4', 'Target E4',
    ]);
    expect(decision.value).toBe('64');
  });

  it('before analysis and without a selection it says what to do', () => {
    render(<NoteInspector {...base} notes={null} selectedId={null} />);
    expect(shownTexts()).toContain('Analyse a vocal to inspect its notes.');
    expect(shownTexts()).toContain('Notes appear here after analysis.');
  });
});

describe('NotesTable', () => {
  const notes: SungNote[] = [
    { id: 'a', startSeconds: 0, endSeconds: 1, measuredMidi: 60.2, suggestedMidi: 60, confidence: 0.9 },
    { id: 'b:a', startSeconds: 1, endSeconds: 1.5, measuredMidi: 62, suggestedMidi: null, confidence: 0.4 },
    { id: 'c+d', startSeconds: 2, endSeconds: 3, measuredMidi: 64.4, suggestedMidi: 64, confidence: 0.8 },
  ];
  const numbers = new Map([['a', 1], ['b', 2], ['c', 3], ['d', 4]]);

  it('labels merged and split rows, marks uncertain ones and offers Auto only with an override', () => {
    const onOverride = vi.fn();
    const onClear = vi.fn();
    const host = render(
      <NotesTable notes={notes} numbers={numbers} overrides={[{ noteId: 'c+d', mode: 'unchanged' }]} resetKey="x" editing onOverride={onOverride} onClearOverride={onClear} onSelect={vi.fn()} />,
    );
    const rows = [...host.querySelectorAll('tbody tr')];
    expect(rows.map((row) => row.querySelector('td')!.textContent)).toEqual(['1', '2a', '3+4']);
    expect(rows.map((row) => row.querySelector('td')!.getAttribute('title'))).toEqual([null, 'Part of a split note', 'Merged from neighbouring notes']);
    expect(rows[1].getAttribute('data-uncertain')).toBe('true');
    expect(rows[1].textContent).toContain('unknown');
    expect(rows[2].textContent).toContain('Leave as sung');
    const leave = [...rows[2].querySelectorAll('button')].find((b) => b.textContent === 'Leave')!;
    expect(leave.disabled).toBe(true);
    expect([...rows[0].querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Volume…', 'Override…', 'Leave']);
    act(() => [...rows[2].querySelectorAll('button')].find((b) => b.textContent === 'Auto')!.click());
    expect(onClear).toHaveBeenCalledWith('c+d');
  });

  it('the override editor presets the suggestion and sets a target', () => {
    const onOverride = vi.fn();
    const host = render(<NotesTable notes={notes} numbers={numbers} overrides={[]} resetKey="x" editing onOverride={onOverride} />);
    act(() => host.querySelectorAll<HTMLButtonElement>('tbody tr')[0].querySelectorAll('button')[0].click());
    const select = host.querySelector<HTMLSelectElement>('.override-editor select')!;
    expect(document.activeElement).toBe(select);
    expect(select.value).toBe('60');
    act(() => host.querySelector<HTMLButtonElement>('.override-editor button[type="submit"]')!.click());
    expect(onOverride).toHaveBeenCalledWith({ noteId: 'a', mode: 'target', midi: 60 });
    expect(host.querySelector('.override-editor')).toBeNull();
  });

  it('pages past 50 notes and starts again with a new analysis', () => {
    const many = makeNotes(120);
    const props = { notes: many, numbers: numberNotes(many), overrides: [], editing: true };
    const host = render(<NotesTable {...props} resetKey="one" />);
    act(() => button('Next notes').click());
    expect(pagerText()).toBe('51\u2013100 of 120');
    expect(host.querySelectorAll('tbody tr')).toHaveLength(50);
    render(<NotesTable {...props} resetKey="two" />);
    expect([...document.querySelectorAll('.note-pager-text')].map((el) => el.textContent)).toEqual(['51\u2013100 of 120', '1\u201350 of 120']);
  });

  it('while editing is disabled every action is disabled', () => {
    const host = render(<NotesTable notes={notes} numbers={numbers} overrides={[]} resetKey="x" editing={false} onOverride={vi.fn()} onSelect={vi.fn()} />);
    expect([...host.querySelectorAll('tbody button')].every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
  });
});

describe('WideNotePanel', () => {
  const notes = makeNotes(3);
  const base = { notes, numbers: numberNotes(notes), overrides: [], resetKey: 'x', gains: [], editing: true, popupOpen: false, onSelect: vi.fn() };

  it('offers the chooser and volume only with volume editing, and steps aside for the popup', async () => {
    const host = render(<WideNotePanel {...base} selectedIds={['n1']} onSelectionEdit={vi.fn()} />);
    expect(host.querySelector('[aria-label="Choose note for volume"]')).not.toBeNull();
    expect(host.querySelector('.note-volume-controls')).not.toBeNull();
    render(<WideNotePanel {...base} selectedIds={[]} popupOpen />);
    const second = document.querySelectorAll('.wide-note-panel')[1] as HTMLElement;
    expect(second.hidden).toBe(true);
    expect(second.querySelector('[aria-label="Choose note for volume"]')).toBeNull();
    expect(second.querySelector('table')).not.toBeNull();
  });
});
