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

// Shortcut labels name their keys as the window menu's accelerators do ("Shift+Ctrl+S");
// aria-keyshortcuts spells Ctrl as "Control".
const ARIA_KEY_NAMES: Record<string, string> = { ctrl: 'Control', shift: 'Shift', alt: 'Alt' };

/** The aria-keyshortcuts text of a shortcut label: "Shift+Ctrl+S" gives "Shift+Control+S". */
export function shortcutAria(shortcut: string): string {
  return shortcut
    .split('+')
    .map((key) => ARIA_KEY_NAMES[key.toLowerCase()] ?? key.toUpperCase())
    .join('+');
}
