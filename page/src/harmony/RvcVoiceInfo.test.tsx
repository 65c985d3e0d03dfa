import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { giveLayoutBox } from '../testing/layoutStubs';
import { render } from '../testing/render';
import { newHarmonyVoice } from './harmonyVoice';
import { RvcVoiceInfo } from './RvcVoiceInfo';
import { shownTexts } from '../testing/sentences';

const model = { modelKey: 'rvc1-0123456789abcdef', modelName: 'My voice' };
const track = { ...newHarmonyVoice([], 2, 'h1'), rvc: { modelKey: 'rvc1-fedcba9876543210', modelName: 'Old voice' } };
const voice = { id: 'h1', status: 'ready' as const, samples: new Float32Array(2), buffer: null, peak: 0, peaks: [], updating: false, rvcStatus: 'error' as const };

const button = (host: HTMLElement, text: string) =>
  [...document.querySelectorAll('button')].find((element) => element.textContent?.includes(text)) ?? host.querySelector('nothing');

describe('RvcVoiceInfo', () => {
  it('a click pins the popover open; its actions choose the connected or the native voice', () => {
    const onChange = vi.fn();
    const connect = vi.fn();
    const host = render(<RvcVoiceInfo track={track} voice={voice} setup={{ model, error: null, loading: false, connect }} onChange={onChange} />);
    const trigger = host.querySelector<HTMLButtonElement>('.rvc-info-btn')!;
    giveLayoutBox(trigger);
    expect(trigger.getAttribute('aria-label')).toBe('RVC information for Third above: RVC needs attention');
    expect(trigger.dataset.state).toBe('error');
    act(() => trigger.click());
    expect(shownTexts(document.querySelector('[role="dialog"]')!)).toContain('The saved voice does not match the connected model. Connect its original folder, or choose the connected voice below.');
    act(() => (button(host, 'Use connected voice') as HTMLButtonElement).click());
    act(() => (button(host, 'Use native voice') as HTMLButtonElement).click());
    act(() => (button(host, 'Connect RVC folder') as HTMLButtonElement).click());
    expect(onChange.mock.calls).toEqual([[{ rvc: model }], [{ rvc: undefined }]]);
    expect(connect).toHaveBeenCalledOnce();
    act(() => trigger.click());
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });
});
