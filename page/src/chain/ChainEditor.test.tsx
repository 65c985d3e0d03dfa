import { act } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { PluginInfo } from '../domain/audio';
import { allSlots, emptyChain, type PluginChain } from '../domain/pluginChain';
import { chain, lane, slot } from '../testing/chains';
import { render, rerender } from '../testing/render';
import { ChainEditor, type ChainEditorProps } from './ChainEditor';
import { lanesReadout, latencyReadout, type ChainTrack } from './chainEditorModel';
import { presetLaneName } from './lanePresets';
import { shownTexts } from '../testing/sentences';

const info = (name: string, subCategories = ''): PluginInfo => ({ classId: `id-${name}`, name, vendor: 'Acme', subCategories, version: '1', bundle: '' });
const catalog = [info('Air EQ'), info('Big Reverb'), info('Pro Compressor')];

const track = (id: string, c: PluginChain = emptyChain(), patch: Partial<ChainTrack> = {}): ChainTrack => ({
  id,
  label: id.charAt(0).toUpperCase() + id.slice(1),
  color: 'main',
  chain: c,
  report: null,
  bypassed: false,
  flowing: false,
  source: { title: 'In', detail: 'in' },
  output: { title: 'Out', detail: 'out' },
  ...patch,
});

/** The editor over a live chain per track: onChange applies the update as the host would. */
function mount(tracks: ChainTrack[], patch: Partial<ChainEditorProps> = {}) {
  let current = tracks;
  const props = (): ChainEditorProps => ({
    requestedTrack: 'vocal',
    tracks: current,
    onChange,
    onBypassed: () => {},
    available: true,
    error: null,
    editing: new Set(),
    onOpenEditor: () => {},
    onReload: () => {},
    markers: [],
    listPlugins: () => Promise.resolve(catalog),
    ...patch,
  });
  const onChange = vi.fn((target: string, update: (c: PluginChain) => PluginChain) => {
    current = current.map((t) => (t.id === target ? { ...t, chain: update(t.chain) } : t));
    rerender(<ChainEditor {...props()} />);
  });
  const host = render(<ChainEditor {...props()} />);
  return { host, onChange, chainOf: (id = 'vocal') => current.find((t) => t.id === id)!.chain, update: (next: ChainTrack[], more: Partial<ChainEditorProps> = {}) => {
    current = next;
    patch = { ...patch, ...more };
    rerender(<ChainEditor {...props()} />);
  } };
}

const fixed = (vocal: PluginChain = emptyChain()) => [track('vocal', vocal), track('harmonies'), track('instrumental'), track('master')];
const flush = () => act(() => Promise.resolve());
const q = <T extends Element = HTMLButtonElement>(host: HTMLElement, selector: string) => host.querySelector<T>(selector)!;
const byText = (host: HTMLElement, name: string) =>
  [...host.querySelectorAll('button')].find((b) => b.textContent?.trim() === name || b.getAttribute('aria-label') === name)!;
const click = (el: Element) => act(() => (el as HTMLElement).click());
const key = (el: Element, k: string) => act(() => void el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true })));
const chip = (host: HTMLElement, name: string) => [...host.querySelectorAll('.chain-add-lane .chain-chip')].find((b) => b.textContent === name)!;
const tab = (host: HTMLElement, name: string) => [...host.querySelectorAll('[role="tab"]')].find((t) => t.textContent?.startsWith(name))!;

