// Sentences compared whole where the user reads them in the app's page: a sentence that grows
// a word must fail a test, where a check for a fragment of it would still pass.

/**
 * Page script (an expression) for the texts of the element `root` (a page expression): its
 * own, each element's in it and each text run's on its own (an alert's message sits beside its
 * title), so that a sentence shown is one of them exactly. None when there is no such element.
 */
export const textsUnder = (root) => `((root) => {
  if (!root) return [];
  const texts = [root.textContent];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(node.textContent);
  return texts;
})(${root})`;

/** Page script (an expression): whether the first element matching `selector` shows exactly `sentence`. */
export const shows = (selector, sentence) =>
  `${textsUnder(`document.querySelector(${JSON.stringify(selector)})`)}.includes(${JSON.stringify(sentence)})`;
