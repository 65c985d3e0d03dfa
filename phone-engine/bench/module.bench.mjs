// The module on a five-minute working copy, as the phone page drives it: load and analysis,
// the first render, a re-render after one note's pitch edit, one note's preview, and the
// module's memory at its peak (linear memory never shrinks, so its final size is its peak).
import { performance } from 'node:perf_hooks';
import { settings, start } from '../tests/engine.mjs';
import { song, wav } from '../tests/voice.mjs';

const BUDGET = { load: 15, render: 20, rerender: 5, preview: 1, memoryMiB: 512 };
const session = start();
const vocal = wav(song(300));
// Wall time is what the budget judges; processor time shows how much of it a busy machine took.
const cpu = {};
const timed = (name, run) => {
  const begin = performance.now();
  const used = process.cpuUsage();
  const result = run();
  if (result.status !== 0) throw new Error(JSON.stringify(result.reply).slice(0, 300));
  const { user, system } = process.cpuUsage(used);
  cpu[name] = (user + system) / 1e6;
  return [(performance.now() - begin) / 1000, result.reply];
};

const [load, { analysis }] = timed('load', () => session.load(vocal));
const base = settings();
const [render] = timed('render', () => session.command({ op: 'render', settings: base }));
const note = analysis.notes[Math.floor(analysis.notes.length / 2)];
const edited = settings({ noteOverrides: [{ mode: 'target', noteId: note.id, midi: Math.round(note.measuredMidi) + 1 }] });
const [rerender, { render: again }] = timed('rerender', () => session.command({ op: 'render', settings: edited }));
const [preview] = timed('preview', () => session.command({ op: 'preview', settings: edited, noteId: note.id }));
const memoryMiB = session.engine.memory.buffer.byteLength / 2 ** 20;

const figures = { load, render, rerender, preview, memoryMiB };
let over = false;
console.log(`phone engine, 300 s working copy, ${analysis.notes.length} notes, ${again.processing.reusedSections} of ${again.processing.sections} sections reused on re-render`);
for (const [name, value] of Object.entries(figures)) {
  const unit = name === 'memoryMiB' ? ' MiB' : ' s';
  const fits = value <= BUDGET[name];
  over ||= !fits;
  const processor = name in cpu ? `, ${cpu[name].toFixed(3)} s of processor time` : '';
  console.log(`  ${name.padEnd(10)} ${value.toFixed(name === 'memoryMiB' ? 0 : 3)}${unit} (budget ${BUDGET[name]}${unit}${processor})${fits ? '' : ' OVER BUDGET'}`);
}
process.exit(over ? 1 : 0);
