// The module-wide registry of open surfaces: the stack that decides which one answers
// Escape, and the nesting that keeps a press inside an inner layer from closing an outer one.
import { createContext } from 'react';

interface OpenSurface {
  id: number;
  onEscape: () => void;
}

const stack: OpenSurface[] = [];
let nextId = 1;

function onKeyDown(event: KeyboardEvent): void {
  if (event.key !== 'Escape' || event.defaultPrevented) return;
  const top = stack[stack.length - 1];
  if (!top) return;
  // Prevented too, so that a modal dialog under a popover does not also take the key.
  event.stopPropagation();
  event.preventDefault();
  top.onEscape();
}

/** Puts a surface on top of the stack; the returned function takes it off again. */
export function openSurface(onEscape: () => void): { id: number; close: () => void } {
  if (stack.length === 0) document.addEventListener('keydown', onKeyDown);
  const surface = { id: nextId++, onEscape };
  stack.push(surface);
  return {
    id: surface.id,
    close: () => {
      const index = stack.indexOf(surface);
      if (index >= 0) stack.splice(index, 1);
      if (stack.length === 0) document.removeEventListener('keydown', onKeyDown);
    },
  };
}

/** Lets a nested layer register its element with every layer further out. */
export interface LayerNesting {
  register(element: HTMLElement): () => void;
}

export const LayerContext = createContext<LayerNesting | null>(null);
