// Focus and keyboard helpers shared by the floating layers, dialogs and screens.

const CANDIDATES = 'button, input, select, textarea, [href], summary, [tabindex]';

/** The focusable descendants of a container in document order, as Tab would reach them. */
export function focusableIn(container: Element): HTMLElement[] {
  const found: HTMLElement[] = [];
  for (const element of container.querySelectorAll<HTMLElement>(CANDIDATES)) {
    if ((element as HTMLButtonElement).disabled) continue;
    if (element.getAttribute('tabindex') === '-1') continue;
    if (element.tabIndex < 0) continue;
    if (element.closest('[inert]')) continue;
    if (element.getClientRects().length === 0) continue;
    if (getComputedStyle(element).visibility === 'hidden') continue;
    found.push(element);
  }
  return found;
}

const GUARDED_TAGS = new Set(['INPUT', 'SELECT', 'TEXTAREA', 'SUMMARY', 'DIALOG']);

/** True when a key event must not trigger a page-wide shortcut. */
export function shortcutBlocked(event: KeyboardEvent): boolean {
  if (event.defaultPrevented || event.metaKey || event.ctrlKey || event.altKey) return true;
  let node = event.target instanceof Element ? event.target : null;
  for (; node; node = node.parentElement) {
    if (GUARDED_TAGS.has(node.tagName)) return true;
    if (node.tagName === 'BUTTON' && node.getAttribute('role') !== 'slider') return true;
    const editable = node.getAttribute('contenteditable');
    if (editable !== null && editable !== 'false') return true;
    if (node.getAttribute('role') === 'dialog') return true;
    if (node.classList.contains('floating-layer')) return true;
  }
  return false;
}

const KEY_NAMES: Record<string, string> = { '⌘': 'Meta', '⇧': 'Shift', '⌥': 'Alt', '⌃': 'Control' };

export function shortcutAria(shortcut: string): string {
  return Array.from(shortcut, (glyph) => KEY_NAMES[glyph] ?? glyph.toUpperCase()).join('+');
}
