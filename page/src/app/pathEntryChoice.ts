// Where a typed path goes: a file to hear first goes to the preview; a session file or a
// singer's recording goes straight to its flow, the path dialog closed before it starts.
import type { PathEntryMode } from '../importing/pathEntryTexts';
import type { FrameAction } from './frameState';

export interface PathEntryTargets {
  frame: (action: FrameAction) => void;
  openSession: (path: string) => void;
  addSinger: (path: string) => void;
  addHarmony: (path: string) => void;
}

export function choosePathEntry(mode: PathEntryMode, path: string, targets: PathEntryTargets): void {
  if (mode === 'vocal' || mode === 'backing') {
    targets.frame({ type: 'dialog/open', dialog: { kind: 'preview', path, purpose: mode } });
    return;
  }
  targets.frame({ type: 'dialog/close' });
  if (mode === 'session') targets.openSession(path);
  else if (mode === 'singer') targets.addSinger(path);
  else if (mode === 'harmony') targets.addHarmony(path);
}
