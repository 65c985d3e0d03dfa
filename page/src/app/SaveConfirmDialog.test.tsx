import '../testing/layoutStubs';
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { render } from '../testing/render';
import { SaveConfirmDialog, type SaveConfirmDialogProps } from './SaveConfirmDialog';

function prompt(props: Partial<SaveConfirmDialogProps>) {
  const handlers = { onSave: vi.fn(), onContinue: vi.fn(), onCancel: vi.fn() };
  const host = render(
    <SaveConfirmDialog action="close" sessionPath={null} sessionError={null} working={false} {...handlers} {...props} />,
  );
  const dialog = document.querySelector('dialog')!;
  const buttons = [...dialog.querySelectorAll('button')];
  return {
    host,
    handlers,
    dialog,
    labels: buttons.map((b) => b.textContent),
    button: (label: string) => buttons.find((b) => b.textContent === label)!,
    text: dialog.querySelector('p')!.textContent,
  };
}

const NOT_SAVED = 'Your latest changes have not been saved.';

describe('the save prompt', () => {
  it.each([
    ['close', null, 'Save and close', NOT_SAVED],
    ['open', '/songs/take.pmsession', 'Save and open', NOT_SAVED],
    ['update', null, 'Save and install and restart', NOT_SAVED],
    ['new', null, 'Save and start new', NOT_SAVED],
    ['new', 'C:\\Songs\\take.pmsession', 'Save and start new', `${NOT_SAVED} Starting a new project leaves take.pmsession as it was last saved.`],
  ] as const)('for %s with the file %s offers "%s"', (action, sessionPath, save, text) => {
    const view = prompt({ action, sessionPath });
    expect(view.dialog.querySelector('h2')!.textContent).toBe('Save your session first?');
    expect(view.labels).toEqual(['Cancel', 'Continue without saving', save]);
    expect(view.text).toBe(text);
    expect(document.activeElement).toBe(view.button('Cancel'));
  });

  it.each([
    ['update', 'Update'],
    ['close', null],
  ] as const)('shows the session error as an update alert only for %s', (action, title) => {
    const view = prompt({ action, sessionError: 'Please wait.' });
    expect(view.dialog.querySelector('.alert-title')?.textContent ?? null).toBe(title);
  });

  it('routes its buttons and Escape', () => {
    const view = prompt({});
    act(() => view.button('Save and close').click());
    act(() => view.button('Continue without saving').click());
    act(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect([view.handlers.onSave, view.handlers.onContinue, view.handlers.onCancel].map((f) => f.mock.calls.length)).toEqual([1, 1, 1]);
  });

  it('takes no answer while the working flag is set, Escape included', () => {
    const view = prompt({ working: true });
    expect(view.labels.map((label) => view.button(label!).disabled)).toEqual([true, true, true]);
    act(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(view.handlers.onCancel).not.toHaveBeenCalled();
  });
});
