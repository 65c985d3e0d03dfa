// The chain in miniature at the stage's corner: where the visible part of the stage lies, and
// a map to move it by pointer or by keys.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent, type RefObject } from 'react';
import type { PluginChain } from '../domain/pluginChain';
import { findSlot } from '../domain/pluginChain';
import { InfoTip } from '../ui';
import { ChainLayout, type Box } from './chainLayout';

export interface ChainOverviewProps {
  chain: PluginChain;
  zoom: number;
  stageRef: RefObject<HTMLElement | null>;
  selectedId: string | null;
}

const clamp = (v: number, low: number, high: number) => Math.min(Math.max(v, low), high);

/** The part of the canvas the stage shows, in canvas units. */
export function visibleArea(
  stage: { scrollLeft: number; scrollTop: number; clientWidth: number; clientHeight: number },
  size: { width: number; height: number },
  zoom: number,
): Box {
  const w = Math.min(size.width, stage.clientWidth / zoom);
  const h = Math.min(size.height, stage.clientHeight / zoom);
  return {
    x: clamp(stage.scrollLeft / zoom, 0, size.width - w),
    y: clamp(stage.scrollTop / zoom, 0, size.height - h),
    w,
    h,
  };
}

export function ChainOverview({ chain, zoom, stageRef, selectedId }: ChainOverviewProps) {
  const geometry = useMemo(() => ChainLayout(chain), [chain]);
  const [view, setView] = useState<Box | null>(null);
  const map = useRef<SVGSVGElement>(null);
  const dragging = useRef(false);

  const measure = useCallback(() => {
    const stage = stageRef.current;
    if (stage) setView(visibleArea(stage, geometry, zoom));
  }, [stageRef, geometry, zoom]);

  useEffect(() => {
    const stage = stageRef.current;
    if (!stage) return;
    measure();
    stage.addEventListener('scroll', measure, { passive: true });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(stage);
    return () => {
      stage.removeEventListener('scroll', measure);
      observer?.disconnect();
    };
  }, [stageRef, measure]);

  const centreOn = (clientX: number, clientY: number) => {
    const stage = stageRef.current;
    const svg = map.current;
    if (!stage || !svg) return;
    const rect = svg.getBoundingClientRect();
    const scale = Math.min(rect.width / geometry.width, rect.height / geometry.height) || 1;
    const x = clamp((clientX - rect.left - (rect.width - geometry.width * scale) / 2) / scale, 0, geometry.width);
    const y = clamp((clientY - rect.top - (rect.height - geometry.height * scale) / 2) / scale, 0, geometry.height);
    stage.scrollTo({
      left: Math.max(0, x * zoom - stage.clientWidth / 2),
      top: Math.max(0, y * zoom - stage.clientHeight / 2),
      behavior: 'instant',
    });
  };

  const onPointerDown = (event: PointerEvent<SVGSVGElement>) => {
    if (event.button !== 0) return;
    event.currentTarget.focus();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    dragging.current = true;
    centreOn(event.clientX, event.clientY);
  };
  const onPointerMove = (event: PointerEvent<SVGSVGElement>) => {
    if (dragging.current) centreOn(event.clientX, event.clientY);
  };
  const onPointerUp = (event: PointerEvent<SVGSVGElement>) => {
    dragging.current = false;
    event.currentTarget.releasePointerCapture?.(event.pointerId);
  };

  const onKeyDown = (event: KeyboardEvent<SVGSVGElement>) => {
    // The map owns every key while focused: none reaches the screen's shortcuts.
    event.stopPropagation();
    const stage = stageRef.current;
    if (!stage) return;
    const half = { x: stage.clientWidth / 2, y: stage.clientHeight / 2 };
    const moves: Record<string, () => void> = {
      ArrowLeft: () => stage.scrollBy({ left: -half.x, behavior: 'instant' }),
      ArrowRight: () => stage.scrollBy({ left: half.x, behavior: 'instant' }),
      ArrowUp: () => stage.scrollBy({ top: -half.y, behavior: 'instant' }),
      ArrowDown: () => stage.scrollBy({ top: half.y, behavior: 'instant' }),
      Home: () => stage.scrollTo({ left: 0, top: 0, behavior: 'instant' }),
      End: () => stage.scrollTo({ left: stage.scrollWidth, top: stage.scrollHeight, behavior: 'instant' }),
    };
    const move = moves[event.key];
    if (!move) return;
    event.preventDefault();
    move();
  };

  return (
    <div className="chain-overview">
      <div className="chain-overview-head">
        <span>Chain overview</span>
        <InfoTip label="About the chain overview">
          Click or drag to navigate. The outlined box shows the visible area. Focus the map and use arrow keys to pan, or Home and End to jump.
        </InfoTip>
      </div>
      <svg
        ref={map}
        className="chain-overview-map"
        tabIndex={0}
        role="img"
        aria-label="Chain overview navigation. Click or drag to navigate, or use arrow keys, Home and End."
        viewBox={`0 0 ${geometry.width} ${geometry.height}`}
        preserveAspectRatio="xMidYMid meet"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
        onKeyDown={onKeyDown}
      >
        {geometry.wires.map((wire) => (
          <path key={wire.key} d={wire.d} className="chain-overview-wire" />
        ))}
        {[geometry.source, geometry.output].map((b, i) => (
          <rect key={i} x={b.x} y={b.y} width={b.w} height={b.h} rx={8} className="chain-overview-terminal" />
        ))}
        {geometry.cards.map((card) => {
          const slot = findSlot(chain, card.slotId)?.slot;
          return (
            <rect
              key={card.slotId}
              x={card.x}
              y={card.y}
              width={card.w}
              height={card.h}
              rx={6}
              fill={slot ? `var(--cat-${slot.plugin.category})` : undefined}
              opacity={slot?.bypass ? 0.3 : 0.85}
              className="chain-overview-card"
              data-selected={String(card.slotId === selectedId)}
            />
          );
        })}
        {geometry.lanes.map((row) =>
          row.ghost ? (
            <rect key={row.laneId ?? 'dry'} x={row.ghost.x} y={row.ghost.y} width={row.ghost.w} height={row.ghost.h} rx={6} strokeDasharray="3 3" className="chain-overview-ghost" />
          ) : null,
        )}
        {view ? <rect x={view.x} y={view.y} width={view.w} height={view.h} className="chain-overview-view" data-view="" /> : null}
      </svg>
    </div>
  );
}
