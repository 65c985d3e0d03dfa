/*
 * Renders a stretch of the recording around one note and cuts the audible window out of it. Times
 * begin on the recording's timeline, where they choose the window and the wider range to render;
 * notes and moves are then shifted so that zero is the first rendered frame. Phrase moves go into
 * the buffer before the timing edits, the order cut_and_place expects. The window is finally
 * levelled, written as WAV and returned with its start on the recording's timeline.
 */
#include "phone_preview.hpp"

#include <algorithm>
#include <cmath>

#include "cut_and_place.hpp"
#include "processing/common/wav_write.hpp"
#include "processing/note_edits.hpp"
#include "processing/note_timing.hpp"
#include "processing/quantization.hpp"
#include "processing/voice_shift.hpp"
#include "records/cancel.hpp"

namespace pelmora::phone {

namespace {

constexpr std::string_view OPERATION = "preview_note";

AppError refuse(std::string_view message) { return AppError::make(ErrorCode::InvalidInput, OPERATION, message); }

using note_timing::find_note;
using note_timing::timing_of;

SungNote moved_by(SungNote note, double seconds) {
  note.start_seconds += seconds;
  note.end_seconds += seconds;
  return note;
}

// All four times shift by the same amount, so the distance from source to target stays as it was.
TimingMove moved_by(TimingMove move, double seconds) {
  move.source_start_seconds += seconds;
  move.source_end_seconds += seconds;
  move.source_seconds += seconds;
  move.target_seconds += seconds;
  return move;
}

}  // namespace

AppResult<NotePreview> preview_note(const AudioAsset& recording, const PitchAnalysis& analysis,
                                    const TuningSettings& settings, std::string_view note_id,
                                    std::span<const TimingMove> moves, std::span<const tuning::Control> controls) {
  auto effective =
      note_edits::effective_notes(analysis.notes, analysis.frames, settings.note_splits, settings.note_merges);
  if (!effective.ok()) return refuse(effective.error().message);
  const std::vector<SungNote> notes = std::move(effective).value();
  const SungNote* note = find_note(notes, note_id);
  if (!note) return refuse("This note is no longer in the current analysis.");
  if (analysis.asset_id != recording.metadata.asset_id) return refuse("This analysis belongs to another recording.");
  // The note's own edit replaces the phrase move's displacement instead of adding to it: with a
  // phrase move of 0.2 s and an edit of 0.5 s the offset is 0.5 s.
  const NoteTiming* own = timing_of(settings.note_timing, note_id);
  const double offset = own ? own->offset_seconds : note_timing::displacement(*note, moves);
  // NaN compares false with the limit, so the finite test is needed beside it.
  if (!std::isfinite(offset) || std::abs(offset) > note_timing::MAX_OFFSET_SECONDS)
    return refuse("Invalid note timing offset.");

  const double duration = recording.metadata.duration_seconds;
  const double rate = double(recording.metadata.sample_rate_hz);
  const std::size_t channels = recording.metadata.channels;
  const double window_start = std::max(0.0, note->start_seconds + offset - PREVIEW_LEAD_IN_SECONDS);
  const double window_end = std::min({note->end_seconds + offset + PREVIEW_TAIL_SECONDS,
                                      window_start + PREVIEW_MAX_SECONDS, duration});
  if (window_end <= window_start) return refuse("This note is outside the recording.");

  const std::size_t total = recording.samples.size() / channels;
  // The range covers the place a note was sung as well as the place it lands. A note at 10 to 11 s
  // moved by -0.5 s has the window 9.38 to 10.68 s, but its range runs from 8.58 to 12.3 s, since
  // its sung end plus the release, 11.5 s, lies beyond the window.
  const std::size_t range_start = std::size_t(
      std::floor(std::max(0.0, std::min(note->start_seconds, window_start) - PREVIEW_MARGIN_SECONDS) * rate));
  const double reach = std::max(window_end, std::min(note->end_seconds + PREVIEW_RELEASE_SECONDS,
                                                     window_start + PREVIEW_MAX_SECONDS + PREVIEW_RELEASE_SECONDS));
  const std::size_t range_end =
      std::min(total, std::size_t(std::ceil(std::min(duration, reach + PREVIEW_MARGIN_SECONDS) * rate)));
  const CancelFlag never{false};
  PELMORA_TRY(std::vector<float> buffer,
              voice_shift::render(recording, analysis, controls, range_start, range_end, never));
  // The moves still hold recording times here, so range_start tells where the buffer begins among
  // them.
  quantization::translate(buffer, channels, rate, range_start, moves);

  // Notes, moves and edits in range time; an edit is kept only when its note lies inside the
  // range both where the phrase moves put it and where the edit puts it.
  const double t0 = double(range_start) / rate;
  const double t1 = double(range_end) / rate;
  const auto inside = [&](const SungNote& n, double shift) {
    return n.start_seconds + shift >= t0 && n.end_seconds + shift < t1;
  };
  std::vector<NoteTiming> kept;
  for (const NoteTiming& edit : settings.note_timing) {
    const SungNote* edited = find_note(notes, edit.note_id);
    if (edited && inside(*edited, note_timing::displacement(*edited, moves)) && inside(*edited, edit.offset_seconds))
      kept.push_back(edit);
  }
  // Other notes' edits may drop out, but without its own edit this note would be heard in the
  // wrong place.
  if (own && !timing_of(kept, note_id))
    return refuse("This note is too long for a local timing preview. Apply to hear the full edit.");
  std::vector<SungNote> range_notes;
  for (const SungNote& n : notes) range_notes.push_back(moved_by(n, -t0));
  // A copy, because cut_and_place adds its note moves to the list it is given. The kept edits need
  // no shift: their offsets are distances.
  std::vector<TimingMove> range_moves;
  for (const TimingMove& m : moves) range_moves.push_back(moved_by(m, -t0));
  PELMORA_TRY_VOID(cut_and_place(buffer, channels, recording.metadata.sample_rate_hz, range_notes, kept,
                                 range_moves, never));

  const std::int64_t range_frames = std::int64_t(buffer.size() / channels);
  const std::int64_t first = std::llround(window_start * rate);
  // The end is clamped first and the start against it, so the window's length cannot go negative.
  // Signed frames let a start before the range become 0 instead of wrapping.
  const std::int64_t cut_end =
      std::clamp<std::int64_t>(std::llround(window_end * rate) - std::int64_t(range_start), 0, range_frames);
  const std::int64_t cut_start = std::clamp<std::int64_t>(first - std::int64_t(range_start), 0, cut_end);
  const std::span<const float> window(buffer.data() + cut_start * std::int64_t(channels),
                                      std::size_t(cut_end - cut_start) * channels);
  float peak = 0.0f;
  for (float s : window) peak = std::max(peak, std::abs(s));
  // Loud windows are turned down and quiet ones left alone: a peak of 1.25 gives 0.7992, a peak of
  // 0.6 gives 1.
  const float scale = peak > 0.999f ? 0.999f / peak : 1.0f;
  PELMORA_TRY(std::vector<std::uint8_t> wav,
              wav_write::write_render_wav(window, recording.metadata.channels, recording.metadata.sample_rate_hz,
                                          scale, OPERATION, never));
  return NotePreview{double(std::int64_t(range_start) + cut_start) / rate, std::move(wav)};
}

}  // namespace pelmora::phone
