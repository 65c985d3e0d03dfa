// One preview of one path: the file's bytes from the core, its length from a media element,
// its waveform from a decoding context, then the element for listening. Closing at any step
// stops the load, tells the core to stop reading while it still is, and lets go of the
// element, the context and the object URL, so nothing holds the file afterwards.
import { desktopApi, normalizeError } from '../backend/client';
import { mpegDurationSeconds } from '../domain/mpegFrames';
import { previewLimitProblem } from '../domain/previewLimits';
import { durationSeconds, readWavHeader, type WavReading } from '../domain/wavHeader';
import { loadMediaDuration } from './loadMediaDuration';
import { previewMimeType, previewMimeTypes } from './previewFormats';
import { decodedSamples, wavSamples, type PreviewSamples } from './wavSamples';
import type { WaveformPeak } from '../roll/audioBuffers';
import { PREVIEW_BUCKETS, waveformScale, type PreviewWaveform } from './previewWaveform';

export const DECODE_FAILED = 'The waveform could not be decoded on this device. Try a WAV, MP3 or M4A copy.';
export const PLAYBACK_STOPPED = 'Preview playback stopped. Try choosing the file again.';
export const PLAYBACK_NOT_STARTED = 'Playback could not start. Check your audio output and try another preview.';

export interface PreviewView {
  waveform: PreviewWaveform | null;
  error: string | null;
  playing: boolean;
  position: number;
}

export const EMPTY_PREVIEW: PreviewView = Object.freeze({ waveform: null, error: null, playing: false, position: 0 });

/** What a preview needs from the core and the browser; tests give stand-ins. */
export interface PreviewServices {
  readFile: (path: string) => Promise<ArrayBuffer>;
  cancelRead: () => Promise<unknown>;
  createMedia: () => HTMLAudioElement;
  createContext: () => AudioContext;
  createUrl: (blob: Blob) => string;
  revokeUrl: (url: string) => void;
}

export const productPreviewServices: PreviewServices = Object.freeze({
  readFile: (path: string) => desktopApi.previewAudio({ sourcePath: path }),
  cancelRead: () => desktopApi.cancel(),
  createMedia: () => new Audio(),
  createContext: () => new AudioContext(),
  createUrl: (blob: Blob) => URL.createObjectURL(blob),
  revokeUrl: (url: string) => URL.revokeObjectURL(url),
});

class PreviewProblem extends Error {}

function refuse(problem: string | null): void {
  if (problem !== null) throw new PreviewProblem(problem);
}

const yieldToEventLoop = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * WebKitGTK's decoder ends the web process on some WAV layouts (three channels), so a WAV
 * whose header breaks the preview's limits reaches neither the media element nor the decoder.
 */
const wavLayoutProblem = (reading: WavReading): string | null =>
  reading.kind === 'header' ? previewLimitProblem(durationSeconds(reading), reading.channels) : null;

/** A damaged WAV header that the media element let through is not handed to the decoder. */
const wavDamaged = (reading: WavReading): string | null => (reading.kind === 'damaged' ? DECODE_FAILED : null);

/** Every channel's peaks, the page given a turn between channels; null once the load is closed. */
async function peaksOf(samples: PreviewSamples, signal: AbortSignal): Promise<WaveformPeak[][] | null> {
  const channels = [];
  for (let c = 0; c < samples.numberOfChannels; c += 1) {
    await yieldToEventLoop();
    if (signal.aborted) return null;
    channels.push(samples.peaks(c, PREVIEW_BUCKETS));
  }
  return channels;
}

/**
 * The media element's length when it finds one. WebKitGTK's reports 0 for a constant-bit-rate
 * MP3 without an info frame, as the app exports them, so such a file's frames tell it.
 */
function previewSeconds(elementSeconds: number, bytes: ArrayBuffer, mimeType: string): number {
  const found = Number.isFinite(elementSeconds) && elementSeconds > 0;
  if (found || mimeType !== previewMimeTypes.mp3) return elementSeconds;
  return mpegDurationSeconds(new Uint8Array(bytes)) ?? elementSeconds;
}

function errorText(failure: unknown): string {
  return failure instanceof Error ? failure.message : normalizeError(failure, 'preview_audio').message;
}

export class PreviewLoad {
  private readonly controller = new AbortController();
  private reading = false;
  private element: HTMLAudioElement | null = null;
  private context: AudioContext | null = null;
  private url: string | null = null;
  private duration = 0;
  private detach: (() => void) | null = null;

