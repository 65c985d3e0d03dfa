/*
 * Computes a phrase's pitch analysis straight from its notes, so a test gets exact values without
 * a detector. ideal_analysis walks time in steps of HOP_SECONDS with an index k that only moves
 * forward, which needs the notes in time order. note_pitch supplies the pitch of the current note
 * and, near a legato boundary, of its neighbour.
 */
#include "support/sung_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace pelmora::synth {
namespace {

constexpr double HOP_SECONDS = 0.02;

double note_pitch(const Note& note, double t) {
  return note.midi + note.detune_cents / 100.0 +
         note.vibrato_cents / 100.0 * std::sin(2.0 * std::numbers::pi * note.vibrato_hz * t);
}

}  // namespace

double phrase_duration(const Phrase& phrase) {
  if (phrase.duration_seconds > 0.0) return phrase.duration_seconds;
  return phrase.notes.empty() ? 0.25 : phrase.notes.back().end_seconds + 0.25;
}

PitchAnalysis ideal_analysis(const Phrase& phrase) {
  PitchAnalysis analysis;
  analysis.analysis_id = "analysis-1";
  analysis.asset_id = "asset-1";
  const double duration = phrase_duration(phrase);
  const double half_glide = phrase.glide_seconds / 2.0;
  std::size_t k = 0;
  // Time is a product of i, not a running sum, so rounding errors do not pile up. A phrase of 0.25
  // s gets 13 frames, 0 to 0.24.
  for (int i = 0; HOP_SECONDS * i < duration; ++i) {
    const double t = HOP_SECONDS * i;
    while (k < phrase.notes.size() && phrase.notes[k].end_seconds <= t) ++k;
    if (k == phrase.notes.size() || phrase.notes[k].start_seconds > t) {
      analysis.frames.push_back({t, std::nullopt, 0.0});
      continue;
    }
    const Note& note = phrase.notes[k];
    double pitch = note_pitch(note, t);
    // Legato neighbours glide into each other across the boundary.
    if (k + 1 < phrase.notes.size() && phrase.notes[k + 1].start_seconds == note.end_seconds &&
        t > note.end_seconds - half_glide) {
      // f runs from 0 to 0.5 up to the boundary and the branch below carries it on to 1. With a
      // glide of 0.05 and a boundary at 1.0, t = 0.98 gives 0.1. A glide of 0 enters neither
      // branch, so nothing is divided by it.
      const double f = (t - (note.end_seconds - half_glide)) / phrase.glide_seconds;
      pitch += (note_pitch(phrase.notes[k + 1], t) - pitch) * f;
    } else if (k > 0 && phrase.notes[k - 1].end_seconds == note.start_seconds &&
               t < note.start_seconds + half_glide) {
      const double f = 0.5 + (t - note.start_seconds) / phrase.glide_seconds;
      const double before = note_pitch(phrase.notes[k - 1], t);
      pitch = before + (pitch - before) * f;
    }
    analysis.frames.push_back({t, midi_to_hz(pitch), 0.95});
  }
  for (std::size_t n = 0; n < phrase.notes.size(); ++n) {
    const Note& note = phrase.notes[n];
    // Vibrato swings around this value and is left out: 57 with 30 cents measures 57.3 and rounds
    // to 57.
    const double measured = note.midi + note.detune_cents / 100.0;
    analysis.notes.push_back(SungNote{"analysis-1-note-" + std::to_string(n), note.start_seconds,
                                      note.end_seconds, measured,
                                      static_cast<std::uint8_t>(std::lround(measured)), 0.95});
  }
  return analysis;
}

}  // namespace pelmora::synth
