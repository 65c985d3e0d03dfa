// The media element's own reading of a file's length, bounded in time: a file the element
// cannot open, or never finishes opening, fails in words instead of hanging the dialog.

export const FORMAT_NOT_PREVIEWABLE = 'This audio format could not be previewed on this device. Try a WAV, MP3 or M4A copy.';
export const PREVIEW_CANCELLED = 'Preview cancelled.';
export const OPEN_TIMED_OUT = 'The audio could not be opened in time. Try another file.';
export const OPEN_TIMEOUT_MS = 15_000;

/** The part of a media element the wait uses. */
export type MediaForDuration = Pick<HTMLMediaElement, 'duration' | 'load' | 'addEventListener' | 'removeEventListener'>;

export function loadMediaDuration(element: MediaForDuration, signal: AbortSignal): Promise<number> {
  return new Promise<number>((resolve, reject) => {
    if (signal.aborted) {
      reject(new Error(PREVIEW_CANCELLED));
      return;
    }
    const settle = (finish: () => void) => {
      element.removeEventListener('loadedmetadata', onMetadata);
      element.removeEventListener('error', onError);
      signal.removeEventListener('abort', onAbort);
      clearTimeout(timer);
      finish();
    };
    const onMetadata = () => settle(() => resolve(element.duration));
    const onError = () => settle(() => reject(new Error(FORMAT_NOT_PREVIEWABLE)));
    const onAbort = () => settle(() => reject(new Error(PREVIEW_CANCELLED)));
    const timer = setTimeout(() => settle(() => reject(new Error(OPEN_TIMED_OUT))), OPEN_TIMEOUT_MS);
    element.addEventListener('loadedmetadata', onMetadata);
    element.addEventListener('error', onError);
    signal.addEventListener('abort', onAbort);
    element.load();
  });
}
