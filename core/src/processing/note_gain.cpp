/*
 * Turns per-note gains into one envelope in decibels and multiplies it into interleaved audio; a
 * separate function measures note levels. Each edited note adds a step up at its played start and
 * the opposite step at its played end. The steps are sorted, those at equal times are combined,
 * and one pass over the frames sums the finished steps and the ones still easing. Validation has
 * to come first, because the later id lookup is dereferenced without a test.
 */
#include "processing/note_gain.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <map>
#include <set>
#include <string_view>

#include "processing/note_timing.hpp"

namespace pelmora::note_gain {
namespace {

// Slack, in seconds, when deciding whether a move's source span contains a note.
constexpr double PLACEMENT_TOLERANCE_SECONDS = 1e-8;
// Counts painted frames, not skipped ones, between two looks at the cancel flag.
constexpr std::size_t PAINT_POLL_FRAMES = 16384;

AppError refusal() {
  return AppError::make(ErrorCode::InvalidInput, "tune_audio", "Invalid, duplicate or stale note volume edit.");
}

// A change of gain centred on time_seconds; the envelope at any moment is the sum of the changes
// so far.
struct GainStep {
  double time_seconds = 0.0;
  double delta_db = 0.0;
};

// The whole frame at or after t, within [0, frames]; a NaN counts as 0 so it never reaches
// the integer conversion.
std::size_t frame_at(double seconds, std::uint32_t rate, std::size_t frames) {
  const double f = std::ceil(std::max(seconds, 0.0) * rate);
  if (!(f > 0.0)) return 0;
  return f >= static_cast<double>(frames) ? frames : static_cast<std::size_t>(f);
}

// The nearest whole frame (halves away from zero), at most cap; NaN counts as 0.
std::size_t nearest_frame(double seconds, std::uint32_t rate, std::size_t cap) {
  const double f = std::round(std::max(seconds, 0.0) * rate);
  if (!(f > 0.0)) return 0;
  return f >= static_cast<double>(cap) ? cap : static_cast<std::size_t>(f);
}

// Decibels to an amplitude factor: 20 dB gives 10, and -6 dB gives about 0.501.
float factor_of(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

}  // namespace

double smoother_step(double x) {
  const double t = std::clamp(x, 0.0, 1.0);
  // At t = 0.5 this is 0.125 * (10 - 6) = 0.5, so half of a step is reached exactly at its time.
  return t * t * t * (10.0 + t * (-15.0 + 6.0 * t));
}

AppResult<void> validate(std::span<const SungNote> notes, std::span<const NoteGain> gains) {
  std::set<std::string_view> known;
  for (const SungNote& note : notes) known.insert(note.id);
  std::set<std::string_view> seen;
  for (const NoteGain& gain : gains) {
    // The range tests alone would let a NaN through, hence the isfinite test. A failed insert
    // means the note already has a gain.
    if (!std::isfinite(gain.gain_db) || gain.gain_db < -12.0 || gain.gain_db > 12.0 ||
        !known.contains(gain.note_id) || !seen.insert(gain.note_id).second) {
      return refusal();
    }
  }
  return {};
}

AppResult<void> apply(std::span<float> buffer, std::size_t channels, std::uint32_t sample_rate,
                      std::span<const SungNote> notes, std::span<const NoteGain> edits,
                      std::span<const NoteLength> lengths, std::span<const TimingMove> moves,
                      const CancelFlag& cancelled) {
  PELMORA_TRY_VOID(validate(notes, edits));
  if (channels == 0 || sample_rate == 0) return refusal();
  PELMORA_TRY_VOID(check_cancel(cancelled));
  // Also true for an empty edit list, so the buffer stays untouched.
  if (std::all_of(edits.begin(), edits.end(), [](const NoteGain& e) { return e.gain_db == 0.0; })) return {};

  std::map<std::string_view, const SungNote*> by_id;
  for (const SungNote& note : notes) by_id.emplace(note.id, &note);

  std::vector<GainStep> steps;
  for (const NoteGain& edit : edits) {
    if (edit.gain_db == 0.0) continue;
    PELMORA_TRY_VOID(check_cancel(cancelled));
    const SungNote& note = *by_id.find(edit.note_id)->second;
    const double start = note.start_seconds + note_timing::displacement(note, moves, PLACEMENT_TOLERANCE_SECONDS);
    const double length = note_timing::length_of(note, lengths);
    const double end = start + length;
    // Written as a negation so that a NaN length is refused together with zero and negative ones.
    if (!std::isfinite(start) || !std::isfinite(end) || !(length > 0.0)) return refusal();
    // A +6 dB edit on a note played from 1.0 s to 2.0 s gives +6 at 1.0 and -6 at 2.0.
    steps.push_back({start, edit.gain_db});
    steps.push_back({end, -edit.gain_db});
  }
  // Both the merging of equal times and the two forward-moving indexes below need the steps in
  // time order.
  std::stable_sort(steps.begin(), steps.end(), [](const GainStep& a, const GainStep& b) {
    return std::strong_order(a.time_seconds, b.time_seconds) < 0;
  });
  std::vector<GainStep> merged;
  for (const GainStep& step : steps) {
    // Two touching +6 dB notes leave -6 and +6 at the shared time; they add up to 0 and are erased
    // below, so the gain stays level across the join.
    if (!merged.empty() && merged.back().time_seconds == step.time_seconds) {
      merged.back().delta_db += step.delta_db;
    } else {
      merged.push_back(step);
    }
  }
  std::erase_if(merged, [](const GainStep& s) { return s.delta_db == 0.0; });
  if (merged.empty()) return {};

  const std::size_t frames = buffer.size() / channels;
  const double rate = sample_rate;
  std::size_t frame = frame_at(merged.front().time_seconds - FEATHER_SECONDS, sample_rate, frames);
  const std::size_t stop = frame_at(merged.back().time_seconds + FEATHER_SECONDS, sample_rate, frames);
  // Steps before settled are complete and summed in plateau; steps from settled up to begun are
  // still easing; the rest have not started.
  std::size_t settled = 0;
  std::size_t begun = 0;
  double plateau = 0.0;
  float plateau_factor = 1.0f;
  std::size_t painted = 0;
  while (frame < stop) {
    if (painted % PAINT_POLL_FRAMES == 0) PELMORA_TRY_VOID(check_cancel(cancelled));
    const double t = static_cast<double>(frame) / rate;
    const std::size_t before = settled;
    while (settled < merged.size() && merged[settled].time_seconds + FEATHER_SECONDS <= t) {
      plateau += merged[settled].delta_db;
      ++settled;
    }
    // The power function is costly, so the factor for a constant gain is recomputed only when a
    // step completes.
    if (settled != before) plateau_factor = factor_of(plateau);
    while (begun < merged.size() && merged[begun].time_seconds - FEATHER_SECONDS <= t) ++begun;

    // No step is easing and the gain is 0 dB, so jump to where the next step begins. Taking at
    // least frame + 1 guarantees progress if rounding puts that point at the current frame.
    if (settled == begun && plateau == 0.0 && begun < merged.size()) {
      const std::size_t next = frame_at(merged[begun].time_seconds - FEATHER_SECONDS, sample_rate, frames);
      frame = std::max(next, frame + 1);
      continue;
    }
    double db = plateau;
    // Overlapping eases add in decibels. The argument runs from 0 at 60 ms before the step to 1 at
    // 60 ms after it, so a +6 dB step adds 3 dB at its own time.
    for (std::size_t k = settled; k < begun; ++k) {
      db += merged[k].delta_db *
            smoother_step((t - merged[k].time_seconds + FEATHER_SECONDS) / (2.0 * FEATHER_SECONDS));
    }
    if (db != 0.0) {
      const float factor = settled == begun ? plateau_factor : factor_of(db);
      for (std::size_t c = 0; c < channels; ++c) buffer[frame * channels + c] *= factor;
    }
    ++painted;
    ++frame;
  }
  return {};
}

std::vector<NoteLevel> measure(std::span<const float> samples, std::size_t channels,
                               std::uint32_t sample_rate, std::span<const SungNote> notes) {
  std::vector<NoteLevel> levels;
  levels.reserve(notes.size());
  for (const SungNote& note : notes) {
    NoteLevel level;
    level.note_id = note.id;
    // Frames become sample indexes by multiplying with channels, and the outer limit stops a note
    // that runs past the audio at the last sample.
    const std::size_t a =
        std::min(nearest_frame(note.start_seconds, sample_rate, samples.size()) * channels, samples.size());
    const std::size_t b =
        std::min(nearest_frame(note.end_seconds, sample_rate, samples.size()) * channels, samples.size());
    double peak = 0.0;
    double squares = 0.0;
    for (std::size_t i = a; i < b; ++i) {
      const double s = samples[i];
      peak = std::max(peak, std::abs(s));
      squares += s * s;
    }
    const double rms = b > a ? std::sqrt(squares / static_cast<double>(b - a)) : 0.0;
    // The logarithm of 0 is not finite, so a silent or empty note leaves both level fields unset
    // here.
    if (rms > 0.0) level.rms_dbfs = 20.0 * std::log10(rms);
    if (peak > 0.0) level.peak_dbfs = 20.0 * std::log10(peak);
    levels.push_back(std::move(level));
  }
  return levels;
}

}  // namespace pelmora::note_gain
