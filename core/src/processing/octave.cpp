/*
 * Cuts each run of confidently voiced frames into stretches at its octave jumps, then moves a
 * stretch by one octave when its neighbours agree on the direction and the waveform supports it.
 * The neighbours only nominate a fold, and the comparison of the samples at two periods decides
 * it. The whole-analysis entry point folds the frames first and hands both the old and the new
 * list to the note pass, which measures again only where the two differ. Both lists must therefore
 * stay parallel, frame for frame.
 */
#include "processing/octave.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "processing/common/total_order.hpp"
#include "processing/note_edits.hpp"
#include "processing/tuning/settings.hpp"

namespace pelmora::octave {
namespace {

// A block of consecutive frames with no octave jump inside. Levels compare only within one run,
// since each run starts again at 0.
struct Stretch {
  std::size_t first;
  std::size_t last;  // inclusive
  int level;         // octaves relative to the run's first stretch

  std::size_t length() const { return last - first + 1; }
};

// The pitch in semitones, so that an octave is a difference of 12. A frame without a value ends a
// run, which is why should_fold can divide by the frequency without checking it again.
std::optional<double> pitch_of(const PitchFrame& frame) {
  if (!frame.frequency_hz || !std::isfinite(*frame.frequency_hz) || *frame.frequency_hz <= 0.0 ||
      frame.confidence < MIN_CONFIDENCE) {
    return std::nullopt;
  }
  return tuning::midi(*frame.frequency_hz);
}

// The voiced run starting at `start` split at every octave jump.
std::vector<Stretch> stretches_of_run(std::span<const PitchFrame> frames,
                                      std::span<const std::optional<double>> pitches, std::size_t start) {
  // The caller must pass a start whose pitch has a value; the loop tests only the frames from
  // there on.
  std::vector<Stretch> stretches = {{start, start, 0}};
  for (std::size_t j = start + 1; j < frames.size(); ++j) {
    if (!pitches[j] || !pitches[j - 1] ||
        frames[j].time_seconds - frames[j - 1].time_seconds > MAX_GAP_SECONDS) {
      break;
    }
    const double jump = *pitches[j] - *pitches[j - 1];
    // A jump of 12.4 semitones rounds to one octave and is 0.4 off, so it splits. A jump of 10.8
    // is 1.2 off and one of 24 rounds to two octaves, so both stay inside the current stretch.
    const double octaves = std::round(jump / 12.0);
    if (std::abs(octaves) == 1.0 && std::abs(jump - 12.0 * octaves) <= OCTAVE_TOLERANCE) {
      stretches.push_back({j, j, stretches.back().level + static_cast<int>(octaves)});
    } else {
      stretches.back().last = j;
    }
  }
  return stretches;
}

// +1 or -1 when every neighbour sits that one octave away, else 0.
int fold_direction(const std::vector<Stretch>& stretches, std::size_t k) {
  // Levels 0, 1, 0 give -1 for the middle stretch, and 0, 1, 2 give 0 because its neighbours
  // disagree. A stretch at the edge of the run has one neighbour, which decides alone; a lone
  // stretch has none and gives 0.
  std::optional<int> direction;
  for (std::size_t n : {k - 1, k + 1}) {
    if (n >= stretches.size()) continue;  // k - 1 wraps around for k = 0
    const int relative = stretches[n].level - stretches[k].level;
    if (direction && *direction != relative) return 0;
    direction = relative;
  }
  return direction && std::abs(*direction) == 1 ? *direction : 0;
}

// Compares how well the audio repeats at the reported period and at the neighbours' period, using
// the median over the stretch so that a few odd frames can't decide.
bool should_fold(std::span<const PitchFrame> frames, std::span<const double> mono, double sample_rate,
                 const std::vector<Stretch>& stretches, std::size_t k, int direction) {
  const Stretch& stretch = stretches[k];
  if (direction == 1) {
    // A waveform whose second harmonic dominates nearly repeats at half its period: without
    // this a held note would be lifted toward a one-frame octave error above it.
    std::size_t longest_neighbour = 0;
    if (k > 0) longest_neighbour = stretches[k - 1].length();
    if (k + 1 < stretches.size()) longest_neighbour = std::max(longest_neighbour, stretches[k + 1].length());
    // Equal lengths still pass, so only a stretch longer than both neighbours is barred from
    // moving up.
    if (stretch.length() > longest_neighbour) return false;
  }

  std::vector<double> own_scores;
  std::vector<double> other_scores;
  for (std::size_t i = stretch.first; i <= stretch.last; ++i) {
    const double lag = sample_rate / *frames[i].frequency_hz;
    const auto own = mismatch(mono, sample_rate, frames[i].time_seconds, lag);
    // Direction 1 halves the lag and -1 doubles it: 440 Hz at 44100 samples per second has a lag
    // of about 100.2, and folding down tests about 200.5.
    const auto other = mismatch(mono, sample_rate, frames[i].time_seconds, lag / std::exp2(direction));
    // A frame counts only when both lags could be measured, so the two medians cover the same
    // frames.
    if (own && other) {
      own_scores.push_back(*own);
      other_scores.push_back(*other);
    }
  }
  const auto own = median(std::move(own_scores));
  const auto other = median(std::move(other_scores));
  if (!own || !other) return false;
  // With FITS at 0.1, going up needs a median below 0.1 at the shorter period. Going down with
  // 0.10 at the reported period and 0.05 at the longer one folds, while 0.03 at the reported
  // period never does.
  if (direction == 1) return *other < FITS;
  // Any waveform also repeats at twice its period, so a fold down needs the reported period
  // itself to fit poorly and the longer one clearly better, with a looser bar at a syllable
  // onset where neither fits well yet.
  return *own > 0.4 * FITS && *other < 0.6 * *own && *other < 2.5 * FITS;
}

// Compares bits, so a NaN copied unchanged counts as the same and doesn't trigger a new
// measurement.
bool same_frequency(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

// A binary search, so the frames must be in ascending time order. Gives frames.size() when every
// frame is earlier.
std::size_t first_at_or_after(std::span<const PitchFrame> frames, double seconds) {
  const auto it = std::partition_point(frames.begin(), frames.end(),
                                       [&](const PitchFrame& f) { return f.time_seconds < seconds; });
  return static_cast<std::size_t>(it - frames.begin());
}

}  // namespace

// One minus the normalised correlation of the window with the samples one lag later, taking the
// lowest score of seven nearby lags.
std::optional<double> mismatch(std::span<const double> mono, double sample_rate, double seconds,
                               double lag) {
  if (!std::isfinite(sample_rate) || !std::isfinite(seconds) || !std::isfinite(lag)) return std::nullopt;
  // Windows that cannot fit in the samples answer none before any conversion could overflow.
  const double total = static_cast<double>(mono.size());
  const double window_length = std::trunc(sample_rate * 0.03);
  const double position = std::trunc(seconds * sample_rate);
  if (window_length <= 0.0 || window_length > total || position < 0.0 || position > total) {
    return std::nullopt;
  }
  const auto window = static_cast<std::int64_t>(window_length);
  // Centres the window on the position: at 44100 samples per second it holds 1323 samples and
  // starts 661 before it.
  const std::int64_t start = static_cast<std::int64_t>(position) - window / 2;
  if (start < 0) return std::nullopt;

  std::optional<double> best;
  // Tries 97 to 103 % of the lag, so a slightly wrong frequency isn't scored as a poor fit. A lag
  // of 100 tests 97, 98 and so on up to 103.
  for (int step = -3; step <= 3; ++step) {
    const double shifted = std::round(lag * (1.0 + step * 0.01));
    // A period of zero or less has no meaning.
    if (shifted <= 0.0 || static_cast<double>(start + window) + shifted > total) continue;
    const auto offset = static_cast<std::size_t>(shifted);
    double product = 0.0;
    double first = 0.0;
    double second = 0.0;
    for (auto i = static_cast<std::size_t>(start); i < static_cast<std::size_t>(start + window); ++i) {
      const double a = mono[i];
      const double b = mono[i + offset];
      product += a * b;
      first += a * a;
      second += b * b;
    }
    // Near silence in either window would make the division meaningless. The negated test also
    // skips a NaN.
    if (!(first * second > 1e-24)) continue;
    // Normalised, so a change of level (a syllable's onset) still fits.
    const double score = 1.0 - product / std::sqrt(first * second);
    if (!best || score < *best) best = score;
  }
  return best;
}

std::optional<double> median(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  sort_total(values);
  const std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle]) / 2.0;
}

