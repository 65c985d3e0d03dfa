import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { render } from '../testing/render';
import { VocalWaveformStrip } from './VocalWaveformStrip';

function strip(enabled = true) {
  const onSeek = vi.fn();
  const onPan = vi.fn();
  const host = render(
    <VocalWaveformStrip
      peaks={[{ min: -0.5, max: 0.5 }]}
      duration={100}
      position={30}
      window={{ start: 20, span: 10 }}
      loop={null}
      enabled={enabled}
      onSeek={onSeek}
      onPan={onPan}
    />,
  );
  const box = host.querySelector<HTMLElement>('.vocal-waveform-strip')!;
  box.getBoundingClientRect = () => ({ left: 0, width: 500 }) as DOMRect;
  const pointer = (target: Element, type: string, clientX: number) =>
    act(() => {
      const event = new MouseEvent(type, { bubbles: true, cancelable: true, clientX, button: 0 });
      Object.defineProperty(event, 'pointerId', { value: 1 });
      target.dispatchEvent(event);
    });
  const key = (target: Element, init: KeyboardEventInit) =>
    act(() => target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })));
  return {
    seek: host.querySelector('[aria-label="Vocal waveform seek"]')!,
    grab: host.querySelector('[aria-label="Piano-roll view"]')!,
    pointer,
    key,
    onSeek,
    onPan,
  };
}

describe('VocalWaveformStrip', () => {
  it('pans by the whole song across the strip, and Escape puts the window back', () => {
    const { grab, pointer, key, onPan } = strip();
    pointer(grab, 'pointerdown', 100);
    pointer(grab, 'pointermove', 150);
    expect(onPan).toHaveBeenLastCalledWith(30);
    key(grab, { key: 'Escape' });
    expect(onPan).toHaveBeenLastCalledWith(20);
  });

  it('seeks on a press and on a drag, and a cancelled seek returns to where it began', () => {
    const { seek, pointer, onSeek } = strip();
    pointer(seek, 'pointerdown', 250);
    expect(onSeek).toHaveBeenLastCalledWith(50);
    pointer(seek, 'pointermove', 600);
    expect(onSeek).toHaveBeenLastCalledWith(100);
    pointer(seek, 'pointercancel', 600);
    expect(onSeek).toHaveBeenLastCalledWith(30);
  });

  it.each([
    ['seek', { key: 'ArrowRight' }, 31],
    ['seek', { key: 'ArrowLeft', shiftKey: true }, 25],
    ['seek', { key: 'End' }, 100],
    ['grab', { key: 'ArrowRight' }, 21],
    ['grab', { key: 'End' }, 90],
  ] as const)('the %s slider answers %j with %d', (which, init, value) => {
    const parts = strip();
    parts.key(parts[which], init);
    expect((which === 'seek' ? parts.onSeek : parts.onPan)).toHaveBeenLastCalledWith(value);
  });

  it('starts nothing while disabled', () => {
    const { seek, grab, pointer, key, onSeek, onPan } = strip(false);
    pointer(seek, 'pointerdown', 250);
    key(grab, { key: 'Home' });
    expect(onSeek).not.toHaveBeenCalled();
    expect(onPan).not.toHaveBeenCalled();
  });
});
