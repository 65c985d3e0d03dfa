// The path-entry dialog's words for each of its five uses.

export type PathEntryMode = 'session' | 'singer' | 'harmony' | 'vocal' | 'backing';

export interface PathEntryTexts {
  title: string;
  hint: string;
  label: string;
  placeholder: string;
  submit: string;
}

const AUDIO_PATH = { title: 'Open audio by file path', label: 'Audio file path', placeholder: '/home/you/Downloads/vocal.wav' };

const PREVIEWED: PathEntryTexts = {
  ...AUDIO_PATH,
  hint: 'Paste the full path to a local audio file. You’ll see a preview before importing it.',
  submit: 'Preview this file',
};

export const pathEntryTexts: Readonly<Record<PathEntryMode, PathEntryTexts>> = Object.freeze({
  session: {
    title: 'Open saved session',
    hint: 'Paste the full path to your .pmsession file.',
    label: 'Session file path',
    placeholder: '/home/you/Documents/Vocal.pmsession',
    submit: 'Open session',
  },
  singer: {
    ...AUDIO_PATH,
    hint: 'Paste the full path to a vocal WAV. This singer gets separate analysis and tuning controls.',
    submit: 'Add vocal track',
  },
  harmony: {
    ...AUDIO_PATH,
    hint: 'Paste the full path to a local audio file. It is added as a harmony track, playing from the start of your recording.',
    submit: 'Add as harmony',
  },
  vocal: PREVIEWED,
  backing: PREVIEWED,
});
