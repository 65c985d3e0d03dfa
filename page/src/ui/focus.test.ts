import { afterEach, describe, expect, it } from 'vitest';
import { shortcutAria, shortcutBlocked } from './focus';

afterEach(() => {
  document.body.innerHTML = '';
});

function keyOn(html: string, selector: string, init: KeyboardEventInit = {}, prevent = false): boolean {
  document.body.innerHTML = html;
  const target = document.querySelector(selector)!;
  let blocked: boolean | undefined;
  document.addEventListener(
    'keydown',
    (event) => {
      blocked = shortcutBlocked(event);
    },
    { once: true },
  );
  const event = new KeyboardEvent('keydown', { key: ' ', bubbles: true, cancelable: true, ...init });
  if (prevent) target.addEventListener('keydown', (e) => e.preventDefault(), { once: true });
  target.dispatchEvent(event);
  return blocked!;
}

describe('shortcutBlocked', () => {
  it.each([
    ['a plain key on the page', '<div id="t"></div>', '#t', {}, false, false],
    ['a key already handled', '<div id="t"></div>', '#t', {}, true, true],
    ['Control held', '<div id="t"></div>', '#t', { ctrlKey: true }, false, true],
    ['Meta held', '<div id="t"></div>', '#t', { metaKey: true }, false, true],
    ['inside a text input', '<label><input id="t"></label>', '#t', {}, false, true],
    ['on a button', '<button id="t">x</button>', '#t', {}, false, true],
    ['on a slider-role button', '<button id="t" role="slider">x</button>', '#t', {}, false, false],
    ['inside an editable element', '<div contenteditable="true"><span id="t"></span></div>', '#t', {}, false, true],
    ['inside contenteditable="false"', '<div contenteditable="false"><span id="t"></span></div>', '#t', {}, false, false],
    ['inside a role="dialog"', '<div role="dialog"><span id="t"></span></div>', '#t', {}, false, true],
    ['inside a floating layer', '<div class="floating-layer"><span id="t"></span></div>', '#t', {}, false, true],
  ])('%s: %s', (_name, html, selector, init, prevent, expected) => {
    expect(keyOn(html, selector, init, prevent)).toBe(expected);
  });
});

describe('shortcutAria', () => {
  it.each([
    ['Shift+Ctrl+Z', 'Shift+Control+Z'],
    ['Ctrl+N', 'Control+N'],
    ['Alt+Ctrl+s', 'Alt+Control+S'],
  ])('%s gives %s', (label, aria) => expect(shortcutAria(label)).toBe(aria));
});
