// What the preview knows of a file from its path alone: the media type its bytes are
// handed to the media element under, and whether the core could take it as the lead.
/** "vocal": the file may become the lead recording; "backing": the instrumental. */
export type PreviewPurpose = 'vocal' | 'backing';

export const previewMimeTypes: Readonly<Record<string, string>> = Object.freeze({
  wav: 'audio/wav',
  mp3: 'audio/mpeg',
  m4a: 'audio/mp4',
  aac: 'audio/aac',
  flac: 'audio/flac',
  ogg: 'audio/ogg',
  opus: 'audio/ogg',
  aif: 'audio/aiff',
  aiff: 'audio/aiff',
});

/** The media type of the text after the path's last ".", or "" for any other extension. */
export function previewMimeType(path: string): string {
  const dot = path.lastIndexOf('.');
  if (dot < 0) return '';
  const extension = path.slice(dot + 1).toLowerCase();
  return Object.hasOwn(previewMimeTypes, extension) ? previewMimeTypes[extension] : '';
}

/** The name shown for a path: its last component after a slash or backslash. */
export function previewFileName(path: string): string {
  return path.split(/[/\\]/).pop() || 'Audio';
}

/** The core's lead import reads WAV only. */
export function importableAsVocal(fileName: string): boolean {
  return /\.wav$/i.test(fileName);
}