  constructor(
    private readonly path: string,
    private readonly services: PreviewServices,
    private readonly publish: (patch: Partial<PreviewView>) => void,
  ) {}

  async load(): Promise<void> {
    const signal = this.controller.signal;
    try {
      // A dialog opened and closed at once never reaches the core.
      await yieldToEventLoop();
      if (signal.aborted) return;
      this.reading = true;
      let bytes: ArrayBuffer;
      try {
        bytes = await this.services.readFile(this.path);
      } finally {
        this.reading = false;
      }
      if (signal.aborted) return;
      // The media element hands the file to the same decoder, so the layout goes first.
      const header = readWavHeader(bytes);
      refuse(wavLayoutProblem(header));
      const mimeType = previewMimeType(this.path);
      this.url = this.services.createUrl(new Blob([bytes], { type: mimeType }));
      const element = this.services.createMedia();
      element.preload = 'metadata';
      element.src = this.url;
      this.element = element;
      // The length comes from the file's metadata, so an over-long file is never decoded. A
      // WAV's own header has already passed the limits, so its peaks are read from its bytes
      // while the element opens it, which takes about a second for a ten-minute file.
      const opened = loadMediaDuration(element, signal);
      opened.catch(() => undefined);
      const wav = header.kind === 'header' ? wavSamples(bytes, header) : null;
      const wavPeaks = wav && (await peaksOf(wav, signal));
      const duration = previewSeconds(await opened, bytes, mimeType);
      refuse(previewLimitProblem(duration));
      refuse(wavDamaged(header));
      if (signal.aborted) return;
      const context = this.services.createContext();
      this.context = context;
      const samples =
        wav ??
        decodedSamples(
          await context.decodeAudioData(bytes).catch(() => {
            throw new PreviewProblem(DECODE_FAILED);
          }),
        );
      if (signal.aborted) return;
      // The size limit counts frames at the context's rate, whether or not it decoded them.
      const frames = Math.round((samples.length * context.sampleRate) / samples.sampleRate);
      refuse(previewLimitProblem(samples.length / samples.sampleRate, samples.numberOfChannels, frames));
      const channels = wavPeaks ?? (await peaksOf(samples, signal));
      if (channels === null) return;
      this.closeContext();
      if (signal.aborted) return;
      this.attach(element);
      this.duration = duration;
      this.publish({ waveform: { duration, channels, scale: waveformScale(channels) } });
    } catch (failure) {
      this.closeContext();
      if (!signal.aborted) this.publish({ error: errorText(failure) });
    }
  }

  close(): void {
    this.controller.abort();
    if (this.reading) {
      this.reading = false;
      // The core's cancelled answer reaches the aborted load, which drops it.
      this.services.cancelRead().catch(() => undefined);
    }
    this.detach?.();
    this.detach = null;
    const element = this.element;
    this.element = null;
    if (element) {
      element.pause();
      element.removeAttribute('src');
      element.load();
    }
    this.closeContext();
    if (this.url !== null) this.services.revokeUrl(this.url);
    this.url = null;
  }

  seek(seconds: number): void {
    if (!this.element) return;
    const time = Math.min(Math.max(seconds, 0), this.duration);
    this.element.currentTime = time;
    this.publish({ position: time });
  }

  playPause(): void {
    const element = this.element;
    if (!element || this.detach === null) return;
    if (!element.paused) {
      element.pause();
      return;
    }
    if (element.ended || element.currentTime >= this.duration) this.seek(0);
    element.play().catch(() => {
      if (this.element === element) this.publish({ error: PLAYBACK_NOT_STARTED, playing: false });
    });
  }

  stop(): void {
    this.element?.pause();
    this.seek(0);
  }

  private attach(element: HTMLAudioElement): void {
    const handlers: [string, () => void][] = [
      ['timeupdate', () => this.publish({ position: element.currentTime })],
      ['play', () => this.publish({ playing: true })],
      ['pause', () => this.publish({ playing: false })],
      ['ended', () => this.publish({ playing: false })],
      ['error', () => this.publish({ error: PLAYBACK_STOPPED, playing: false })],
    ];
    for (const [name, handler] of handlers) element.addEventListener(name, handler);
    this.detach = () => {
      for (const [name, handler] of handlers) element.removeEventListener(name, handler);
    };
  }

  private closeContext(): void {
    const context = this.context;
    this.context = null;
    if (context && context.state !== 'closed') context.close().catch(() => undefined);
  }
}
