// jsdom has no layout observers and no modal dialogs; the kit's layers and modal only need
// them to exist. Importing this installs the least of each that is missing.
class InertObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}

globalThis.ResizeObserver ??= InertObserver as unknown as typeof ResizeObserver;
globalThis.IntersectionObserver ??= InertObserver as unknown as typeof IntersectionObserver;
HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
  this.open = true;
};
HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
  this.open = false;
};

/** Gives an element a layout box, so a layer anchored to it stays open. */
export function giveLayoutBox(element: Element): void {
  element.getClientRects = () => [new DOMRect(0, 0, 30, 30)] as unknown as DOMRectList;
}
