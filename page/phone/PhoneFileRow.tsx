import type { ChangeEvent } from 'react';
import { Button } from '../src/ui';

interface PhoneFileRowProps {
  busy: boolean;
  canSave: boolean;
  canExport: boolean;
  onImport: (file: File) => void;
  onOpen: (file: File) => void;
  onSave: () => void;
  onExport: () => void;
}

/** Hands the picked file on and clears the input, so the same file can be picked again. */
const picked = (use: (file: File) => void) => (event: ChangeEvent<HTMLInputElement>) => {
  const input = event.currentTarget;
  const file = input.files?.[0];
  input.value = '';
  if (file) use(file);
};

export function PhoneFileRow({ busy, canSave, canExport, onImport, onOpen, onSave, onExport }: PhoneFileRowProps) {
  return (
    <div className="phone-files">
      <label className="phone-file btn btn-default">
        Import vocal
        <input type="file" accept="audio/*" disabled={busy} onChange={picked(onImport)} />
      </label>
      <label className="phone-file btn btn-default">
        Open session
        <input type="file" accept=".qimphone" aria-label="Open phone session" disabled={busy} onChange={picked(onOpen)} />
      </label>
      <Button disabled={!canSave} onClick={onSave}>
        Save
      </Button>
      <Button disabled={!canExport} onClick={onExport}>
        Export WAV
      </Button>
    </div>
  );
}
