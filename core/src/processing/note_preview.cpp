/*
 * Renders a short stretch of the recording with the current edits and returns its start time
 * followed by a WAV. It works with two spans: the window that is heard, and a wider range that
 * gives the processing context around it. The range is pitch-rendered, phrase-moved, re-timed and
 * gain-painted in that order, then the window is cut out. Notes and moves are shifted so that time
 * zero is the first frame of the range.
 */
#include "processing/note_preview.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "processing/common/wav_write.hpp"
#include "processing/note_edits.hpp"
#include "processing/note_gain.hpp"
#include "processing/note_timing.hpp"
#include "processing/quantization.hpp"
#include "processing/tuning/section_render.hpp"
#include "records/cancel.hpp"

namespace pelmora::note_preview {

namespace {

// Errors raised here carry this operation name, as does the WAV writing call.
constexpr std::string_view OPERATION = "preview_note";

AppError refuse(std::string_view message) { return AppError::make(ErrorCode::InvalidInput, OPERATION, message); }

using note_timing::find_note;
using note_timing::timing_of;

// Where the note plays: its own timing edit, else the phrase move that carries it whole.
double offset_of(const SungNote& note, std::span<const NoteTiming> timing, std::span<const TimingMove> moves) {
  if (const NoteTiming* t = timing_of(timing, note.id)) return t->offset_seconds;
  return note_timing::displacement(note, moves);
}

}  // namespace

AppResult<std::vector<std::uint8_t>> render_preview(const AudioAsset& recording, const PitchAnalysis& analysis,
                                                    const TuningSettings& settings,
                                                    std::span<const std::string> selected,
                                                    std::span<const TimingMove> moves,
                                                    std::span<const tuning::Control> controls) {
  auto effective = note_edits::effective_notes(analysis.notes, analysis.frames, settings.note_splits,
                                               settings.note_merges);
  if (!effective.ok()) return refuse(effective.error().message);
  std::vector<SungNote> notes = std::move(effective).value();
  if (analysis.asset_id != recording.metadata.asset_id) return refuse("This analysis belongs to another recording.");
  if (selected.empty()) return refuse("Select at least one note to preview.");
  // These point into notes, which therefore must not be resized or reordered from here on; the
  // shifted notes are a separate copy.
  std::vector<const SungNote*> chosen;
  for (const std::string& id : selected) {
    const SungNote* note = find_note(notes, id);
    if (!note) return refuse("A selected note is no longer in the current analysis.");
    chosen.push_back(note);
  }

  const double duration = recording.metadata.duration_seconds;
  const double rate = double(recording.metadata.sample_rate_hz);
  const std::size_t channels = recording.metadata.channels;
  // Two pairs of limits are gathered: where the selection plays after its edits, which sets the
  // window, and where it was sung, which the rendered range must also cover.
  double first_played = INFINITY;
  double last_played = -INFINITY;
  double earliest = duration;
  double latest = 0.0;
  for (const SungNote* note : chosen) {
    const double offset = offset_of(*note, settings.note_timing, moves);
    // The finite test is needed because a NaN compares false with the limit and would pass it.
    if (!std::isfinite(offset) || std::abs(offset) > note_timing::MAX_OFFSET_SECONDS)
      return refuse("Invalid note timing offset.");
    const double length = note_timing::length_of(*note, settings.note_lengths);
    first_played = std::min(first_played, note->start_seconds + offset - LEAD_IN_SECONDS);
    last_played = std::max(last_played, note->start_seconds + offset + length + TAIL_SECONDS);
    earliest = std::min(earliest, note->start_seconds);
    latest = std::max(latest, note->end_seconds);
  }
  // In a 10 s recording, a note sung from 2.0 s to 2.5 s and moved by +0.3 s plays from 2.3 s to
  // 2.8 s, which makes the window 2.18 s to 2.98 s.
  const double window_start = std::max(0.0, std::min(first_played, duration));
  const double window_end = std::min(duration, std::max(last_played, 0.0));
  if (window_start >= window_end) return refuse("The selection is outside the recording.");

  const std::size_t total = recording.samples.size() / channels;
  // Floor here and ceil below widen the range to whole frames. For the example above it runs from
  // 2.0 - 0.8 = 1.2 s to 3.0 + 0.8 = 3.8 s, where 3.0 is the sung end plus the release.
  const std::size_t range_start =
      std::size_t(std::floor(std::max(0.0, std::min(window_start, earliest) - MARGIN_SECONDS) * rate));
  const std::size_t range_end = std::min(
      total,
      std::size_t(std::ceil(std::min(duration, std::max(window_end, latest + RELEASE_SECONDS) + MARGIN_SECONDS) * rate)));
  CancelFlag never{false};
  PELMORA_TRY(std::vector<float> buffer,
              tuning::render_section(recording, analysis, controls, range_start, range_end,
                                     tuning::formants_of(settings), never));
  // This call takes moves in recording time plus the range's first frame; the later steps take
  // notes and moves that are already shifted.
  quantization::translate(buffer, channels, rate, range_start, moves);

  // Taken from the whole frame rather than from the seconds above, so time zero matches the
  // buffer's first frame exactly.
  const double t0 = double(range_start) / rate;
  const double t1 = double(range_end) / rate;
  std::vector<SungNote> shifted = notes;
  for (SungNote& note : shifted) {
    note.start_seconds -= t0;
    note.end_seconds -= t0;
  }
  // A copy of our own, because apply_with_lengths adds the note moves to it.
  std::vector<TimingMove> range_moves(moves.begin(), moves.end());
  // All four times shift together, so target minus source, which is the distance moved, stays the
  // same.
  for (TimingMove& move : range_moves) {
    move.source_start_seconds -= t0;
    move.source_end_seconds -= t0;
    move.source_seconds -= t0;
    move.target_seconds -= t0;
  }
  // An edit is kept only when its note lies inside the range both where the phrase moves put it
  // and where the edit puts it; re-timing outside the rendered audio would read silence.
  const auto fits = [&](const SungNote& note, double offset, double length) {
    const double automatic = note_timing::displacement(note, moves);
    return note.start_seconds + automatic >= t0 && note.end_seconds + automatic <= t1 &&
           note.start_seconds + offset >= t0 && note.start_seconds + offset + length <= t1;
  };
  // Filtered with the unshifted notes, since t0 and t1 are recording times. Offsets and durations
  // are relative and need no shift.
  std::vector<NoteTiming> timing;
  for (const NoteTiming& t : settings.note_timing) {
    const SungNote* note = find_note(notes, t.note_id);
    if (note && fits(*note, t.offset_seconds, note_timing::length_of(*note, settings.note_lengths)))
      timing.push_back(t);
  }
  std::vector<NoteLength> lengths;
  for (const NoteLength& l : settings.note_lengths) {
    const SungNote* note = find_note(notes, l.note_id);
    if (note && fits(*note, offset_of(*note, settings.note_timing, moves), l.duration_seconds))
      lengths.push_back(l);
  }
  // A selected note whose timing edit was filtered out above would play in the wrong place, so the
  // preview stops instead.
  for (const SungNote* note : chosen) {
    if (timing_of(settings.note_timing, note->id) && !timing_of(timing, note->id))
      return refuse("A selected timing move falls outside the preview audio.");
  }
  PELMORA_TRY_VOID(note_timing::apply_with_lengths(buffer, channels, recording.metadata.sample_rate_hz, shifted,
                                                   timing, range_moves, never, lengths));
  // Must follow the re-timing: that step put each edited note's own move at the front of
  // range_moves, and the gain envelope finds the played positions through them.
  PELMORA_TRY_VOID(note_gain::apply(buffer, channels, recording.metadata.sample_rate_hz, shifted,
                                    settings.note_gain, lengths, range_moves, never));

  const std::int64_t first_frame = std::llround(window_start * rate);
  const std::int64_t range_frames = std::int64_t(buffer.size() / channels);
  // Both cuts are clamped, the end to the buffer and the start to the end, so rounding can neither
  // give a negative size nor reach outside the samples.
  const std::int64_t cut_end =
      std::min(range_frames, std::max<std::int64_t>(0, std::llround(window_end * rate) - std::int64_t(range_start)));
  const std::int64_t cut_start = std::min(cut_end, std::max<std::int64_t>(0, first_frame - std::int64_t(range_start)));
  const std::span<const float> window(buffer.data() + cut_start * std::int64_t(channels),
                                      std::size_t(cut_end - cut_start) * channels);
  float peak = 0.0f;
  for (float s : window)
    if (!std::isnan(s)) peak = std::max(peak, std::abs(s));
  // Only ever turns the sound down: a peak of 1.25 gives 0.999 / 1.25 = 0.7992, while a quieter
  // window keeps its level.
  const float scale = peak > 0.999f ? 0.999f / peak : 1.0f;
  PELMORA_TRY(std::vector<std::uint8_t> wav,
              wav_write::write_render_wav(window, recording.metadata.channels, recording.metadata.sample_rate_hz,
                                          scale, OPERATION, never));

  // Uses the same rounded frame as the cut, so the reported time is that of the first sample sent.
  const double start_time = double(first_frame) / rate;
  std::vector<std::uint8_t> answer(sizeof(double));
  const auto bits = std::bit_cast<std::uint64_t>(start_time);
  // Shifting takes the lowest byte first whatever the byte order of the machine; the WAV begins at
  // byte 8.
  for (std::size_t i = 0; i < sizeof(double); ++i) answer[i] = std::uint8_t(bits >> (8 * i));
  answer.insert(answer.end(), wav.begin(), wav.end());
  return answer;
}

}  // namespace pelmora::note_preview
