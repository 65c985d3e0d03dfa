// One row of the tracks page as the frame gives it.
import type { ReactNode } from 'react';
import type { WaveformPeak } from '../roll/audioBuffers';
import type { TrackMixControlsProps } from '../tracks/TrackMixControls';
import type { TrackKind } from './tracksLayout';

export interface TrackRow {
  /** "instrumental", "vocal" (the lead), a singer's id or a voice's id. */
  id: string;
  kind: TrackKind;
  label: string;
  detail?: string;
  peaks: readonly WaveformPeak[];
  available: boolean;
  audible: boolean;
  /** The clip's start and length as fractions of the song. */
  start: number;
  width: number;
  info?: ReactNode;
  problem?: string | null;
  mix?: Omit<TrackMixControlsProps, 'name'>;
  pan?: { value: number; onChange: (pan: number) => void };
  /** The full track controls; none where the page shows them elsewhere. */
  header: ReactNode;
}

/** The chain editor's target of a row. */
export function rowChainTarget(row: Pick<TrackRow, 'id' | 'kind'>): string {
  if (row.kind === 'harmony') return `harmony:${row.id}`;
  if (row.kind === 'instrumental') return 'instrumental';
  return row.id === 'vocal' ? 'vocal' : `singer:${row.id}`;
}
