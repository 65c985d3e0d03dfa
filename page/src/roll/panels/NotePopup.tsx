// The note controls that open at the pointer on a right-click: a floating dialog, at most
// 660 px high, that gives focus back to the plot when the user closes it on purpose.
import type { ReactNode } from 'react';
import { Button } from '../../ui/Button';
import { FloatingLayer, type DismissReason } from '../../ui/FloatingLayer';
import { noteName } from '../../ui/format';

export const NOTE_POPUP_MAX_HEIGHT_PX = 660;

export interface NotePopupProps {
  point: { x: number; y: number };
  title: string;
  /** focusPlot: the user closed it on purpose (Escape or the button), so focus goes back to the plot. */
  close: (focusPlot: boolean) => void;
  children?: ReactNode;
}

/** "{n} notes" for several, else "{note} · Note controls" for the primary note's centred pitch. */
export function notePopupTitle(selected: number, centredMidi: number | null): string {
  if (selected > 1) return `${selected} notes`;
  return `${centredMidi === null ? 'Note' : noteName(centredMidi)} · Note controls`;
}

export function NotePopup({ point, title, close, children }: NotePopupProps) {
  return (
    <FloatingLayer
      point={point}
      role="dialog"
      aria-label={title}
      focus="container"
      dismissOnBlur
      heightLimit={NOTE_POPUP_MAX_HEIGHT_PX}
      className="note-popup studio-focus"
      onDismiss={(reason: DismissReason) => close(reason === 'escape')}
    >
      <div className="note-popup-head">
        <h3>{title}</h3>
        <Button variant="ghost" icon="cancel" aria-label="Close note controls" onClick={() => close(true)} />
      </div>
      <div className="note-popup-body">{children}</div>
    </FloatingLayer>
  );
}
