// Every per-note control for the selection, shown inside the note popup. Each control applies
// to all selected notes while its value is read from the primary (clicked) note.
import { useId } from 'react';
import type { NoteLevel, SungNote } from '../../domain/audio';
import type { VocalSettings } from '../../domain/session';
import { Button } from '../../ui/Button';
import { Disclosure } from '../../ui/Disclosure';
import { Slider } from '../../ui/Slider';
import { Toggle } from '../../ui/Toggle';
import type { DragCommit, SelectionEdit } from '../noteOperations';
import { NoteVolumeControls } from './NoteVolumeControls';
import { VibratoControls } from './VibratoControls';
import { decisionOf } from './noteFacts';

export interface NoteControlsProps {
  ids: readonly string[];
  primary: SungNote | null;
  settings: VocalSettings;
  editing: boolean;
  /** The vocal's overall correction amount, when known. */
  overallAmount?: number | null;
  levels?: readonly NoteLevel[];
  levelsError?: string | null;
  onSelectionEdit?: (edit: SelectionEdit) => void;
  onHarmonyHoldNotes?: (ids: string[], on: boolean) => void;
  /** Whether "Keep the note before" applies to this song. */
  holdAvailable?: boolean;
  onHarmonyChordNotes?: (ids: string[], on: boolean) => void;
  /** Whether the song has chords; absent: the chord toggle is not shown. */
  hasChords?: boolean;
  onSplit?: () => void;
  /** Why the primary note cannot be split at the playhead, if it cannot. */
  splitRefusal?: string | null;
  onMerge?: () => void;
  onDragCommit?: (commit: DragCommit) => void;
  /** The primary note's corrected start, when it has one. */
  correctedStart?: number | null;
  onClearHighlight: () => void;
}

const DEFAULT_OPENING = { amount: 0, shiftCents: 0, durationMs: 300 };
const signed = (value: number) => `${value > 0 ? '+' : ''}${value}`;

