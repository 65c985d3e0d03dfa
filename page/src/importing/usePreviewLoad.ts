// The preview dialog's load: one per path, started when the path is set and closed when it
// changes or the dialog goes, with the view it publishes while it is the current one.
import { useCallback, useEffect, useRef, useState } from 'react';
import { EMPTY_PREVIEW, PreviewLoad, type PreviewServices, type PreviewView } from './previewLoad';

export interface PreviewControls extends PreviewView {
  seek: (seconds: number) => void;
  playPause: () => void;
  stop: () => void;
}

export function usePreviewLoad(path: string, services: PreviewServices): PreviewControls {
  const [view, setView] = useState<PreviewView>(EMPTY_PREVIEW);
  const current = useRef<PreviewLoad | null>(null);

  useEffect(() => {
    setView(EMPTY_PREVIEW);
    const made: PreviewLoad = new PreviewLoad(path, services, (patch) => {
      if (current.current === made) setView((was) => ({ ...was, ...patch }));
    });
    current.current = made;
    void made.load();
    return () => {
      current.current = null;
      made.close();
    };
  }, [path, services]);

  const usable = view.waveform !== null && view.error === null;
  const seek = useCallback((seconds: number) => current.current?.seek(seconds), []);
  const playPause = useCallback(() => {
    if (usable) current.current?.playPause();
  }, [usable]);
  const stop = useCallback(() => current.current?.stop(), []);
  return { ...view, seek, playPause, stop };
}
