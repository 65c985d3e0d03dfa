import {
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type HTMLAttributes,
  type KeyboardEvent as ReactKeyboardEvent,
  type ReactNode,
  type RefObject,
} from 'react';
import { createPortal } from 'react-dom';
import { cx } from './classNames';
import { animateExit, finishExitAnimations } from './exitAnimation';
import { focusableIn } from './focus';
import { LayerContext, openSurface, type LayerNesting } from './layers';
import { placeFloating, type Align, type Box, type Placement } from './placement';

export type DismissReason = 'anchor-hidden' | 'outside' | 'focus-out' | 'escape';

export interface FloatingLayerProps extends Omit<HTMLAttributes<HTMLDivElement>, 'children'> {
  anchorRef?: RefObject<HTMLElement | null>;
  point?: { x: number; y: number };
  align?: Align;
  onDismiss?: (reason: DismissReason) => void;
  focus?: 'none' | 'first' | 'container';
  dismissOnBlur?: boolean;
  keyboardNavigation?: boolean;
  heightLimit?: number;
  children?: ReactNode;
}

const MARGIN_PX = 8;

function visibleViewport(): Box {
  const visual = window.visualViewport;
  return visual
    ? { left: visual.offsetLeft, top: visual.offsetTop, width: visual.width, height: visual.height }
    : { left: 0, top: 0, width: window.innerWidth, height: window.innerHeight };
}

function hasLayoutBox(element: Element): boolean {
  return element.isConnected && element.getClientRects().length > 0;
}