export function NoteControls(props: NoteControlsProps) {
  const { ids, primary, settings, editing, onSelectionEdit } = props;
  const id = useId();
  const selection = [...ids];
  const several = ids.length > 1;
  const these = several ? 'these notes' : 'this note';
  const edit = (change: SelectionEdit) => onSelectionEdit?.(change);
  const noteId = primary?.id ?? null;
  const decision = noteId ? decisionOf(settings.noteOverrides, noteId) : { kind: 'auto' as const };
  const shaping = editing && Boolean(onSelectionEdit) && decision.kind !== 'unchanged';
  const buttonsOn = editing && Boolean(onSelectionEdit);

  const correction = noteId ? settings.noteCorrection?.find((entry) => entry.noteId === noteId) : undefined;
  const amount =
    correction?.amount ?? (decision.kind === 'unchanged' ? 0 : decision.kind === 'override' ? 1 : (props.overallAmount ?? 0.5));
  const opening = (noteId && settings.noteAttacks?.find((entry) => entry.noteId === noteId)) || DEFAULT_OPENING;
  const vibrato = (noteId && settings.noteVibrato?.find((entry) => entry.noteId === noteId)) || { reduction: 0, limitCents: null };
  const everyIn = (list: readonly string[] | undefined) => ids.length > 0 && ids.every((noteIdIn) => list?.includes(noteIdIn));
  const lengthEntry = noteId ? settings.noteLengths?.some((entry) => entry.noteId === noteId) : false;

  const originalLength = () => {
    if (!primary || !props.onDragCommit) return;
    const timing = settings.noteTiming?.find((entry) => entry.noteId === primary.id);
    props.onDragCommit({
      kind: 'length',
      noteId: primary.id,
      offsetSeconds: timing?.offsetSeconds ?? (props.correctedStart ?? primary.startSeconds) - primary.startSeconds,
      durationSeconds: primary.endSeconds - primary.startSeconds,
    });
  };

  return (
    <div className="note-controls">
      {onSelectionEdit ? (
        <NoteVolumeControls ids={ids} gains={settings.noteGain ?? []} levels={props.levels} levelsError={props.levelsError} enabled={editing} onEdit={edit} />
      ) : null}
      <section aria-labelledby={`${id}-tuning`}>
        <h4 id={`${id}-tuning`}>Tuning</h4>
        <Slider
          id={`${id}-align`}
          label="Align to target"
          value={Math.round(amount * 100)}
          min={0}
          max={100}
          format={(value) => `${value}%`}
          disabled={!buttonsOn}
          hint="How firmly these notes follow their targets. Vibrato and opening controls remain independent."
          onChange={(value) => edit({ kind: 'correction', ids: selection, amount: value / 100 })}
        />
        <div className="note-controls-buttons">
          <Button disabled={!buttonsOn} onClick={() => edit({ kind: 'automaticPitch', ids: selection })}>
            Use automatic pitch
          </Button>
          <Button disabled={!buttonsOn} onClick={() => edit({ kind: 'originalPitch', ids: selection })}>
            Original pitch
          </Button>
        </div>
      </section>
      {primary ? (
        <section aria-labelledby={`${id}-opening`}>
          <h4 id={`${id}-opening`}>Opening</h4>
          <Slider
            id={`${id}-opening-length`}
            label="Opening length"
            value={opening.durationMs}
            min={40}
            max={1500}
            step={10}
            format={(value) => `${value} ms`}
            disabled={!shaping}
            onChange={(durationMs) => edit({ kind: 'opening', ids: selection, patch: { durationMs } })}
          />
          <Slider
            id={`${id}-opening-settle`}
            label="Settle opening pitch"
            value={Math.round(opening.amount * 100)}
            min={0}
            max={100}
            format={(value) => `${value}%`}
            disabled={!shaping}
            onChange={(value) => edit({ kind: 'opening', ids: selection, patch: { amount: value / 100 } })}
          />
          <Slider
            id={`${id}-opening-shift`}
            label="Opening pitch shift"
            value={opening.shiftCents}
            min={-200}
            max={200}
            step={5}
            format={(value) => `${signed(value)} cents`}
            disabled={!shaping}
            onChange={(shiftCents) => edit({ kind: 'opening', ids: selection, patch: { shiftCents } })}
          />
          <Button disabled={!buttonsOn} onClick={() => edit({ kind: 'resetOpening', ids: selection })}>
            Reset opening
          </Button>
        </section>
      ) : null}
      <section aria-labelledby={`${id}-vibrato`}>
        <h4 id={`${id}-vibrato`}>Vibrato</h4>
        {/* One popup change is one step: the popup drops the controls' group keys. */}
        <VibratoControls
          id={`${id}-note-vibrato`}
          value={vibrato}
          enabled={shaping}
          individual
          onChange={(value) => edit({ kind: 'vibrato', ids: selection, value: { reduction: value.reduction, limitCents: value.limitCents ?? null } })}
        />
        <Button disabled={!buttonsOn} onClick={() => edit({ kind: 'resetVibrato', ids: selection })}>
          Use overall vibrato
        </Button>
      </section>
      {(props.onHarmonyHoldNotes && props.holdAvailable) || (props.onHarmonyChordNotes && props.hasChords !== undefined) ? (
        <section aria-labelledby={`${id}-harmony`}>
          <h4 id={`${id}-harmony`}>Harmony</h4>
          {props.onHarmonyHoldNotes && props.holdAvailable ? (
            <Toggle
              id={`${id}-hold`}
              label="Keep the note before"
              checked={everyIn(settings.harmonyHoldNotes)}
              description={`Generated harmony voices don't follow the lead on ${these}: they stay on the note they sang before.`}
              onChange={(on) => props.onHarmonyHoldNotes!(selection, on)}
            />
          ) : null}
          {props.onHarmonyChordNotes && props.hasChords !== undefined ? (
            <Toggle
              id={`${id}-chord`}
              label="Harmony on the chord"
              checked={everyIn(settings.harmonyChordNotes)}
              disabled={!props.hasChords}
              description={
                props.hasChords
                  ? `Every harmony voice sings a chord tone on ${these}, even where it would keep its interval: passing notes and the ii, iii, vi and vii chords. Imported voices move the note they sing there.`
                  : "Needs the song's chords, detected from the instrumental."
              }
              onChange={(on) => props.onHarmonyChordNotes!(selection, on)}
            />
          ) : null}
        </section>
      ) : null}
      <section aria-labelledby={`${id}-timing`}>
        <h4 id={`${id}-timing`}>Timing &amp; length</h4>
        <div className="note-controls-buttons">
          <Button disabled={!buttonsOn} onClick={() => edit({ kind: 'automaticTiming', ids: selection })}>
            Use automatic timing
          </Button>
          <Button disabled={!buttonsOn} onClick={() => edit({ kind: 'originalTimingLength', ids: selection })}>
            Original timing &amp; length
          </Button>
        </div>
      </section>
      {ids.length === 1 ? (
        <Disclosure summary="More actions" className="note-controls-more">
          <div className="note-controls-buttons">
            <Button disabled={!editing || !props.onSplit || Boolean(props.splitRefusal)} title={props.splitRefusal ?? undefined} onClick={props.onSplit}>
              Split at playhead
            </Button>
            <Button disabled={!editing || !props.onMerge} onClick={props.onMerge}>
              Merge with next
            </Button>
            {props.onDragCommit ? (
              <Button disabled={!editing || !lengthEntry} onClick={originalLength}>
                Original length
              </Button>
            ) : null}
          </div>
        </Disclosure>
      ) : null}
      <Button variant="ghost" onClick={props.onClearHighlight}>
        Clear highlight
      </Button>
      {several ? <p className="control-hint">{`Changed controls apply to all ${ids.length} selected notes. Values shown are from the clicked note.`}</p> : null}
    </div>
  );
}