// Works run by run; pitches shares its indices with frames, and so do the bounds of the stretches.
std::vector<PitchFrame> fold_octave_errors(std::span<const PitchFrame> frames,
                                           std::span<const double> mono, double sample_rate) {
  // Every decision reads the input frames; folds write the copy only.
  std::vector<PitchFrame> out(frames.begin(), frames.end());
  std::vector<std::optional<double>> pitches(frames.size());
  std::transform(frames.begin(), frames.end(), pitches.begin(), pitch_of);

  std::size_t i = 0;
  while (i < frames.size()) {
    if (!pitches[i]) {
      ++i;
      continue;
    }
    const std::vector<Stretch> stretches = stretches_of_run(frames, pitches, i);
    for (std::size_t k = 0; k < stretches.size(); ++k) {
      const int direction = fold_direction(stretches, k);
      if (direction == 0 || !should_fold(frames, mono, sample_rate, stretches, k, direction)) continue;
      for (std::size_t f = stretches[k].first; f <= stretches[k].last; ++f) {
        // Scaling each frame by 2 or 0.5 keeps the small pitch movements inside the stretch.
        out[f].frequency_hz = *frames[f].frequency_hz * std::exp2(direction);
      }
    }
    // Resumes right behind the run, so a voiced frame that ended it because of a time gap becomes
    // the start of the next one.
    i = stretches.back().last + 1;
  }
  return out;
}