describe('ChainEditor', () => {
  // A wide window: the drawer starts open.
  beforeEach(() => void (window.innerWidth = 1280));

  it('starts with the drawer closed in a window under 1,100 px', () => {
    window.innerWidth = 1099;
    const { host } = mount(fixed());
    const drawer = q<HTMLElement>(host, '[aria-label="Chain tools"]');
    expect(drawer.hidden).toBe(true);
    click(byText(host, 'Plugins'));
    expect(drawer.hidden).toBe(false);
  });

  it('inserts the first pick as the first pre slot, selects it and turns to Details', async () => {
    const { host, chainOf } = mount(fixed());
    await flush();
    click(byText(host, 'Air EQ'));
    expect(chainOf().pre.map((s) => s.plugin.name)).toEqual(['Air EQ']);
    expect(tab(host, 'Details').getAttribute('aria-selected')).toBe('true');
    expect(q(host, '.chain-card').dataset.selected).toBe('true');
  });

  it('selects an empty lane\u2019s first position from its placeholder and turns to Plugins', async () => {
    const { host } = mount(fixed(chain({ lanes: [lane('l1', { name: 'Echo' })] })));
    await flush();
    click(byText(host, 'Details'));
    click(q(host, '.chain-ghost'));
    expect(tab(host, 'Plugins').getAttribute('aria-selected')).toBe('true');
    expect(shownTexts(q(host, '.plugin-target'))).toContain('Echo · first plugin');
    // The same "+" again clears it, and the target line goes back to the end of the chain.
    click(q(host, '[aria-label="Add plugin · Echo · first plugin"]'));
    expect(shownTexts(q(host, '.plugin-target'))).toContain('Add to end of chain');
  });

  it('shows no settings for an insertion point', () => {
    const { host } = mount(fixed());
    click(q(host, '.chain-insert'));
    click(byText(host, 'Details'));
    expect(shownTexts(host)).toContain('Select a plugin card or a lane to see its settings.');
  });

  it('adds preset lanes with free numbered names and the first fitting plugin', async () => {
    const { host, chainOf } = mount(fixed(chain({ lanes: [lane('a', { name: 'Reverb' }), lane('b', { name: 'Reverb 3' })] })));
    await flush();
    click(chip(host, 'Reverb'));
    click(chip(host, 'Delay'));
    const lanes = chainOf().lanes;
    expect(lanes.map((l) => [l.name, l.slots.map((s) => s.plugin.name), l.sendDb, l.returnDb])).toEqual([
      ['Reverb', [], 0, 0],
      ['Reverb 3', [], 0, 0],
      ['Reverb 2', ['Big Reverb'], -10, -6],
      ['Delay', [], -12, -8],
    ]);
    expect(q(host, '.chain-inspector h3').textContent).toBe('Delay');
  });

  it.each([
    [['Reverb'], 'Reverb', 'Reverb 2'],
    [['Reverb', 'Reverb 3'], 'Reverb', 'Reverb 2'],
    [['Delay 2'], 'Delay', 'Delay'],
  ])('names a preset lane beside %j', (names, name, next) => {
    expect(presetLaneName(names.map((n) => lane(n, { name: n })), name)).toBe(next);
  });

  it('removes the selected slot on Delete, but not while a slider has focus', () => {
    const { host, chainOf } = mount(fixed(chain({ pre: [slot('a'), slot('b')] })));
    click(q(host, '[data-slot="a"] .chain-card-face'));
    const slider = q<HTMLInputElement>(host, '#mix-a');
    slider.focus();
    key(slider, 'Delete');
    key(slider, 'Backspace');
    expect(chainOf().pre).toHaveLength(2);
    key(q(host, '.chain-stage'), 'Delete');
    expect(chainOf().pre.map((s) => s.id)).toEqual(['b']);
    expect(host.querySelector('[data-selected="true"]')).toBeNull();
  });

  it('keeps the search through a closed drawer and starts afresh after Details', async () => {
    const { host } = mount(fixed(chain({ pre: [slot('a')] })));
    await flush();
    const search = () => q<HTMLInputElement>(host, 'input[type="search"]');
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(search(), 'comp');
      search().dispatchEvent(new Event('input', { bubbles: true }));
    });
    click(byText(host, 'Plugins'));
    click(byText(host, 'Plugins'));
    expect([search().value, host.querySelectorAll('.plugin-entry').length]).toEqual(['comp', 1]);
    click(byText(host, 'Details'));
    click(tab(host, 'Plugins'));
    expect(search().value).toBe('');
  });

  it('clears the selection from the stage around the drawing, not from empty canvas space', () => {
    const { host } = mount(fixed(chain({ pre: [slot('a')] })));
    click(q(host, '[data-slot="a"] .chain-card-face'));
    click(q(host, '.chain-canvas'));
    expect(q(host, '.chain-card').dataset.selected).toBe('true');
    click(q(host, '.chain-stage'));
    expect(q(host, '.chain-card').dataset.selected).toBe('false');
  });

  it('clears the selection on Escape, but leaves keys in the overview alone', () => {
    const { host } = mount(fixed(chain({ pre: [slot('a')] })));
    click(q(host, '[data-slot="a"] .chain-card-face'));
    key(q(host, '.chain-overview-map'), 'Escape');
    expect(q(host, '.chain-card').dataset.selected).toBe('true');
    key(q(host, '.chain-stage'), 'Escape');
    expect(q(host, '.chain-card').dataset.selected).toBe('false');
  });

  it('zooms in three steps with the ends disabled', () => {
    const { host } = mount(fixed());
    const out = byText(host, 'Zoom out');
    expect(byText(host, 'Zoom in').disabled).toBe(true);
    click(out);
    click(out);
    expect(byText(host, 'Reset zoom').textContent).toBe('60%');
    expect(out.disabled).toBe(true);
    expect(q<HTMLDivElement>(host, '.chain-canvas').style.transform).toBe('scale(0.6)');
    click(byText(host, 'Reset zoom'));
    expect(byText(host, 'Reset zoom').textContent).toBe('100%');
  });

  it.each([
    ['no lanes', chain(), 'none'],
    ['one of two muted', chain({ lanes: [lane('a', { mute: true }), lane('b')] }), '1/2 on'],
    ['one of two soloed', chain({ lanes: [lane('a', { solo: true }), lane('b')] }), '1/2 on'],
  ])('reads the lanes with %s', (_, c, shown) => {
    expect(lanesReadout(c)).toBe(shown);
  });

  it.each([
    ['no plugins', chain(), null, '—'],
    ['plugins without a report', chain({ pre: [slot('a')] }), null, 'loading…'],
    [
      'the longest path',
      chain({ pre: [slot('p')], dry: { levelDb: 0, mute: false, slots: [slot('d')] }, lanes: [lane('l', { slots: [slot('x')] })] }),
      { sampleRate: 48_000, latency: 0, slots: { p: 512, x: 1024, d: 256 }, sidechain: {} },
      '32.0 ms',
    ],
  ])('reads the latency with %s', (_, c, report, shown) => {
    expect(latencyReadout(c, report)).toBe(shown);
  });

  it('falls back to the lead when the shown singer goes, and to the bus for a voice', () => {
    const singer = track('singer:s1', chain({ pre: [slot('x')] }), { label: 'Ana' });
    const voice = track('harmony:h1', emptyChain(), { label: 'Third above' });
    const { host, update } = mount([...fixed(), singer, voice], { requestedTrack: 'singer:s1' });
    expect(tab(host, 'Vocals').getAttribute('aria-selected')).toBe('true');
    expect(tab(host, 'Ana').getAttribute('aria-selected')).toBe('true');
    update(fixed());
    expect(tab(host, 'Vocal').getAttribute('aria-selected')).toBe('true');
    expect(host.querySelector('.chain-subtabs')).toBeNull();
    update([...fixed(), voice], { requestedTrack: 'harmony:h1' });
    update(fixed());
    expect(tab(host, 'Harmonies').getAttribute('aria-selected')).toBe('true');
    expect(tab(host, 'Bus').getAttribute('aria-selected')).toBe('true');
  });

  it('counts a family\u2019s slots on its main tab', () => {
    const singer = track('singer:s1', chain({ pre: [slot('x'), slot('y')] }), { label: 'Ana' });
    const { host } = mount([...fixed(chain({ pre: [slot('a')] })), singer]);
    expect(tab(host, 'Vocals').textContent).toBe('Vocals3');
    expect(tab(host, 'Lead vocal').textContent).toBe('Lead vocal1');
  });

  it('shows the plugin error with "Reload chains" and waits without a report', async () => {
    const onReload = vi.fn();
    const onOpenEditor = vi.fn();
    const { host } = mount(fixed(chain({ pre: [slot('a')] })), { error: 'Streams are refused here.', onReload, onOpenEditor });
    await flush();
    expect(shownTexts(q(host, '[role="alert"]'))).toContain('Streams are refused here.');
    click(byText(host, 'Reload chains'));
    expect(onReload).toHaveBeenCalledTimes(1);
    expect(shownTexts(host)).toContain('Latency loading…');
    click(q(host, '[data-slot="a"] .chain-card-face'));
    expect(byText(host, 'Open plugin window').disabled).toBe(true);
    expect(q(host, '#sidechain-a').disabled).toBe(true);
    // The card's own button always asks; the host decides.
    click(byText(host, 'Open Plugin a window'));
    expect(onOpenEditor).toHaveBeenCalledWith('vocal', 'a');
  });

  it('offers no reload when no chain has plugins', () => {
    const { host } = mount(fixed(), { error: 'A plugin window failed.' });
    expect(q(host, '[role="alert"]').textContent).toBe('A plugin window failed.');
    expect(byText(host, 'Reload chains')).toBeUndefined();
  });

  it.each([
    ['a failed listing', () => Promise.reject({ code: 'not_implemented', message: 'Plugins are not in this build.' }), 'Plugins are not in this build.', false],
    ['a failure without words', () => Promise.reject(new Error('')), 'The plugin scan failed.', false],
  ])('shows %s as the browser\u2019s status and offers a rescan', async (_, listPlugins, shown, disabled) => {
    const { host } = mount(fixed(), { listPlugins });
    await flush();
    expect(q(host, '.plugin-list-line').textContent).toBe(shown);
    expect(byText(host, 'Rescan installed plugins').disabled).toBe(disabled);
  });

  it('lists nothing and offers no rescan while plugins are unavailable', () => {
    const listPlugins = vi.fn(() => Promise.resolve(catalog));
    const { host } = mount(fixed(), { available: false, listPlugins });
    expect(q(host, '.plugin-list-line').textContent).toBe('Plugins run in the desktop app.');
    expect(byText(host, 'Rescan installed plugins')).toBeUndefined();
    expect(listPlugins).not.toHaveBeenCalled();
  });

  // Chains at the limits are large to draw in jsdom: these two get time for it.
  it('disables the add-lane chips at 16 lanes', async () => {
    const sixteen = Array.from({ length: 16 }, (_, i) => lane(`l${i}`, { name: `L${i}` }));
    const { host } = mount(fixed(chain({ lanes: sixteen })));
    await flush();
    const chips = [...host.querySelectorAll<HTMLButtonElement>('.chain-add-lane .chain-chip')];
    expect(chips.map((b) => b.disabled)).toEqual([true, true, true, true]);
  }, 20_000);

  it('disables the plugins at 48 slots, and a preset lane then gets none', async () => {
    const many = Array.from({ length: 48 }, (_, i) => slot(`s${i}`));
    const { host, chainOf } = mount(fixed(chain({ pre: many.slice(0, 47), lanes: [lane('x', { slots: [many[47]] })] })));
    await flush();
    expect([...host.querySelectorAll<HTMLButtonElement>('.plugin-entry')].map((b) => b.disabled)).toEqual([true, true, true]);
    click(chip(host, 'Reverb'));
    const added = chainOf().lanes[1];
    expect([added.name, added.slots.length, allSlots(chainOf()).length]).toEqual(['Reverb', 0, 48]);
  }, 20_000);

  it('keeps the stored levels when the sections\u2019 target switches', () => {
    const levels = [{ markerId: 'm1', db: -3 }];
    const c = chain({ lanes: [lane('l1', { sections: { on: true, target: 'send', levels } })] });
    const { host, chainOf } = mount(fixed(c), { markers: [{ id: 'm1', label: 'Verse', seconds: 4 }] });
    click([...host.querySelectorAll('.chain-row-name')].find((b) => b.textContent === 'Lane l1')!);
    const select = q<HTMLSelectElement>(host, '#sections-target-l1');
    act(() => {
      select.value = 'return';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(chainOf().lanes[0].sections).toEqual({ on: true, target: 'return', levels });
  });
});