/** The first focusable element of the document after the anchor that is not in the layer. */
function focusableAfter(anchor: Element, layer: Element): HTMLElement | undefined {
  return focusableIn(document.body).find(
    (element) =>
      !layer.contains(element) &&
      !anchor.contains(element) &&
      (anchor.compareDocumentPosition(element) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0,
  );
}

export function FloatingLayer({
  anchorRef,
  point,
  align = 'start',
  onDismiss,
  focus = 'none',
  dismissOnBlur = false,
  keyboardNavigation = false,
  heightLimit = Infinity,
  className,
  onKeyDown,
  style,
  children,
  ...rest
}: FloatingLayerProps) {
  const layerRef = useRef<HTMLDivElement>(null);
  const parent = useContext(LayerContext);
  const nested = useRef(new Set<HTMLElement>());
  const [placement, setPlacement] = useState<Placement | null>(null);
  // The newest values for listeners that live as long as the layer.
  const latest = useRef({ onDismiss, point, align, heightLimit });
  latest.current = { onDismiss, point, align, heightLimit };

  const nesting = useMemo<LayerNesting>(
    () => ({
      register(element) {
        nested.current.add(element);
        const unregisterOuter = parent?.register(element);
        return () => {
          nested.current.delete(element);
          unregisterOuter?.();
        };
      },
    }),
    [parent],
  );

  const inLayers = (target: Node): boolean => {
    if (layerRef.current?.contains(target)) return true;
    for (const element of nested.current) if (element.contains(target)) return true;
    return false;
  };
  const inside = (target: EventTarget | null): boolean =>
    target instanceof Node && (inLayers(target) || anchorRef?.current?.contains(target) === true);

  // Appearing: finish fading copies, join the stack, register with the outer layer,
  // remember focus. Removal: fade, leave the stack, give focus back when it was inside.
  useLayoutEffect(() => {
    const layer = layerRef.current!;
    finishExitAnimations();
    const previous = document.activeElement as HTMLElement | null;
    const surface = openSurface(() => {
      anchorRef?.current?.focus({ preventScroll: true });
      latest.current.onDismiss?.('escape');
    });
    const unregister = parent?.register(layer);
    return () => {
      const focusWasInside = layer.contains(document.activeElement);
      animateExit(layer);
      surface.close();
      unregister?.();
      if (focusWasInside && previous?.isConnected) previous.focus({ preventScroll: true });
    };
    // One registration for the layer's whole life.
  }, []);

  // Placement, at most once per animation frame, whenever anything it depends on moves.
  useLayoutEffect(() => {
    const layer = layerRef.current!;
    const anchor = anchorRef?.current ?? null;
    let frame = 0;
    let current: Placement | null = null;

    const place = () => {
      frame = 0;
      const { point: at, align: side, heightLimit: limit, onDismiss: dismiss } = latest.current;
      if (anchor && !hasLayoutBox(anchor)) {
        dismiss?.('anchor-hidden');
        return;
      }
      const viewport = visibleViewport();
      layer.style.maxWidth = `${Math.max(0, viewport.width - 16)}px`;
      layer.style.maxHeight = `${Math.max(0, Math.min(limit, viewport.height - 16))}px`;
      const anchorBox: Box = anchor
        ? anchor.getBoundingClientRect()
        : { left: at?.x ?? 0, top: at?.y ?? 0, width: 0, height: 0 };
      const size = layer.getBoundingClientRect();
      const next = placeFloating(anchorBox, size, viewport, side, anchor ? 6 : 0, MARGIN_PX);
      if (!current || current.left !== next.left || current.top !== next.top || current.side !== next.side) {
        current = next;
        setPlacement(next);
      }
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(place);
    };
    const onScroll = (event: Event) => {
      if (!(event.target instanceof Node && inLayers(event.target))) schedule();
    };

    place();
    const resize = new ResizeObserver(schedule);
    resize.observe(layer);
    if (anchor) resize.observe(anchor);
    const visibility = anchor
      ? new IntersectionObserver((entries) => {
          if (entries.some((entry) => !entry.isIntersecting)) latest.current.onDismiss?.('anchor-hidden');
        })
      : null;
    if (anchor) visibility?.observe(anchor);
    window.addEventListener('resize', schedule);
    window.visualViewport?.addEventListener('resize', schedule);
    window.visualViewport?.addEventListener('scroll', schedule);
    document.addEventListener('scroll', onScroll, true);
    return () => {
      cancelAnimationFrame(frame);
      resize.disconnect();
      visibility?.disconnect();
      window.removeEventListener('resize', schedule);
      window.visualViewport?.removeEventListener('resize', schedule);
      window.visualViewport?.removeEventListener('scroll', schedule);
      document.removeEventListener('scroll', onScroll, true);
    };
    // The anchor and the layer live as long as the layer.
  }, []);

  // Focus after the first placement.
  const placed = placement !== null;
  useEffect(() => {
    if (!placed) return;
    const layer = layerRef.current!;
    if (focus === 'first') focusableIn(layer)[0]?.focus({ preventScroll: true });
    else if (focus === 'container') layer.focus({ preventScroll: true });
    // Only the first placement moves focus.
  }, [placed]);

  // Dismissal by a press outside, or by focus moving outside.
  useEffect(() => {
    const onPointerDown = (event: PointerEvent) => {
      if (!inside(event.target)) latest.current.onDismiss?.('outside');
    };
    const onFocusIn = (event: FocusEvent) => {
      if (!inside(event.target)) latest.current.onDismiss?.('focus-out');
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    if (dismissOnBlur) document.addEventListener('focusin', onFocusIn);
    return () => {
      document.removeEventListener('pointerdown', onPointerDown, true);
      document.removeEventListener('focusin', onFocusIn);
    };
  }, [dismissOnBlur]);

  const handleKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    onKeyDown?.(event);
    if (event.defaultPrevented || !keyboardNavigation) return;
    const layer = layerRef.current!;
    const items = focusableIn(layer);
    const index = items.indexOf(document.activeElement as HTMLElement);
    const move = (target: HTMLElement | undefined) => {
      event.preventDefault();
      target?.focus({ preventScroll: true });
    };
    if (event.key === 'Tab') {
      const next = index + (event.shiftKey ? -1 : 1);
      if (next >= 0 && next < items.length && index >= 0) {
        move(items[next]);
        return;
      }
      const anchor = anchorRef?.current;
      move(event.shiftKey ? (anchor ?? undefined) : anchor ? focusableAfter(anchor, layer) : undefined);
      latest.current.onDismiss?.('focus-out');
      return;
    }
    if (!(event.target instanceof HTMLButtonElement) || items.length === 0) return;
    if (event.key === 'ArrowDown') move(items[(index + 1) % items.length]);
    else if (event.key === 'ArrowUp') move(items[(index - 1 + items.length) % items.length]);
    else if (event.key === 'Home') move(items[0]);
    else if (event.key === 'End') move(items[items.length - 1]);
  };

  const host = anchorRef?.current?.closest('dialog[open]') ?? document.body;
  return createPortal(
    <LayerContext.Provider value={nesting}>
      <div
        {...rest}
        ref={layerRef}
        tabIndex={-1}
        className={cx('floating-layer', className)}
        data-side={placement?.side}
        data-placed={placed ? 'true' : undefined}
        onKeyDown={handleKeyDown}
        style={{
          ...style,
          left: placement?.left ?? 0,
          top: placement?.top ?? 0,
          visibility: placed ? undefined : 'hidden',
        }}
      >
        {children}
      </div>
    </LayerContext.Provider>,
    host,
  );
}
