import { useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { cx } from './classNames';

export interface RevealProps {
  open: boolean;
  gap?: number;
  inline?: boolean;
  id?: string;
  className?: string;
  children?: ReactNode;
}

const INLINE_MAX_PX = 420;

/**
 * Animates between 0 and the content's size. Closed content stays in the document, inert
 * and hidden from assistive technology, and gives back `gap` px of spacing.
 */
export function Reveal({ open, gap = 0, inline = false, id, className, children }: RevealProps) {
  const content = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<number | null>(null);

  const measure = () => {
    const element = content.current;
    if (element) setSize(inline ? Math.min(INLINE_MAX_PX, element.scrollWidth) : element.scrollHeight);
  };
  // Content that grows with a render is measured before it paints; the observer catches
  // what grows later (fonts, images). WebKitGTK can skip the observer for content that
  // arrives while the box clips it, which left late panels cut off.
  useLayoutEffect(measure);
  useLayoutEffect(() => {
    const element = content.current;
    if (!element) return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [inline]);

  const extent = open ? (size === null ? 'auto' : `${size}px`) : '0px';
  const style = {
    '--reveal-gap': `${gap}px`,
    ...(inline ? { width: extent, maxWidth: `${INLINE_MAX_PX}px` } : { height: extent }),
  } as unknown as CSSProperties;
  return (
    <div
      id={id}
      className={cx('reveal', inline && 'reveal-inline', className)}
      data-open={String(open)}
      inert={!open}
      aria-hidden={open ? undefined : true}
      style={style}
    >
      <div ref={content} className="reveal-content">
        {children}
      </div>
    </div>
  );
}
