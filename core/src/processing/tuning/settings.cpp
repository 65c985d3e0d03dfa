/*
 * Checks tuning settings against an analysis and supplies the small calculations that tuning
 * shares: pitch names, clock text, fades, key snapping and the steady part of a note.
 * validate_settings tests the global ranges first, then applies splits and merges, and checks the
 * per-note edits against the resulting notes, which it returns. The frame lookups rest on
 * frames_before and so need frames sorted by time. Apart from constants there is no shared state,
 * and bad settings come back as errors carrying a message for the user.
 */
#include "processing/tuning/settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numbers>
#include <set>

#include "processing/common/total_order.hpp"
#include "processing/note_edits.hpp"
#include "processing/note_gain.hpp"

namespace pelmora::tuning {
namespace {

constexpr std::array<std::string_view, 12> PITCH_CLASS_NAMES = {
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Both bounds are included. NaN and infinities are refused, so the callers need no test of their
// own for them.
bool within(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

// An absent limit is valid.
bool valid_limit(const std::optional<double>& limit_cents) {
  return !limit_cents || within(*limit_cents, 10.0, 200.0);
}

using NoteIndex = std::map<std::string_view, const SungNote*>;

// The index holds pointers into notes and views of their ids, so the notes must outlive it and
// must not be moved or changed while it is in use.
NoteIndex index_notes(std::span<const SungNote> notes) {
  NoteIndex index;
  for (const SungNote& note : notes) index.emplace(note.id, &note);  // the first of an id wins
  return index;
}

AppResult<void> check_note_corrections(const NoteIndex& notes,
                                       std::span<const NoteCorrection> corrections) {
  std::set<std::string_view> seen;
  for (const NoteCorrection& entry : corrections) {
    // The insert does two jobs: it records the id and, by failing, reveals a duplicate.
    if (!within(entry.amount, 0.0, 1.0) || !seen.insert(entry.note_id).second ||
        !notes.contains(entry.note_id)) {
      return invalid("Note tuning needs a unique note and an amount from 0–100%.");
    }
  }
  return {};
}

AppResult<void> check_note_vibrato(const NoteIndex& notes, std::span<const NoteVibrato> entries) {
  std::set<std::string_view> seen;
  for (const NoteVibrato& entry : entries) {
    if (!within(entry.reduction, 0.0, 1.0) || !valid_limit(entry.limit_cents) ||
        !seen.insert(entry.note_id).second || !notes.contains(entry.note_id)) {
      return invalid("Invalid or duplicate per-note vibrato edit.");
    }
  }
  return {};
}

// Each edit must name a known note, and only once. The distance test applies only to edits that
// carry a manual target; other kinds pass after those two checks.
AppResult<void> check_overrides(const NoteIndex& notes, std::span<const NoteOverride> overrides) {
  std::set<std::string_view> seen;
  for (const NoteOverride& entry : overrides) {
    const auto found = notes.find(entry.note_id());
    if (found == notes.end()) return invalid("A note edit belongs to an older analysis.");
    if (!seen.insert(entry.note_id()).second) {
      return invalid("Duplicate note edits are not supported.");
    }
    const auto* target = std::get_if<NoteOverride::Target>(&entry.value);
    if (target == nullptr) continue;
    const SungNote& note = *found->second;
    const double midi_target = target->midi;
    // Written as a negated condition so that a NaN measured pitch is refused too. For a note
    // measured at 60.4, target 62 is 1.6 away and passes, while 63 is 2.6 away and fails; exactly
    // 2.0 passes.
    if (!(target->midi <= 127 && std::abs(midi_target - note.measured_midi) <= 2.0)) {
      return invalid("The note at " + clock(note.start_seconds) + " is sung at " +
                     note_name(note.measured_midi) +
                     ", and a manual target can move it at most two semitones, so " +
                     note_name(midi_target) +
                     " is out of reach. Choose a closer target or leave this note unchanged.");
    }
  }
  return {};
}

}  // namespace

// 440 Hz gives 69 and 880 Hz gives 81. The frequency must be positive, as zero yields minus
// infinity and a negative one NaN.
double midi(double hz) { return 69.0 + 12.0 * std::log2(hz / 440.0); }

// A binary search, which needs frames in time order. A frame exactly at t is not counted, so the
// result is also the index of the first frame at or after t, or the size if there is none.
std::size_t frames_before(std::span<const PitchFrame> frames, double t) {
  const auto it = std::partition_point(frames.begin(), frames.end(),
                                       [&](const PitchFrame& frame) { return frame.time_seconds < t; });
  return static_cast<std::size_t>(it - frames.begin());
}

std::string note_name(double midi_number) {
  std::int64_t n = 0;
  if (!std::isnan(midi_number)) {
    const double rounded = std::round(midi_number);
    // Clamped before the cast, because converting a double that does not fit the integer type is
    // undefined. A NaN leaves n at 0.
    n = rounded <= std::numeric_limits<std::int32_t>::min()   ? std::numeric_limits<std::int32_t>::min()
        : rounded >= std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                              : static_cast<std::int64_t>(rounded);
  }
  // The remainder of a negative number is negative in C++, so it is lifted into 0–11. For 60 this
  // gives class 0 and octave 4, \"C4\"; for −1 it gives class 11 and octave −2, \"B-2\".
  const std::int64_t pitch_class = ((n % 12) + 12) % 12;
  const std::int64_t octave = (n - pitch_class) / 12 - 1;  // floor division
  return std::string(PITCH_CLASS_NAMES[static_cast<std::size_t>(pitch_class)]) +
         std::to_string(octave);
}

std::string clock(double seconds) {
  // Rounded to tenths before splitting, so the carry reaches the minutes: 59.96 s becomes 600
  // tenths and reads 01:00.0, not 00:60.0. Negative times read as zero.
  const double scaled = std::round(std::max(seconds, 0.0) * 10.0);
  std::uint64_t tenths = 0;
  // One past the largest 64-bit unsigned value; from there on the cast would be undefined, so the
  // count saturates.
  if (scaled >= 18446744073709551616.0) {
    tenths = std::numeric_limits<std::uint64_t>::max();
  } else if (scaled > 0.0) {  // false for a NaN
    tenths = static_cast<std::uint64_t>(scaled);
  }
  const std::uint64_t minutes = tenths / 600;
  const std::uint64_t secs = (tenths / 10) % 60;
  std::string text = std::to_string(minutes);
  if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
  text += ':';
  if (secs < 10) text += '0';
  text += std::to_string(secs);
  text += '.';
  text += static_cast<char>('0' + tenths % 10);
  return text;
}

// Rises from 0 to 1 with no slope at either end, passing 0.5 at the middle. Its steepest slope is
// π/2, which glide_fade builds on.
double cosine_ramp(double x) {
  const double clamped = std::clamp(x, 0.0, 1.0);
  return 0.5 - 0.5 * std::cos(std::numbers::pi * clamped);
}

// A tenth of the note, at most 12 ms; the cap takes over from a duration of 0.12 s.
double quick_fade(double note_duration) { return std::min(0.1 * note_duration, 0.012); }

// A cosine ramp of height shift lasting T seconds peaks at a rate of π/2 × shift / T, so this T
// holds the peak to MAX_SHIFT_RATE. The cap at 35% of the note wins over that rate for large
// shifts on short notes, and quick_fade is the floor for tiny shifts.
double glide_fade(double shift, double note_duration) {
  const double glide = (std::numbers::pi / 2.0) * std::abs(shift) / MAX_SHIFT_RATE;
  return std::max(std::min(glide, 0.35 * note_duration), quick_fade(note_duration));
}

// Offsets are semitones above the root, and the tonic's numeric value is used directly as the
// root's pitch class, so the enum's numbering matters to nearest_in_key.
ScaleNotes scale_of(const MusicalKey& key) {
  ScaleNotes scale;
  scale.root = static_cast<int>(key.tonic);
  switch (key.scale) {
    case Scale::Major:
      scale.offsets = {0, 2, 4, 5, 7, 9, 11};
      break;
    case Scale::Minor:
      scale.offsets = {0, 2, 3, 5, 7, 8, 10};
      break;
    case Scale::Chromatic:
      scale.offsets = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
      break;
  }
  return scale;
}

double nearest_in_key(double value, const std::optional<MusicalKey>& key) {
  // Without a key a tie rounds away from zero, while the search below keeps the lower number: 60.5
  // gives 61 here but 60 in a chromatic key. The 0–127 range is not applied here either.
  if (!key) return std::round(value);
  const ScaleNotes scale = scale_of(*key);
  std::optional<int> best;
  double best_distance = 0.0;
  for (int n = 0; n <= 127; ++n) {
    // The added 12 keeps the degree in 0–11 for numbers below the root. In C major, 61.2 skips 61
    // and finds 62 at distance 0.8 nearer than 60 at 1.2.
    const int degree = ((n - scale.root) % 12 + 12) % 12;
    if (std::find(scale.offsets.begin(), scale.offsets.end(), degree) == scale.offsets.end()) {
      continue;
    }
    const double distance = std::abs(static_cast<double>(n) - value);
    // Strictly nearer only, so of two equally near numbers the lower stays.
    if (!best || distance < best_distance) {
      best = n;
      best_distance = distance;
    }
  }
  // Every scale above has notes between 0 and 127, so best is set by now.
  return static_cast<double>(*best);
}

// Finds the note's longest steady stretch and its median pitch. Returns nothing when no frame is
// steady, when the stretch is too short, or when too few of its frames have a confident pitch.
std::optional<NoteBody> note_body(const SungNote& note, std::span<const PitchFrame> frames,
                                  const std::vector<bool>& expressive) {
  const std::size_t s = frames_before(frames, note.start_seconds);
  const std::size_t e = std::max(s, frames_before(frames, note.end_seconds));

  // A frame the mask does not cover counts as moving: no correction where nothing is known.
  const auto is_expressive = [&](std::size_t i) { return i >= expressive.size() || expressive[i]; };
  std::optional<std::pair<std::size_t, std::size_t>> best;  // [first, last)
  const auto span_of = [&](std::size_t first, std::size_t last) {
    return frames[last - 1].time_seconds - frames[first].time_seconds;
  };
  std::size_t run_start = s;
  // Runs one step past the last frame so that a run reaching the note's end is closed too. With
  // frames 0–9 and only frame 4 expressive, the runs are [0, 4) and [5, 10).
  for (std::size_t i = s; i <= e; ++i) {
    if (i != e && !is_expressive(i)) continue;
    // Length is measured in time, not in frames, and the earlier of two equal runs stays.
    if (i > run_start && (!best || span_of(run_start, i) > span_of(best->first, best->second))) {
      best = std::pair{run_start, i};
    }
    run_start = i + 1;
  }
  if (!best) return std::nullopt;

  NoteBody body;
  // The body keeps 20 ms clear of both note edges. A steady note of 0.20 s leaves at most 0.16 s
  // and can pass; one of 0.17 s leaves 0.13 s and is refused.
  body.start_seconds = std::max(frames[best->first].time_seconds, note.start_seconds + 0.02);
  body.end_seconds = std::min(frames[best->second - 1].time_seconds, note.end_seconds - 0.02);
  if (body.end_seconds - body.start_seconds < 0.14) return std::nullopt;

  std::vector<double> pitches;
  // Pitches are taken from the whole run, including frames that the 20 ms margins cut from the
  // body.
  for (std::size_t i = best->first; i < best->second; ++i) {
    if (frames[i].frequency_hz && frames[i].confidence >= 0.9) {
      pitches.push_back(midi(*frames[i].frequency_hz));
    }
  }
  if (pitches.size() < 5) return std::nullopt;
  sort_total(pitches);
  // With an even count this is the upper of the two middle values, so the centre is a pitch that
  // was really measured, not an average.
  body.centre_midi = pitches[pitches.size() / 2];
  return body;
}

// When t lies midway between two frames the later one is chosen. Empty frames give 0, which is not
// a valid index, so callers must check for that first, as tracked does.
std::size_t nearest_frame(std::span<const PitchFrame> frames, double t) {
  const std::size_t r = frames_before(frames, t);
  if (r == 0) return 0;
  if (r == frames.size() || t - frames[r - 1].time_seconds < frames[r].time_seconds - t) return r - 1;
  return r;
}

// The nearest frame can be far away in a gap or outside the recording, hence the 30 ms limit
// besides the pitch and confidence tests.
bool tracked(std::span<const PitchFrame> frames, double t) {
  if (frames.empty()) return false;
  const PitchFrame& frame = frames[nearest_frame(frames, t)];
  return frame.frequency_hz && std::isfinite(*frame.frequency_hz) && *frame.frequency_hz > 0.0 &&
         frame.confidence >= 0.9 && std::abs(frame.time_seconds - t) <= 0.03;
}

AppError invalid(std::string_view message) {
  return AppError::make(ErrorCode::InvalidInput, "tune_audio", message);
}

AppResult<std::vector<SungNote>> effective_notes(const PitchAnalysis& analysis,
                                                 const TuningSettings& settings) {
  return note_edits::effective_notes(analysis.notes, analysis.frames, settings.note_splits,
                                     settings.note_merges);
}

AppResult<std::vector<SungNote>> validate_settings(const PitchAnalysis& analysis,
                                                   const TuningSettings& settings) {
  if (!within(settings.correction_amount, 0.0, 1.0) ||
      !within(settings.correction_speed_ms, 0.0, 500.0)) {
    return invalid("Correction amount must be 0–100% and speed 0–500 ms.");
  }
  if (settings.vibrato_amount && !within(*settings.vibrato_amount, 0.0, 1.0)) {
    return invalid("Vibrato amount must be 0–100%.");
  }
  if (settings.vibrato &&
      (!within(settings.vibrato->reduction, 0.0, 1.0) || !valid_limit(settings.vibrato->limit_cents))) {
    return invalid("Vibrato needs 0–100% reduction and a 10–200 cent limit.");
  }
  // Everything per note below is checked against these notes, not analysis.notes, so an edit must
  // use an id that exists after splits and merges.
  PELMORA_TRY(std::vector<SungNote> notes, effective_notes(analysis, settings));
  PELMORA_TRY_VOID(note_gain::validate(notes, settings.note_gain));
  const NoteIndex index = index_notes(notes);
  PELMORA_TRY_VOID(check_note_corrections(index, settings.note_correction));
  PELMORA_TRY_VOID(check_note_vibrato(index, settings.note_vibrato));
  PELMORA_TRY_VOID(check_overrides(index, settings.note_overrides));
  return notes;
}

AppError body_target_error() {
  return invalid(
      "The selected target is more than two semitones from this note's sustained pitch. Choose a "
      "closer target or leave it unchanged.");
}

// An unknown note is reported before duplicates and ranges, so an opening left from another
// analysis gets its own message.
AppResult<void> validate_openings(std::span<const SungNote> notes,
                                  std::span<const NoteAttack> attacks) {
  const NoteIndex index = index_notes(notes);
  std::set<std::string_view> seen;
  for (const NoteAttack& attack : attacks) {
    if (!index.contains(attack.note_id)) {
      return invalid("An opening edit belongs to an older analysis.");
    }
    if (!seen.insert(attack.note_id).second || !within(attack.amount, 0.0, 1.0) ||
        !within(attack.shift_cents, -200.0, 200.0) || !within(attack.duration_ms, 40.0, 1500.0)) {
      return invalid(
          "Opening edits need a unique note, 0–100% correction, -200–200 cents and 40–1500 ms "
          "duration.");
    }
  }
  return {};
}

}  // namespace pelmora::tuning
