import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { ChainPlugin, ChainSlot } from '../domain/pluginChain';
import type { SongMarker } from '../domain/session';
import { chain, lane, slot } from '../testing/chains';
import { render, rerender } from '../testing/render';
import { LaneInspector } from './LaneInspector';
import { PluginBrowser } from './PluginBrowser';
import { filterPlugins } from './pluginList';
import { SlotInspector, type SidechainFacts } from './SlotInspector';
import { sidechainFacts } from './chainEditorModel';
import { shownTexts } from '../testing/sentences';

const plugins: ChainPlugin[] = [
  { classId: 'c1', name: 'Pro Compressor', vendor: 'Acme', category: 'dynamics' },
  { classId: 'c2', name: 'Plate Verb', vendor: 'Acme', category: 'space' },
  { classId: 'c3', name: 'Air EQ', vendor: 'Other', category: 'tone' },
  { classId: 'c4', name: 'Bus Suite', vendor: 'Acme', category: 'suite' },
];

const button = (host: HTMLElement, name: string) =>
  [...host.querySelectorAll('button')].find((b) => b.textContent?.trim() === name || b.getAttribute('aria-label') === name)!;
const click = (el: Element) => act(() => (el as HTMLElement).click());
function slide(input: HTMLInputElement, value: number) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, String(value));
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const readout = (host: HTMLElement, id: string) => host.querySelector(`output[for="${id}"]`)?.textContent;

describe('plugin search', () => {
  it.each([
    ['comp dyn', ['Pro Compressor']],
    ['  DYN   comp ', ['Pro Compressor']],
    ['acme', ['Bus Suite', 'Pro Compressor', 'Plate Verb']],
    ['', ['Bus Suite', 'Air EQ', 'Pro Compressor', 'Plate Verb']],
    ['verb tone', []],
  ])('"%s" finds %j, grouped suite, tone, dynamics, space', (search, names) => {
    expect(filterPlugins(plugins, search, 'all').flatMap((g) => g.entries.map((e) => e.name))).toEqual(names);
  });
});

describe('PluginBrowser', () => {
  const browse = (patch: Partial<Parameters<typeof PluginBrowser>[0]> = {}) =>
    render(<PluginBrowser plugins={plugins} targetLabel={null} onPick={() => {}} onCancelTarget={() => {}} status={null} {...patch} />);

  it('says nothing matches an empty search under a filter with no plugins', () => {
    const host = browse();
    click(button(host, 'Repair'));
    expect(button(host, 'Repair').getAttribute('aria-pressed')).toBe('true');
    expect(shownTexts(host)).toContain('No plugins match “”.');
    expect(host.querySelector('[aria-label="0 plugins"]')).not.toBeNull();
  });

  it('names the platform\u2019s plugin folders when the catalog is empty', () => {
    const host = browse({ plugins: [] });
    expect(shownTexts(host)).toContain('No VST3 effects were found in ~/.vst3, /usr/lib/vst3 or /usr/local/lib/vst3.');
  });

  it('keeps the entries during a rescan, with the button disabled', () => {
    const host = browse({ status: { busy: true, message: 'Rescanning installed VST3 plugins…' }, onRescan: () => {} });
    expect(host.querySelectorAll('.plugin-entry')).toHaveLength(4);
    expect(shownTexts(host)).toContain('Rescanning installed VST3 plugins…');
    expect(button(host, 'Rescan installed plugins').disabled).toBe(true);
  });

  it('picks an entry, and disables every entry once the chain is full', () => {
    const onPick = vi.fn();
    const host = browse({ onPick, targetLabel: 'Main chain · first plugin' });
    expect(shownTexts(host.querySelector('[role="status"]')!)).toContain('Main chain · first plugin');
    click(button(host, 'Air EQ'));
    expect(onPick).toHaveBeenCalledWith(plugins[2]);
    rerender(<PluginBrowser plugins={plugins} targetLabel={null} onPick={onPick} onCancelTarget={() => {}} status={null} full />);
    expect([...host.querySelectorAll<HTMLButtonElement>('.plugin-entry')].every((b) => b.disabled)).toBe(true);
  });
});

