// The singers' recordings decoded at the lead's rate and placed on the song's time line.
// Decoded audio is cached by rate and by render or asset, so moving a singer, a new song
// length or another singer's arrival decodes nothing again: only placement is redone.
import { currentAudio, currentRender } from '../../domain/session';
import { audioChannels, DEFAULT_PEAK_BUCKETS, mergedWaveformPeaks, peakLevel, type WaveformPeak } from '../../roll/audioBuffers';
import type { SingerTrack } from '../../vocal/singerTrack';
import { fitToSong } from './singerPlacement';

export type PlaySource = 'original' | 'corrected';

/** What a run needs of a singer; a run starts when the text of these changes. */
export interface SingerAudioDescription {
  id: string;
  assetId: string | null;
  renderId: string | null;
  offsetSeconds: number;
}

export interface SingerBuffer {
  id: string;
  /** At the lead's rate, the song's length. */
  buffer: AudioBuffer;
  /** Of the recording as decoded, before placement. */
  peaks: WaveformPeak[];
  peak: number;
}

/** The context a run decodes in and makes its buffers with. */
export type SingerAudioContext = Pick<BaseAudioContext, 'decodeAudioData' | 'createBuffer'>;

export interface SingerAudioDeps {
  originalAudio: (assetId: string) => Promise<ArrayBuffer>;
  correctedAudio: (renderId: string) => Promise<ArrayBuffer>;
  /** One channel, one frame, at the rate: every recording is resampled to the lead's rate. */
  createContext: (sampleRate: number) => SingerAudioContext;
}

interface Decoded {
  channels: Float32Array[];
  peaks: WaveformPeak[];
}

export function describeSingers(tracks: readonly SingerTrack[], source: PlaySource): SingerAudioDescription[] {
  return tracks.map((track) => ({
    id: track.id,
    assetId: currentAudio(track.session)?.assetId ?? null,
    renderId: source === 'corrected' ? (currentRender(track.session)?.render.renderId ?? null) : null,
    offsetSeconds: track.offsetSeconds,
  }));
}

export const decodeKey = (sampleRate: number, description: SingerAudioDescription) =>
  `${sampleRate}:${description.renderId ?? description.assetId}`;

export class SingerAudioCache {
  private readonly decoded = new Map<string, Decoded>();

  constructor(private readonly deps: SingerAudioDeps) {}

  clear(): void {
    this.decoded.clear();
  }

  /**
   * The placed buffers of one run, or null once `current` says a newer run took over. Only a
   * current run trims the cache to what it used.
   */
  async run(
    descriptions: readonly SingerAudioDescription[],
    sampleRate: number,
    songSeconds: number,
    current: () => boolean,
  ): Promise<SingerBuffer[] | null> {
    const context = this.deps.createContext(sampleRate);
    const used = new Set<string>();
    const records: SingerBuffer[] = [];
    for (const description of descriptions) {
      if (description.assetId === null) continue;
      const key = decodeKey(sampleRate, description);
      used.add(key);
      let decoded = this.decoded.get(key);
      if (!decoded) {
        const bytes = description.renderId
          ? await this.deps.correctedAudio(description.renderId)
          : await this.deps.originalAudio(description.assetId);
        if (!current()) return null;
        const audio = await context.decodeAudioData(bytes);
        const channels = audioChannels(audio);
        decoded = { channels, peaks: mergedWaveformPeaks(channels, DEFAULT_PEAK_BUCKETS) };
        this.decoded.set(key, decoded);
      }
      if (!current()) return null;
      const placed = fitToSong(decoded.channels, sampleRate, songSeconds, description.offsetSeconds);
      const buffer = context.createBuffer(placed.length, Math.max(1, placed[0]?.length ?? 0), sampleRate);
      placed.forEach((channel, c) => buffer.copyToChannel(channel, c));
      records.push({ id: description.id, buffer, peaks: decoded.peaks, peak: peakLevel(buffer) });
    }
    if (!current()) return null;
    for (const key of [...this.decoded.keys()]) if (!used.has(key)) this.decoded.delete(key);
    return records;
  }
}
