// The metronome as the player schedules it: the click buffer cached per song length and
// grid, one source started with the lead, through a delay node of the mix's latency
// straight to the output, so plugins, effects and exports never see it.
import { meterOfView, type Meter, type ShortBar } from '../roll/meter';
import { CLICK_RATE, renderClickTrack } from './clickTrack';
import { DEFAULT_METRONOME_LEVEL, loopOffset, type Loop } from './playbackTimeline';

export interface ClickGrid {
  bpm: number;
  phaseSeconds: number;
  beatsPerBar?: number;
  meter?: Meter | null;
  shortBars?: readonly ShortBar[] | null;
}

export const DEFAULT_GRID: ClickGrid = Object.freeze({ bpm: 120, phaseSeconds: 0, beatsPerBar: 4 });
const MAX_DELAY_SECONDS = 5;
const CLICK_GAIN = 0.25;

export interface ClickSettings {
  metronome: boolean;
  level: number | undefined;
  grid: ClickGrid;
}

/** What restarts the click when it changes: on/off, level and every grid field. */
export const clickSettingsKey = (s: ClickSettings): string => JSON.stringify([s.metronome, s.level ?? DEFAULT_METRONOME_LEVEL, s.grid]);

export class ClickPlayer {
  private delay: DelayNode;
  private source: AudioBufferSourceNode | null = null;
  private gain: GainNode | null = null;
  private buffer: AudioBuffer | null = null;
  private key = '';

  constructor(private readonly context: BaseAudioContext) {
    this.delay = this.newDelay(0);
  }

  private newDelay(seconds: number): DelayNode {
    const delay = this.context.createDelay(MAX_DELAY_SECONDS);
    delay.delayTime.value = Math.min(MAX_DELAY_SECONDS, Math.max(0, seconds));
    delay.connect(this.context.destination);
    return delay;
  }

  /** Keeps clicks on the beat of the delayed mix. */
  setLatency(seconds: number): void {
    this.delay.delayTime.setValueAtTime(Math.min(MAX_DELAY_SECONDS, Math.max(0, seconds)), this.context.currentTime);
  }

  /** A new delay drops the clicks still inside the old one. */
  replaceDelay(latency: number): void {
    this.delay.disconnect();
    this.delay = this.newDelay(latency);
  }

  /** Rendered again only when the song length or the grid changes; kept across on and off. */
  bufferFor(settings: ClickSettings, songSeconds: number | null): AudioBuffer | null {
    if (!settings.metronome || songSeconds === null) return null;
    const key = JSON.stringify([songSeconds, settings.grid]);
    if (this.buffer === null || key !== this.key) {
      const grid = settings.grid;
      const meter = meterOfView(grid);
      const samples = renderClickTrack(songSeconds, grid.bpm, grid.phaseSeconds, { meter, shortBars: grid.shortBars ?? [] });
      const buffer = this.context.createBuffer(1, Math.max(1, samples.length), CLICK_RATE);
      buffer.getChannelData(0).set(samples);
      this.buffer = buffer;
      this.key = key;
    }
    return this.buffer;
  }

  /** Starts at context time `when` from song position `position`; an audition's end cuts it. */
  start(
    settings: ClickSettings,
    songSeconds: number | null,
    when: number,
    position: number,
    speed: number,
    loop: Loop | null,
    auditionEnd: number | null,
  ): void {
    this.stop();
    const buffer = this.bufferFor(settings, songSeconds);
    if (!buffer) return;
    const source = this.context.createBufferSource();
    source.buffer = buffer;
    source.playbackRate.value = speed;
    const gain = this.context.createGain();
    gain.gain.value = (settings.level ?? DEFAULT_METRONOME_LEVEL) * CLICK_GAIN;
    let from = position;
    if (auditionEnd === null && loop) {
      source.loop = true;
      source.loopStart = loop.startSeconds;
      source.loopEnd = loop.endSeconds;
      from = loop.startSeconds + loopOffset(position, loop);
    }
    if (from >= buffer.duration || from < 0 || (auditionEnd !== null && auditionEnd <= from)) return;
    source.connect(gain).connect(this.delay);
    this.source = source;
    this.gain = gain;
    source.onended = () => {
      source.disconnect();
      gain.disconnect();
      if (this.source === source) {
        this.source = null;
        this.gain = null;
      }
    };
    if (auditionEnd !== null) source.start(when, from, auditionEnd - from);
    else source.start(when, from);
  }

  stop(): void {
    const { source, gain } = this;
    this.source = null;
    this.gain = null;
    if (!source || !gain) return;
    source.onended = null;
    try {
      source.stop();
    } catch {
      // a source that never started
    }
    source.disconnect();
    gain.disconnect();
  }

  get playing(): boolean {
    return this.source !== null;
  }

  setRate(speed: number, at: number): void {
    this.source?.playbackRate.setValueAtTime(speed, at);
  }

  close(): void {
    this.stop();
    this.delay.disconnect();
  }
}