describe('SlotInspector', () => {
  const facts: SidechainFacts = { source: 'vocal' };
  const inspect = (s: ChainSlot, patch: Partial<Parameters<typeof SlotInspector>[0]> = {}) => {
    const onChange = vi.fn();
    const host = render(
      <SlotInspector chain={chain({ pre: [s] })} slot={s} sidechain={facts} onChange={onChange} onOpenEditor={() => {}} onRemove={() => {}} {...patch} />,
    );
    return { host, onChange };
  };

  it.each([
    ['a third wet', { mix: 0.333 }, 'mix-x', '33% wet'],
    ['the bottom of the output', { outputDb: -24 }, 'out-x', '−24 dB'],
    ['one step above 0', { outputDb: 0.5 }, 'out-x', '+0.5 dB'],
    ['0 dB', { outputDb: 0 }, 'out-x', '0 dB'],
    ['a stored level above the slider', { outputDb: 20 }, 'out-x', '+20 dB'],
  ])('reads %s', (_, patch, id, shown) => {
    const { host, onChange } = inspect(slot('x', patch));
    expect(readout(host, id)).toBe(shown);
    expect(onChange).not.toHaveBeenCalled();
  });

  it('stores whole percentages of the mix', () => {
    const { host, onChange } = inspect(slot('x', { mix: 0.333 }));
    slide(host.querySelector<HTMLInputElement>('#mix-x')!, 47);
    expect(onChange).toHaveBeenCalledWith({ mix: 0.47 });
  });

  it.each([
    [undefined, 'Loading…'],
    [0, 'None'],
    [1024, '1024 smp · 21.3 ms'],
  ])('reads a latency of %s frames as "%s"', (latency, shown) => {
    const { host } = inspect(slot('x'), { latency });
    const term = [...host.querySelectorAll('dt')].find((dt) => dt.textContent === 'Latency')!;
    expect(term.nextElementSibling?.textContent).toBe(shown);
  });

  it('names an unknown vendor and waits for the plugin\u2019s inputs without a report', () => {
    const { host } = inspect(slot('x', { plugin: { classId: 'c', name: 'Warm', vendor: '', category: 'tone' } }), { canEdit: false });
    expect(shownTexts(host)).toContain('Unknown vendor · Tone · VST3');
    expect(button(host, 'Open plugin window').disabled).toBe(true);
    expect(host.querySelector<HTMLButtonElement>('#sidechain-x')!.disabled).toBe(true);
    expect(shownTexts(host)).toContain('Checking the plugin’s inputs…');
  });

  it.each([
    ['master', 'Key from the vocal', ['Vocal, after its chain', 'Instrumental, after its chain']],
    ['harmonies', 'Key from the lead vocal', ['Lead vocal', 'Instrumental']],
    ['vocal', 'Key from the instrumental', null],
    ['instrumental', 'Key from the vocal', null],
  ])('on the %s the sidechain switch reads "%s"', (target, label, choices) => {
    const s = slot('x');
    const report = { sampleRate: 48_000, latency: 0, slots: { x: 0 }, sidechain: { x: true } };
    const { host } = inspect(s, { sidechain: sidechainFacts(target, chain({ pre: [s] }), report, s, () => {}) });
    expect(host.querySelector('#sidechain-x-label')?.textContent).toBe(label);
    const options = [...host.querySelectorAll('#sidechain-source-x option')].map((o) => o.textContent);
    expect(options.length > 0 ? options : null).toEqual(choices);
  });

  it('says when a plugin has no sidechain input', () => {
    const { host } = inspect(slot('x'), { sidechain: { source: 'vocal', available: false } });
    expect(shownTexts(host)).toContain('Plugin x has no sidechain input.');
    expect(host.querySelector('#sidechain-x')).toBeNull();
  });
});

