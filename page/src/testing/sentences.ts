// Sentences compared whole, where the user reads them: a sentence that grows a word must fail
// a test, and a check for a fragment of it would still pass.
import { expect } from 'vitest';

/**
 * The text of `root`, of every element in it and of every text node in it on its own (an
 * alert's message sits beside its title): a sentence is shown when one of them is exactly it.
 */
export function shownTexts(root: Element = document.body): string[] {
  const texts = [root.textContent ?? ''];
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(node.textContent ?? '');
  return texts;
}

/** A thrown error or a rejection whose message is exactly `message` (a bare string is only looked for inside it). */
export const errorSaying = (message: string) => expect.objectContaining({ message });
