// The piano roll's inputs that come straight from a vocal's settings.
import type { VocalSettings } from '../domain/session';

export function settingsInputs(settings: VocalSettings) {
  return {
    musicalKey: settings.keyOverride ?? null,
    noteTiming: settings.noteTiming,
    noteLengths: settings.noteLengths,
    noteAttacks: settings.noteAttacks,
    noteVibrato: settings.noteVibrato,
    noteCorrection: settings.noteCorrection,
    noteGain: settings.noteGain,
    correctionAmount: settings.correctionAmount,
  };
}
