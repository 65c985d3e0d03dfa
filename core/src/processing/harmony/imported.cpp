/*
 * Re-pitches a recorded harmony voice so that its notes under chord-set lead notes land on chord
 * tones. render_imported checks the request, derives the lead notes and has imported_moves give
 * each voice note a shift in semitones. automation spreads those shifts over control frames, and
 * the stretcher then renders just the quiet sections that a moved note touches. The output starts
 * as a copy of the voice, so the other sections keep their samples up to the final encoding.
 */
#include "processing/harmony/imported.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "processing/analysis.hpp"
#include "processing/harmony/intervals.hpp"
#include "processing/harmony/messages.hpp"
#include "processing/harmony/render.hpp"
#include "processing/tuning/section_render.hpp"
#include "processing/tuning/render.hpp"
#include "processing/tuning/settings.hpp"

namespace pelmora::harmony {

namespace {

// Negative when the notes are apart and 0 when they merely touch, so callers have to test the
// sign.
double overlap(const SungNote& a, const SungNote& b) {
  return std::min(a.end_seconds, b.end_seconds) - std::max(a.start_seconds, b.start_seconds);
}

// The lead note sharing the most time with the voice note, at least half the shorter of the
// two; the later one on equal overlaps.
const LeadNote* owner(std::span<const LeadNote> lead, const SungNote& note) {
  // Points into lead, so the result is good only while the span's storage lives.
  const LeadNote* best = nullptr;
  double best_overlap = 0.0;
  for (const LeadNote& candidate : lead) {
    const double shared = overlap(candidate.note, note);
    const double shorter = std::min(candidate.note.end_seconds - candidate.note.start_seconds,
                                    note.end_seconds - note.start_seconds);
    // A lead note at 0 to 1.0 s and a voice note at 0.9 to 1.3 s share 0.1 s, under half of the
    // shorter 0.4 s, so they don't pair. The test against zero matters for a note of no length,
    // where half the shorter is 0 too.
    if (shared <= 0.0 || shared < shorter / 2.0) continue;
    if (!best || shared >= best_overlap) {
      best = &candidate;
      best_overlap = shared;
    }
  }
  return best;
}

std::vector<tuning::Control> automation(const std::vector<NoteOffset>& moves, const AudioAsset& voice,
                                        const PitchAnalysis& voice_analysis) {
  // Rounds up and adds two controls past the end: at 5 ms a voice of 1.001 s gives 201 + 2 = 203.
  const auto count = std::size_t(std::ceil(voice.metadata.duration_seconds / tuning::CONTROL_SECONDS)) + 2;
  const std::vector<double> curve = offset_curve(moves, count, tuning::CONTROL_SECONDS);
  std::vector<tuning::Control> controls(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Controls and analysis frames may run at different steps, so each control takes the frame
    // nearest in time. Controls past the last frame count as unvoiced and carry a frequency of 0.
    const auto frame = std::size_t(std::round(double(i) * tuning::CONTROL_SECONDS / analysis::HOP_SECONDS));
    const bool voiced = frame < voice_analysis.frames.size() && voice_analysis.frames[frame].frequency_hz;
    controls[i] = {curve[i], 1.0, voiced ? *voice_analysis.frames[frame].frequency_hz : 0.0};
  }
  return controls;
}

}  // namespace

std::vector<NoteOffset> imported_moves(std::span<const LeadNote> lead, const std::set<std::string>& forced,
                                       std::span<const ChordSpan> chords, std::span<const SungNote> voice) {
  std::vector<SungNote> notes(voice.begin(), voice.end());
  // The order matters: previous below has to be the note sung just before, and offset_curve needs
  // rising starts.
  std::stable_sort(notes.begin(), notes.end(),
                   [](const SungNote& a, const SungNote& b) { return a.start_seconds < b.start_seconds; });
  std::vector<NoteOffset> moves;
  std::optional<std::int32_t> previous;
  for (const SungNote& note : notes) {
    // std::round takes halves away from zero.
    const auto sung = std::int32_t(std::round(note.measured_midi));
    std::int32_t move = 0;
    const LeadNote* under = owner(lead, note);
    // The forced ids name lead notes, not voice notes.
    if (under && forced.contains(under->note.id)) {
      if (const ChordSpan* chord = chord_at(chords, note.start_seconds, note.end_seconds)) {
        // The sung note is treated as an interval from the lead. With lead 60, sung 65 and chord
        // tones 0, 4, 7, the interval 5 becomes 4, so the move is 60 + 4 - 65 = -1. A unison, or a
        // note with no chord tone in reach, gets its interval back and moves by 0.
        move = under->lead + chord_tone_offset(under->lead, sung - under->lead, *chord, previous) - sung;
      }
    }
    // Unmoved notes count as well, since previous settles ties by closeness to the pitch last
    // heard.
    previous = sung + move;
    // The last three fields stay at neutral values: offset_curve and overlaps read just the times
    // and the semitones.
    moves.push_back(NoteOffset{note.start_seconds, note.end_seconds, double(move), false, false, 0});
  }
  return moves;
}

AppResult<std::vector<std::uint8_t>> render_imported(const PitchAnalysis& analysis, const PreparedAnalysis& prepared,
                                                     const ImportedHarmonyRequest& request, const AudioAsset& voice,
                                                     const PitchAnalysis& voice_analysis,
                                                     const CancelFlag& cancelled) {
  if (request.analysis_id != analysis.analysis_id) return invalid(WRONG_ANALYSIS);
  PELMORA_TRY_VOID(validate_chords(request.chords, request.chord_notes));
  const std::set<std::string> forced(request.chord_notes.begin(), request.chord_notes.end());
  PELMORA_TRY(std::vector<LeadNote> lead, lead_notes(analysis, request.settings, prepared));
  const std::vector<NoteOffset> moves = imported_moves(lead, forced, request.chords, voice_analysis.notes);

  std::vector<float> output = voice.samples;
  const auto moved = [](const NoteOffset& m) { return m.semitones != 0.0; };
  // With no moved note the copy goes straight to the checks and the encoder, without building
  // controls.
  if (std::any_of(moves.begin(), moves.end(), moved)) {
    const std::vector<tuning::Control> controls = automation(moves, voice, voice_analysis);
    const std::size_t channels = voice.metadata.channels;
    const double rate = voice.metadata.sample_rate_hz;
    for (const auto& section_span : tuning::quiet_sections(voice)) {
      const std::size_t start = section_span.first;
      const std::size_t end = section_span.second;
      PELMORA_TRY_VOID(check_cancel(cancelled));
      // overlaps counts touching ends, so a moved note that ends right on a boundary has the
      // sections on both sides rendered.
      if (std::none_of(moves.begin(), moves.end(),
                       [&](const NoteOffset& m) { return moved(m) && overlaps(m, rate, start, end); })) {
        continue;
      }
      PELMORA_TRY(std::vector<float> section,
                  tuning::render_stretch(voice, voice_analysis, controls, start, end, tuning::Formants::Keep, cancelled));
      // Sections are counted in sample frames but the buffer is interleaved: in stereo, frame
      // 48000 begins at sample 96000. The section must hold no more than (end - start) * channels
      // samples, or it would run over its neighbour.
      std::copy(section.begin(), section.end(), output.begin() + std::ptrdiff_t(start * channels));
    }
  }

  PELMORA_TRY_VOID(check_cancel(cancelled));
  // Scans the untouched samples too, so a NaN or infinity from the voice itself also ends in the
  // internal error instead of reaching the encoder.
  if (!std::all_of(output.begin(), output.end(), [](float s) { return std::isfinite(s); })) {
    return AppError::internal(OPERATION);
  }
  return encode(output, voice.metadata.channels, voice.metadata.sample_rate_hz);
}

}  // namespace pelmora::harmony
