// The piano roll's frames in the real app over a song of 3,000 sung notes: a generated ten
// minutes of fast runs is imported and analysed by the real core, the roll is zoomed in as a
// user would, and the page records its animation-frame intervals while WebDriver's mouse drags
// a note up and down (cancelled with Escape, so nothing is rendered behind it) and while it
// drags the waveform strip's window to pan the view. Prints p50 and p95 of each case against
// the 33 ms frame and exits non-zero when a p95 misses it or the song has too few notes. Frame
// times follow the machine's load; the CPU time the main thread of the app's web process
// spends per pointer move is printed beside them, a figure the load hardly moves.
// Run by scripts/bench through scripts/app-run (Xvfb and the app's own build tree).
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { clickButton, clickLabelled, closeTrackSettings, leadBadgeIs, openTrackSettings, pointer } from './clicks.mjs';
import { BINARY, saveArtefact, waitFor, withFreshApp } from './harness.mjs';

const FRAME_MS = 33;
const NOTES = 3000;
// The longest vocal the app imports, sung in fast runs of about five notes a second.
const SONG_SECONDS = 600;
// The zoom a user edits at: a few dozen notes across the plot.
const EDIT_SPAN_SECONDS = 10;
const ROUNDS = 3;
const STEPS = 60;
const STEP_MS = 33;