describe('LaneInspector', () => {
  const markers: SongMarker[] = [
    { id: 'm2', label: '', seconds: 30 },
    { id: 'm1', label: 'Chorus', seconds: 12 },
  ];
  const inspect = (l = lane('l1', { sendDb: -10, returnDb: -4, slots: [slot('a')] }), m: SongMarker[] = markers) => {
    const onChange = vi.fn();
    const host = render(<LaneInspector chain={chain({ lanes: [l] })} lane={l} markers={m} onChange={onChange} onDryChange={() => {}} onRemove={() => {}} />);
    return { host, onChange, l };
  };

  it.each([
    [[slot('a')], 'Parallel lane · 1 plugin'],
    [[], 'Parallel lane · 0 plugins'],
  ])('counts the lane\u2019s plugins', (slots, shown) => {
    const { host } = inspect(lane('l1', { slots }));
    expect(shownTexts(host)).toContain(shown);
  });

  it('shows the lane level on markers without their own, with " · lane"', () => {
    const { host, onChange, l } = inspect(lane('l1', { sendDb: -10, sections: { on: true, target: 'send', levels: [] } }));
    expect(shownTexts(host)).toContain('Each marker starts a section. A section without its own level, and the song before Chorus, use the lane’s send.');
    expect(readout(host, 'section-l1-m1')).toBe('−10 dB · lane');
    expect(host.querySelector('label[for="section-l1-m2"]')?.textContent).toBe('Marker 2 · 00:30');
    slide(host.querySelector<HTMLInputElement>('#section-l1-m1')!, -3);
    expect(onChange).toHaveBeenCalledWith({ sections: { ...l.sections, levels: [{ markerId: 'm1', db: -3 }] } });
  });

  it('keeps own levels when the target switches, and disables everything while off', () => {
    const levels = [{ markerId: 'm1', db: -3 }];
    const { host } = inspect(lane('l1', { sendDb: -10, returnDb: -4, sections: { on: false, target: 'return', levels } }));
    expect(readout(host, 'section-l1-m1')).toBe('−3 dB');
    expect(readout(host, 'section-l1-m2')).toBe('−4 dB · lane');
    const controls = ['#sections-target-l1', '#section-l1-m1', '#section-l1-m2'].map((q) => host.querySelector<HTMLInputElement>(q)!);
    expect(controls.every((c) => c.disabled)).toBe(true);
    expect(button(host, 'Use the lane return for Chorus').disabled).toBe(true);
  });

  it('resets an own level to the lane\u2019s', () => {
    const sections = { on: true, target: 'send' as const, levels: [{ markerId: 'm1', db: -3 }] };
    const { host, onChange } = inspect(lane('l1', { sections }));
    click(button(host, 'Use the lane send for Chorus'));
    expect(onChange).toHaveBeenCalledWith({ sections: { ...sections, levels: [] } });
  });

  it('takes a return of up to +6 dB from its slider, and shows a file\u2019s +12 dB as it is', () => {
    const { host, onChange } = inspect();
    const returned = host.querySelector<HTMLInputElement>('#return-l1')!;
    slide(returned, 6);
    expect(onChange).toHaveBeenLastCalledWith({ returnDb: 6 });
    slide(returned, 6.5);
    expect(onChange).toHaveBeenLastCalledWith({ returnDb: 6 });
    expect(readout(inspect(lane('l1', { returnDb: 12 })).host, 'return-l1')).toBe('+12 dB');
  });

  it('shows a stored send below its slider as it is, and limits the name to 80 characters', () => {
    const { host, onChange } = inspect(lane('l1', { sendDb: -90 }), []);
    expect(readout(host, 'send-l1')).toBe('−90 dB');
    expect(host.querySelector<HTMLInputElement>('#name-l1')!.maxLength).toBe(80);
    expect(onChange).not.toHaveBeenCalled();
    expect(shownTexts(host)).toContain('Add song markers above the piano roll to change this lane’s level from one section to the next.');
  });
});
