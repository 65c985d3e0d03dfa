// The closing fade of a menu or dialog that is being removed: a detached copy fades out in
// its place, so the owner's tree can go at once.
import { prefersReducedMotion } from './motion';

const running = new Set<() => void>();
const STRIPPED = ['id', 'autofocus', 'aria-live', 'role'];

export function finishExitAnimations(): void {
  for (const end of [...running]) end();
}

function quiet(copy: HTMLElement): void {
  for (const element of [copy, ...copy.querySelectorAll<HTMLElement>('*')]) {
    for (const name of STRIPPED) element.removeAttribute(name);
    element.style.pointerEvents = 'none';
    element.style.animation = 'none';
    element.style.transition = 'none';
  }
  copy.inert = true;
  copy.setAttribute('aria-hidden', 'true');
}

function copyLiveState(from: Element, to: Element): void {
  const sources = [from, ...from.querySelectorAll('*')];
  const targets = [to, ...to.querySelectorAll('*')];
  sources.forEach((source, index) => {
    const target = targets[index];
    if (!target) return;
    if (source.scrollTop || source.scrollLeft) {
      target.scrollTop = source.scrollTop;
      target.scrollLeft = source.scrollLeft;
    }
    if (source instanceof HTMLSelectElement && target instanceof HTMLSelectElement) target.value = source.value;
  });
}

export function animateExit(element: HTMLElement, asDialog = false): void {
  if (!element.isConnected || prefersReducedMotion()) return;
  const box = element.getBoundingClientRect();
  const style = getComputedStyle(element);
  if (box.width === 0 || box.height === 0 || style.visibility === 'hidden') return;
  const opacity = style.opacity;
  const backdropStyle = asDialog ? getComputedStyle(element, '::backdrop') : null;

  const copy = element.cloneNode(true) as HTMLElement;
  quiet(copy);
  copy.dataset.exitVisual = asDialog ? 'dialog' : 'menu';
  Object.assign(copy.style, {
    position: 'fixed',
    left: `${box.left}px`,
    top: `${box.top}px`,
    width: `${box.width}px`,
    height: `${box.height}px`,
    margin: '0',
    transform: 'none',
    maxWidth: 'none',
    maxHeight: 'none',
    minWidth: '0',
    minHeight: '0',
    opacity,
    zIndex: asDialog ? '1001' : style.zIndex,
  });
  let backdrop: HTMLElement | null = null;
  if (asDialog && backdropStyle) {
    copy.setAttribute('open', '');
    backdrop = document.createElement('div');
    backdrop.inert = true;
    backdrop.dataset.exitVisual = 'backdrop';
    Object.assign(backdrop.style, {
      position: 'fixed',
      inset: '0',
      background: backdropStyle.backgroundColor,
      opacity: backdropStyle.opacity,
      pointerEvents: 'none',
      zIndex: '1000',
    });
  }

  let ended = false;
  let timer = 0;
  const motionQuery = typeof matchMedia === 'function' ? matchMedia('(prefers-reduced-motion: reduce)') : null;
  const end = () => {
    if (ended) return;
    ended = true;
    running.delete(end);
    clearTimeout(timer);
    motionQuery?.removeEventListener('change', end);
    copy.remove();
    backdrop?.remove();
  };
  running.add(end);

  queueMicrotask(() => {
    if (ended || element.isConnected || prefersReducedMotion()) {
      end();
      return;
    }
    if (backdrop) document.body.append(backdrop);
    document.body.append(copy);
    copyLiveState(element, copy);
    const duration = asDialog ? 160 : 120;
    const timing: KeyframeAnimationOptions = { duration, easing: 'cubic-bezier(.4, 0, 1, 1)', fill: 'forwards' };
    try {
      const frames: Keyframe[] = asDialog
        ? [
            { opacity, transform: 'translateY(0)' },
            { opacity: 0, transform: 'translateY(6px)' },
          ]
        : [{ opacity }, { opacity: 0 }];
      const animation = copy.animate(frames, timing);
      backdrop?.animate([{ opacity: backdrop.style.opacity }, { opacity: 0 }], timing);
      animation.finished.then(end, end);
    } catch {
      end();
      return;
    }
    motionQuery?.addEventListener('change', end);
    timer = window.setTimeout(end, duration + 50);
  });
}
