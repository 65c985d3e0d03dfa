import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { MixState } from '../domain/mixState';
import { render } from '../testing/render';
import '../testing/layoutStubs';
import { InstrumentalPanel, typedOffset } from './InstrumentalPanel';
import { PathEntryDialog } from './PathEntryDialog';
import type { PathEntryMode } from './pathEntryTexts';

function type(input: HTMLInputElement, value: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const buttonNamed = (host: HTMLElement, name: string) =>
  [...host.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === name || b.getAttribute('aria-label') === name)!;

describe('PathEntryDialog', () => {
  it.each<[PathEntryMode, string, string, string]>([
    ['session', 'Open saved session', 'Session file path', 'Open session'],
    ['singer', 'Open audio by file path', 'Audio file path', 'Add vocal track'],
    ['harmony', 'Open audio by file path', 'Audio file path', 'Add as harmony'],
    ['vocal', 'Open audio by file path', 'Audio file path', 'Preview this file'],
    ['backing', 'Open audio by file path', 'Audio file path', 'Preview this file'],
  ])('mode %s reads "%s" and passes the typed path without its surrounding spaces', (mode, title, label, submit) => {
    const onChoose = vi.fn();
    const host = render(<PathEntryDialog mode={mode} onClose={vi.fn()} onChoose={onChoose} />);
    const field = host.ownerDocument.querySelector<HTMLInputElement>('#audio-file-path')!;
    expect([host.ownerDocument.getElementById('audio-path-title')!.textContent, host.ownerDocument.querySelector('label')!.textContent]).toEqual([title, label]);
    expect(document.activeElement).toBe(field);
    type(field, '  /music/my take.wav \t');
    act(() => buttonNamed(document.body, submit).click());
    expect(onChoose.mock.calls).toEqual([['/music/my take.wav']]);
  });

  it('white space alone is never submitted, by the button or by Enter; Cancel closes', () => {
    const onChoose = vi.fn();
    const onClose = vi.fn();
    render(<PathEntryDialog mode="vocal" onClose={onClose} onChoose={onChoose} />);
    const field = document.querySelector<HTMLInputElement>('#audio-file-path')!;
    const submit = buttonNamed(document.body, 'Preview this file');
    expect(submit.disabled).toBe(true);
    type(field, '   ');
    expect(submit.disabled).toBe(true);
    act(() => field.form!.requestSubmit());
    expect(onChoose).not.toHaveBeenCalled();
    act(() => buttonNamed(document.body, 'Cancel').click());
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('InstrumentalPanel', () => {
  const bytes = new ArrayBuffer(4);
  const loaded: MixState = { vocalLevel: 1, backingLevel: 0.15, offset: 1.5, backingName: 'band.mp3', backing: { bytes, fileName: 'band.mp3' } };

  function panel(mix: MixState, { enabled = true, ready = true, error = null as string | null } = {}) {
    const onChange = vi.fn();
    const host = render(
      <InstrumentalPanel mix={mix} monitor enabled={enabled} ready={ready} error={error} onChoose={vi.fn()} onPathChoose={vi.fn()} onChange={onChange} />,
    );
    return { host, onChange };
  }

  it('without an instrumental it offers to choose one, only once a vocal is loaded', () => {
    const { host } = panel({ ...loaded, backing: undefined, backingName: null }, { enabled: false });
    expect(host.querySelector('.track-head-file')!.textContent).toBe('No instrumental loaded');
    expect(buttonNamed(host, 'Choose instrumental…').disabled).toBe(true);
    expect(buttonNamed(host, 'By path…').disabled).toBe(true);
    expect(host.querySelector('#backing-offset')).toBeNull();
  });

  it.each([
    ['preparing', { ready: false }, 'Preparing'],
    ['failed to decode', { ready: false, error: 'The backing track could not be prepared.' }, 'Unavailable'],
  ])('an instrumental %s shows its badge', (_, state, badge) => {
    const { host } = panel(loaded, state);
    expect(host.querySelector('.chip')!.textContent).toBe(badge);
    expect(host.querySelector('.alert') !== null).toBe('error' in state);
    expect(host.querySelector<HTMLInputElement>('[aria-label="instrumental level"]')!.disabled).toBe(true);
  });

  it.each([
    ['31', null],
    ['-30.5', null],
    ['', null],
    ['  ', null],
    ['abc', null],
    ['-30', -30],
    ['1.257', 1.26],
    ['0', 0],
  ])('typing %j sets the offset %s', (text, offset) => {
    expect(typedOffset(text)).toBe(offset);
  });

  it('the timing field changes the offset only with a value in range, and reset brings it to 0', () => {
    const { host, onChange } = panel(loaded);
    const field = host.querySelector<HTMLInputElement>('#backing-offset')!;
    expect([field.value, field.min, field.max, field.step]).toEqual(['1.5', '-30', '30', '0.01']);
    type(field, '31');
    type(field, '');
    expect(onChange).not.toHaveBeenCalled();
    type(field, '-2.25');
    act(() => buttonNamed(host, 'Reset timing to 0 s').click());
    expect(onChange.mock.calls.map(([mix]) => mix.offset)).toEqual([-2.25, 0]);
  });

  it('the level shows as a percentage, "Muted" at 0, and moves the linear level', () => {
    const { host, onChange } = panel({ ...loaded, backingLevel: 0 });
    const level = host.querySelector<HTMLInputElement>('[aria-label="instrumental level"]')!;
    expect(host.querySelector('.track-level-value')!.textContent).toBe('Muted');
    type(level, '40');
    expect(onChange.mock.calls[0][0].backingLevel).toBe(0.4);
  });
});
