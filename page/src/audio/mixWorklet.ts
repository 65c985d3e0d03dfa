// The bundled mix worklet: one self-contained module that an audio context loads before it
// makes a "vocal-mix" node.
import workletUrl from './mix.worklet.ts?worker&url';

export const MIX_PROCESSOR = 'vocal-mix';
export const mixWorkletUrl: string = workletUrl;