std::vector<SungNote> remeasured(std::span<const SungNote> notes, std::span<const PitchFrame> before,
                                 std::span<const PitchFrame> after) {
  std::vector<SungNote> out;
  out.reserve(notes.size());
  for (const SungNote& note : notes) {
    // The indices are found in the new list but also used on the old one. The frame at the note's
    // end time is excluded.
    const std::size_t lo = first_at_or_after(after, note.start_seconds);
    const std::size_t hi = first_at_or_after(after, note.end_seconds);
    bool changed = false;
    for (std::size_t f = lo; f < hi && !changed; ++f) {
      changed = !same_frequency(before[f].frequency_hz, after[f].frequency_hz);
    }
    if (!changed) {
      out.push_back(note);
      continue;
    }
    SungNote measured = note_edits::measured(after, note.id, note.start_seconds, note.end_seconds, note);
    measured.confidence = note.confidence;
    out.push_back(std::move(measured));
  }
  return out;
}

PitchAnalysis folded(const PitchAnalysis& analysis, const AudioAsset& asset) {
  PitchAnalysis out;
  out.analysis_id = analysis.analysis_id;
  out.asset_id = analysis.asset_id;
  // The folded frames must be ready before the notes, which are compared and measured against
  // them. Key candidates and warnings carry over as they were.
  out.frames = fold_octave_errors(analysis.frames, asset.mono, asset.metadata.sample_rate_hz);
  out.notes = remeasured(analysis.notes, analysis.frames, out.frames);
  out.key_candidates = analysis.key_candidates;
  out.warnings = analysis.warnings;
  return out;
}

}  // namespace pelmora::octave
