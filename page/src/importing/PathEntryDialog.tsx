// Typing a full path instead of using the file dialog: for sessions, singers, harmony files
// and files to preview. Only a path with something besides white space is passed on.
import { useId, useState, type FormEvent } from 'react';
import { Button, Modal } from '../ui';
import { pathEntryTexts, type PathEntryMode } from './pathEntryTexts';

export interface PathEntryDialogProps {
  mode: PathEntryMode;
  onClose: () => void;
  onChoose: (path: string) => void;
}

export function PathEntryDialog({ mode, onClose, onChoose }: PathEntryDialogProps) {
  const texts = pathEntryTexts[mode];
  const [text, setText] = useState('');
  const hintId = useId();
  const path = text.trim();
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (path !== '') onChoose(path);
  };
  return (
    <Modal labelledBy="audio-path-title" className="audio-preview path-entry" onClose={onClose}>
      <form onSubmit={submit} data-mode={mode}>
        <h2 id="audio-path-title">{texts.title}</h2>
        <p className="hint" id={hintId}>
          {texts.hint}
        </p>
        <label htmlFor="audio-file-path">{texts.label}</label>
        <input
          id="audio-file-path"
          className="select"
          type="text"
          autoComplete="off"
          spellCheck={false}
          placeholder={texts.placeholder}
          aria-describedby={hintId}
          value={text}
          data-dialog-focus
          onChange={(event) => setText(event.currentTarget.value)}
        />
        <div className="dialog-actions">
          <Button type="button" onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" variant="primary" disabled={path === ''}>
            {texts.submit}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