function busySong(folder) {
  mkdirSync(folder, { recursive: true });
  const song = join(folder, 'fast runs.wav');
  execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${song}`, `--seconds=${SONG_SECONDS}`, '--seed=1', '--runs']);
  return song;
}

// The page keeps every animation frame's time and every pointer move's; the frames of a case
// are those that begin between its first move and its last, so the idle frames around it do
// not count and a slow frame the last move starts does.
const startRecording = (session) =>
  session.execute(`
    const bench = { frames: [], moves: [], on: true };
    window.__bench = bench;
    window.addEventListener('pointermove', (event) => bench.moves.push(event.timeStamp), { capture: true, passive: true });
    requestAnimationFrame(function tick(time) {
      if (!bench.on) return;
      bench.frames.push(time);
      requestAnimationFrame(tick);
    });`);

const frameIntervals = (session) =>
  session.execute(`
    const bench = window.__bench;
    bench.on = false;
    const first = bench.moves[0];
    const last = bench.moves[bench.moves.length - 1];
    const intervals = [];
    for (let i = 1; i < bench.frames.length; i += 1) {
      if (bench.frames[i - 1] >= first && bench.frames[i - 1] <= last) intervals.push(bench.frames[i] - bench.frames[i - 1]);
    }
    return intervals;`);

// The main thread of this run's web process (found by the run's mark in its environment): the
// page's JavaScript, style, layout and painting run there; the audio and the process's other
// threads, which spend the same whatever the gesture, are left out.
function webProcessTicks() {
  const mark = `PELMORA_APP_RUN=${process.env.PELMORA_APP_RUN}`;
  let ticks = 0;
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(mark)) continue;
      // utime and stime, the 14th and 15th fields, counted after the command name's parenthesis.
      const fields = readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // A process that ended meanwhile spends nothing more.
    }
  }
  return ticks;
}
const TICK_MS = 1000 / Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

async function measure(session, gesture, cpu) {
  await startRecording(session);
  const before = webProcessTicks();
  await gesture();
  // The interval the last move falls in is closed by the first frame after it.
  await waitFor(session, 'return window.__bench.frames.at(-1) > window.__bench.moves.at(-1)', 5000);
  cpu.push(((webProcessTicks() - before) * TICK_MS) / STEPS);
  return frameIntervals(session);
}

/** The visible note nearest the plot's middle whose bar is wide enough to grab, and a lane's height. */
const middleNote = (session) =>
  session.execute(`
    const svg = document.querySelector('.piano-plot .pitch-lanes');
    const plot = document.querySelector('.piano-plot').getBoundingClientRect();
    const lanes = Number(svg.dataset.pitchHigh) - Number(svg.dataset.pitchLow) + 1;
    const middle = plot.x + plot.width / 2;
    const bars = [...svg.querySelectorAll('.piano-note .note-before')]
      .map((bar) => bar.getBoundingClientRect())
      .filter((r) => r.width >= 12 && r.x > plot.x && r.right < plot.right && r.y > plot.y + 60 && r.bottom < plot.bottom - 60)
      .map((r) => ({ x: r.x + r.width / 2, y: r.y + r.height / 2 }));
    bars.sort((a, b) => Math.abs(a.x - middle) - Math.abs(b.x - middle));
    return bars.length > 0 ? { ...bars[0], lane: plot.height / lanes } : null;`);

const stripGrab = (session) =>
  session.execute(`
    const r = document.querySelector('.strip-window-grab').getBoundingClientRect();
    const strip = document.querySelector('.vocal-waveform-strip').getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2, room: strip.right - r.right };`);

const at = (x, y, duration = STEP_MS) => ({ type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport', duration });

// Up a lane and a half and back down, over and over, never releasing; Escape then cancels the
// drag before the button comes up, so the song is left as it was.
async function dragNote(session, note) {
  const moves = Array.from({ length: STEPS }, (_, i) => at(note.x, note.y - note.lane * 1.5 * Math.sin((Math.PI * (i + 1)) / 20) ** 2));
  const mouse = [at(note.x, note.y, 0), { type: 'pointerDown', button: 0 }, ...moves, { type: 'pause' }, { type: 'pause' }, { type: 'pointerUp', button: 0 }];
  const pauses = Array.from({ length: mouse.length - 3 }, () => ({ type: 'pause' }));
  const keys = [...pauses, { type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }, { type: 'pause' }];
  await session.call('POST', '/actions', {
    actions: [
      { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: mouse },
      { type: 'key', id: 'keyboard', actions: keys },
    ],
  });
  await session.call('DELETE', '/actions');
}

// The strip's window dragged right, a few pixels a frame: tens of seconds of song a frame.
async function pan(session) {
  const grab = await stripGrab(session);
  const step = Math.max(1, Math.min(4, grab.room / STEPS));
  await pointer(session, [
    at(grab.x, grab.y, 0),
    { type: 'pointerDown', button: 0 },
    ...Array.from({ length: STEPS }, (_, i) => at(grab.x + step * (i + 1), grab.y)),
    { type: 'pointerUp', button: 0 },
  ]);
}

const percentile = (values, p) => {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

const song = busySong(join(process.env.TMPDIR ?? '/tmp', `roll-bench-${process.pid}`));
let failed = false;
await withFreshApp([`--automation-open-answer=${song}`], async ({ session }) => {
  await waitFor(session, 'return document.querySelector(".connection")?.dataset.state === "connected"', 20000);
  await clickButton(session, 'Import a vocal…');
  await clickButton(session, 'Open audio…');
  await clickButton(session, 'Import this WAV', 120000);
  await openTrackSettings(session, 'Lead vocal');
  await clickButton(session, 'Analyse', 300000);
  // Measured once the correction has rendered, so no render competes with the frames.
  await waitFor(session, leadBadgeIs('Current'), 1200000);
  await closeTrackSettings(session);
  await clickButton(session, 'Piano roll');
  await waitFor(session, 'return !!document.querySelector(".piano-plot[data-seekable]")', 120000);

  const label = await session.execute('return document.querySelector(".piano-timeline").getAttribute("aria-label")');
  const notes = Number(/with (\d+) sung notes/.exec(label)?.[1] ?? 0);
  console.log(`${notes >= NOTES ? 'ok  ' : 'FEW '} ${notes} sung notes analysed (${NOTES} wanted)`);
  failed ||= notes < NOTES;

  const span = () => session.execute('return Number(document.querySelector(".piano-plot .pitch-lanes").dataset.timeSpan)');
  while ((await span()) > EDIT_SPAN_SECONDS) {
    const before = await span();
    await clickLabelled(session, 'Zoom time in');
    await waitFor(session, `return Number(document.querySelector(".piano-plot .pitch-lanes").dataset.timeSpan) < ${before}`);
  }
  const cases = { 'note drag': [], pan: [] };
  const cpu = { 'note drag': [], pan: [] };
  for (let round = 0; round < ROUNDS; round += 1) {
    const note = await middleNote(session);
    if (!note) throw new Error('no note to grab in the shown window');
    cases['note drag'].push(...(await measure(session, () => dragNote(session, note), cpu['note drag'])));
    cases.pan.push(...(await measure(session, () => pan(session), cpu.pan)));
  }
  console.log(`machine load ${readFileSync('/proc/loadavg', 'utf8').split(' ')[0]}`);
  saveArtefact('roll-bench.png', Buffer.from(await session.screenshot(), 'base64'));
  console.log(`zoomed to ${(await span()).toFixed(1)} s of the song`);
  for (const [name, intervals] of Object.entries(cases)) {
    const p95 = percentile(intervals, 95);
    const ok = intervals.length > 0 && p95 <= FRAME_MS;
    failed ||= !ok;
    console.log(
      `${ok ? 'ok  ' : 'SLOW'} ${name} frames: p50 ${percentile(intervals, 50).toFixed(1)} ms, p95 ${p95.toFixed(1)} ms, ` +
        `worst ${Math.max(...intervals).toFixed(1)} ms (${intervals.length} frames); ` +
        `page thread CPU ${cpu[name].map((ms) => ms.toFixed(1)).join(' / ')} ms a move`,
    );
  }
});
process.exit(failed ? 1 : 0);
