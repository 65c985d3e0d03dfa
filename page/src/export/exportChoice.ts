// What an export writes: the vocal, the instrumental, the effects, the format and the range,
// the rules that block an export, the default file name and the one-line summary.
import type { TimeRange } from '../roll/audioBuffers';

export type ExportVocal = 'corrected' | 'original';
export type ExportFormatKey = 'wav24' | 'wav16' | 'mp3-320' | 'mp3-192' | 'mp3-128';
export type ExportContentId = 'vocal' | 'mix' | 'original' | 'original-mix';

export interface ExportChoice {
  vocal: ExportVocal;
  instrumental: boolean;
  effects: boolean;
  format: ExportFormatKey;
  /** Null for the whole song. */
  range: TimeRange | null;
}

export interface ExportContent {
  id: ExportContentId;
  label: string;
  vocal: ExportVocal;
  instrumental: boolean;
}

export type ExportFormat =
  | { label: string; extension: 'wav'; bits: 16 | 24 }
  | { label: string; extension: 'mp3'; kbps: number };

export const defaultExportChoice: ExportChoice = Object.freeze({
  vocal: 'corrected',
  instrumental: false,
  effects: false,
  format: 'wav24',
  range: null,
});

export const exportContents: readonly ExportContent[] = Object.freeze([
  { id: 'vocal', label: 'Corrected vocal', vocal: 'corrected', instrumental: false },
  { id: 'mix', label: 'Corrected vocal + instrumental', vocal: 'corrected', instrumental: true },
  { id: 'original', label: 'Original vocal (untouched)', vocal: 'original', instrumental: false },
  { id: 'original-mix', label: 'Original vocal + instrumental', vocal: 'original', instrumental: true },
]);

export const exportFormats: Readonly<Record<ExportFormatKey, ExportFormat>> = Object.freeze({
  wav24: { label: 'WAV 24-bit', extension: 'wav', bits: 24 },
  wav16: { label: 'WAV 16-bit', extension: 'wav', bits: 16 },
  'mp3-320': { label: 'MP3 320 kbps', extension: 'mp3', kbps: 320 },
  'mp3-192': { label: 'MP3 192 kbps', extension: 'mp3', kbps: 192 },
  'mp3-128': { label: 'MP3 128 kbps', extension: 'mp3', kbps: 128 },
});

export const exportFormatKeys = Object.keys(exportFormats) as ExportFormatKey[];

export const MP3_SAMPLE_RATES: readonly number[] = Object.freeze([16000, 22050, 24000, 32000, 44100, 48000]);
const SHORTEST_RANGE_SECONDS = 0.05;
// 2.05 − 2 is 0.0499999… in binary: a loop typed as 50 ms must pass.
const RANGE_TOLERANCE_SECONDS = 1e-9;

export function exportContentId(choice: ExportChoice): ExportContentId {
  const row = exportContents.find((c) => c.vocal === choice.vocal && c.instrumental === choice.instrumental);
  return (row ?? exportContents[0]).id;
}

export function withExportContent(choice: ExportChoice, id: string): ExportChoice {
  const row = exportContents.find((c) => c.id === id) ?? exportContents[0];
  return { ...choice, vocal: row.vocal, instrumental: row.instrumental };
}

/** Exactly the stored render: the core can copy it as it is. */
export function isPlainRenderExport(choice: ExportChoice): boolean {
  return (
    choice.vocal === 'corrected' && !choice.instrumental && !choice.effects && choice.format === 'wav24' && !choice.range
  );
}

export interface ExportConditions {
  hasBacking: boolean;
  sampleRateHz: number | null;
}

export function exportProblem(choice: ExportChoice, { hasBacking, sampleRateHz }: ExportConditions): string | null {
  if (choice.instrumental && !hasBacking) return 'Add an instrumental in Tracks to export it with the vocal.';
  if (exportFormats[choice.format].extension === 'mp3' && sampleRateHz != null && !MP3_SAMPLE_RATES.includes(sampleRateHz)) {
    // Plain decimals, never a locale's: 88.2, 11.025. One sentence for every rate the encoder
    // lacks, a low one included.
    return `MP3 supports up to 48 kHz; this recording is ${String(sampleRateHz / 1000)} kHz. Choose WAV.`;
  }
  if (choice.range && choice.range.endSeconds - choice.range.startSeconds < SHORTEST_RANGE_SECONDS - RANGE_TOLERANCE_SECONDS) {
    return 'The loop selection is too short to export.';
  }
  return null;
}

export interface ExportFileInfo {
  defaultName: string;
  extension: string;
  filterName: string;
}

function baseName(fileName: string | null): string {
  const name = fileName ?? 'vocal';
  const dot = name.lastIndexOf('.');
  const base = dot >= 0 ? name.slice(0, dot) : name;
  return base || 'vocal';
}

export function exportFileInfo(choice: ExportChoice, leadFileName: string | null): ExportFileInfo {
  const format = exportFormats[choice.format];
  const content =
    choice.vocal === 'original'
      ? choice.instrumental
        ? 'original-mix'
        : 'original'
      : choice.instrumental
        ? 'mix'
        : 'corrected';
  const loop = choice.range ? '-loop' : '';
  return {
    defaultName: `${baseName(leadFileName)}-${content}${loop}.${format.extension}`,
    extension: format.extension,
    filterName: format.extension === 'wav' ? `${format.bits}-bit WAV` : 'MP3 audio',
  };
}

export function exportSummary(choice: ExportChoice, vocalChannels: number): string {
  const stereo = choice.instrumental || choice.effects || vocalChannels > 1;
  const vocal =
    choice.vocal === 'original'
      ? 'original vocal, no pitch or timing changes'
      : choice.effects
        ? 'corrected vocal'
        : 'raw corrected vocal';
  const withBacking = choice.instrumental ? ' with the instrumental' : '';
  const levels = choice.effects ? ', with mix effects' : choice.instrumental ? ', levels as set' : '';
  const loop = choice.range ? ' · loop only' : '';
  return `${stereo ? 'Stereo' : 'Mono'} ${exportFormats[choice.format].label} · ${vocal}${withBacking}${levels}${loop} · new file, never overwrites`;
}
