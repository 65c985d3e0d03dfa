// A test page with the chain editor over a host of its own: a vocal chain with two lanes, one
// of them empty, or (?largest) a chain at the model's limits, for the browser suite, its
// screenshots and the selection benchmark. window.chainFlowing switches the flow of audio.
import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../src/styles/shared.css';
import '../src/styles/desktop.css';
import '../src/chain/chain.css';
import './tracks-fixture.css';
import { ChainEditor } from '../src/chain/ChainEditor';
import type { ChainTrack } from '../src/chain/chainEditorModel';
import type { PluginInfo } from '../src/domain/audio';
import { emptyChain, type ChainCategory, type ChainSlot, type PluginChain } from '../src/domain/pluginChain';

const host = window as unknown as { chainFlowing: (on: boolean) => void };
const categories: ChainCategory[] = ['tone', 'dynamics', 'space', 'repair', 'voice', 'suite', 'utility'];
const slot = (id: string, name: string, i: number, patch: Partial<ChainSlot> = {}): ChainSlot => ({
  id,
  plugin: { classId: `c-${id}`, name, vendor: 'Fixture Audio', category: categories[i % categories.length] },
  bypass: false,
  mix: 1,
  outputDb: 0,
  ...patch,
});
const lane = (id: string, name: string, color: 'violet' | 'pink' | 'blue', slots: ChainSlot[]) => ({
  id,
  name,
  color,
  sendDb: -10,
  returnDb: -6,
  mute: false,
  solo: false,
  slots,
});

const twoLanes: PluginChain = {
  pre: [slot('eq', 'Air EQ', 0), slot('comp', 'Pro Compressor', 1, { mix: 0.8 })],
  dry: { levelDb: 0, mute: false, slots: [] },
  lanes: [lane('verb', 'Reverb', 'violet', [slot('plate', 'Plate Reverb', 2, { preset: 'Vocal plate' })]), lane('echo', 'Delay', 'pink', [])],
  post: [slot('lim', 'Limiter', 1, { bypass: true })],
};

// 16 lanes and 48 plugins: 8 in the main row, 8 on the dry path, 2 on each lane.
const largest: PluginChain = {
  pre: Array.from({ length: 4 }, (_, i) => slot(`p${i}`, `Pre ${i}`, i)),
  dry: { levelDb: -3, mute: false, slots: Array.from({ length: 8 }, (_, i) => slot(`d${i}`, `Dry ${i}`, i)) },
  lanes: Array.from({ length: 16 }, (_, l) => lane(`l${l}`, `Lane ${l}`, 'blue', [slot(`l${l}a`, `Lane ${l} A`, l), slot(`l${l}b`, `Lane ${l} B`, l + 1)])),
  post: Array.from({ length: 4 }, (_, i) => slot(`q${i}`, `Post ${i}`, i)),
};

const catalog: PluginInfo[] = ['Air EQ', 'Pro Compressor', 'Plate Reverb', 'Tape Echo', 'Limiter'].map((name) => ({
  classId: `c-${name}`,
  name,
  vendor: 'Fixture Audio',
  subCategories: '',
  version: '1',
  bundle: '',
}));
const track = (id: string, label: string, chain: PluginChain, flowing: boolean): ChainTrack => ({
  id,
  label,
  color: 'main',
  chain,
  report: null,
  bypassed: false,
  flowing,
  source: { title: 'Corrected vocal', detail: 'take-3.wav' },
  output: { title: 'Vocal effects', detail: 'Into the mix' },
});

function Fixture() {
  const [vocal, setVocal] = useState(new URLSearchParams(location.search).has('largest') ? largest : twoLanes);
  const [flowing, setFlowing] = useState(false);
  useEffect(() => {
    host.chainFlowing = setFlowing;
  }, []);
  const tracks = [
    track('vocal', 'Vocal', vocal, flowing),
    track('harmonies', 'Harmonies', emptyChain(), false),
    track('instrumental', 'Instrumental', emptyChain(), false),
    track('master', 'Master', emptyChain(), false),
  ];
  return (
    <div className="chain-fixture">
      <ChainEditor
        requestedTrack="vocal"
        tracks={tracks}
        onChange={(target, update) => target === 'vocal' && setVocal(update)}
        onBypassed={() => {}}
        available
        error={null}
        editing={new Set()}
        onOpenEditor={() => {}}
        onReload={() => {}}
        markers={[]}
        listPlugins={() => Promise.resolve(catalog)}
      />
    </div>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Fixture />
  </StrictMode>,
);
