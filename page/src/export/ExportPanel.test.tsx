import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { CorrectedAudio } from '../domain/audio';
import type { ExportView, RenderView } from '../domain/sessionView';
import { render } from '../testing/render';
import { ExportPanel, type ExportPanelProps } from './ExportPanel';
import { ExportTiming } from './ExportTiming';
import { shownTexts } from '../testing/sentences';

const current: RenderView = { kind: 'current', render: { renderId: 'render-1' } as CorrectedAudio };
const props = (patch: Partial<ExportPanelProps>): ExportPanelProps => ({
  view: { kind: 'ready' },
  render: current,
  hasAudio: true,
  hasBacking: false,
  loop: null,
  sampleRateHz: 48000,
  vocalChannels: 1,
  additionalVocals: 0,
  timing: null,
  onExport: () => undefined,
  ...patch,
});

const exportButton = (host: HTMLElement) =>
  [...host.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.startsWith('Export '))!;
const choose = (host: HTMLElement, id: string, value: string) =>
  act(() => {
    const select = host.querySelector<HTMLSelectElement>(`#${id}`)!;
    select.value = value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });

describe('ExportPanel', () => {
  it.each<[string, Partial<ExportPanelProps>, string | null, boolean]>([
    ['a current render can be exported', {}, null, true],
    ['a stale render blocks the corrected vocal with its reason', { view: { kind: 'unavailable', reason: 'Re-render before exporting.' }, render: { kind: 'none' } }, 'Re-render before exporting.', false],
    ['no render yet', { view: { kind: 'unavailable', reason: 'No corrected recording to export yet.' }, render: { kind: 'none' } }, 'No corrected recording to export yet.', false],
  ])('%s', (_, patch, note, enabled) => {
    const host = render(<ExportPanel {...props(patch)} />);
    expect(host.querySelector('.export-note')?.textContent ?? null).toBe(note);
    expect(exportButton(host).disabled).toBe(!enabled);
  });

  it('blocks an MP3 of a 96 kHz lead, and exports the original while the render is stale', () => {
    const onExport = vi.fn();
    const host = render(<ExportPanel {...props({ sampleRateHz: 96000, view: { kind: 'unavailable', reason: 'Re-render before exporting.' }, render: { kind: 'none' }, onExport })} />);
    choose(host, 'export-format', 'mp3-320');
    expect(host.querySelector('.export-note')!.textContent).toBe('MP3 supports up to 48 kHz; this recording is 96 kHz. Choose WAV.');
    choose(host, 'export-format', 'wav16');
    choose(host, 'export-content', 'original');
    expect(host.querySelector('.export-summary')!.textContent).toBe('Mono WAV 16-bit · original vocal, no pitch or timing changes · new file, never overwrites');
    act(() => exportButton(host).click());
    expect(onExport).toHaveBeenCalledWith({ vocal: 'original', instrumental: false, effects: false, format: 'wav16', range: null });
  });

  it('exports the loop when chosen and names the mix in its button', () => {
    const onExport = vi.fn();
    const loop = { startSeconds: 1, endSeconds: 3 };
    const host = render(<ExportPanel {...props({ hasBacking: true, loop, onExport })} />);
    choose(host, 'export-content', 'mix');
    choose(host, 'export-range', 'loop');
    expect(exportButton(host).textContent).toBe('Export mix…');
    act(() => exportButton(host).click());
    expect(onExport).toHaveBeenCalledWith({ vocal: 'corrected', instrumental: true, effects: false, format: 'wav24', range: loop });
  });

  it.each<[string, ExportView, string[]]>([
    ['a running export shows its phase instead of the button', { kind: 'busy', phase: 'Encoding WAV…' }, ['Encoding WAV…']],
    ['a finished one its path', { kind: 'done', outputPath: '/music/take3-corrected.wav' }, ['Saved as a separate file', '/music/take3-corrected.wav']],
    ['a failed one the presented error', { kind: 'error', title: 'Choose a new WAV filename', detail: 'That file already exists.' }, ['Choose a new WAV filename', 'That file already exists.']],
  ])('%s', (_, view, texts) => {
    const host = render(<ExportPanel {...props({ view })} />);
    for (const text of texts) expect(shownTexts(host)).toContain(text);
  });
});

describe('ExportTiming', () => {
  it('marks the failed last step and stops the total', () => {
    const timing = {
      startedAt: 1000,
      steps: [
        { label: 'Rendering vocal…', startedAt: 1000, finishedAt: 2500 },
        { label: 'Encoding WAV…', startedAt: 2500, finishedAt: 62_499 },
      ],
      finishedAt: 62_499,
    };
    const host = render(<ExportTiming timing={timing} failed />);
    expect(host.querySelector('.export-timing-total')!.textContent).toBe('Stopped after1:01.4');
    expect([...host.querySelectorAll('li')].map((li) => li.textContent)).toEqual(['Rendering vocal0:01.5', 'Encoding WAV · failed0:59.9']);
  });

  it('counts while running from the page clock and marks the open step active', () => {
    const host = render(<ExportTiming timing={{ startedAt: 0, steps: [{ label: 'Writing WAV…', startedAt: 0 }] }} failed={false} now={() => 1234} />);
    expect(host.querySelector('.export-timing-total')!.textContent).toBe('Elapsed0:01.2');
    expect(host.querySelector('li')!.dataset.active).toBe('true');
  });
});
