/*
 * Derives per-frame facts from a pitch analysis for the tuning curve: whether a frame belongs to a
 * moving stretch, and its vibrato estimates. The analysis is hashed first, and a previous result
 * with the same hash is handed back instead of being computed again. Movement is found by
 * smoothing the pitches, testing windows around each frame and then widening what was found. Frame
 * times must be in ascending order, because the windows are located by binary search.
 */
#include "processing/tuning/prepared_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "processing/common/line_fit.hpp"
#include "processing/common/siphash.hpp"
#include "processing/common/total_order.hpp"
#include "processing/tuning/settings.hpp"

namespace pelmora::tuning {
namespace {

constexpr double VOICED_CONFIDENCE = 0.8;
constexpr double MIN_MOVEMENT = 0.12;  // semitones
constexpr double GUARD_SECONDS = 0.04;

void write_text(siphash::Hasher13& hasher, std::string_view text) {
  hasher.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Three-frame upper median of the voiced pitches around each frame: rejects isolated tracker
// jitter without flattening vibrato.
std::vector<std::optional<double>> smoothed_pitches(std::span<const PitchFrame> frames) {
  std::vector<std::optional<double>> smoothed(frames.size());
  std::vector<double> values;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    values.clear();
    // Starts at 0 for the first frame, where i − 1 would wrap.
    for (std::size_t j = i == 0 ? 0 : i - 1; j <= i + 1 && j < frames.size(); ++j) {
      if (frames[j].frequency_hz && frames[j].confidence >= VOICED_CONFIDENCE) {
        values.push_back(midi(*frames[j].frequency_hz));
      }
    }
    // A frame with no frequency is filled only when both neighbours are voiced, so a one-frame
    // dropout is closed but a longer gap is not widened.
    if (values.empty() || (!frames[i].frequency_hz && values.size() < 2)) continue;
    sort_total(values);
    smoothed[i] = values[values.size() / 2];
  }
  return smoothed;
}

struct Point {
  double time;
  double pitch;
};

// Tells a glide from a held or wavering pitch. It needs at least five points over 0.12 s without a
// gap above 45 ms, and then either nearly one-way movement or, in the wide window, a clear
// straight trend.
bool moves_within(const std::vector<Point>& points, double radius) {
  if (points.size() < 5) return false;
  const double span = points.back().time - points.front().time;
  if (span < 0.12) return false;
  double travel = 0.0;
  for (std::size_t k = 1; k < points.size(); ++k) {
    if (points[k].time - points[k - 1].time > 0.045) return false;
    travel += std::abs(points[k].pitch - points[k - 1].pitch);
  }
  const double movement = std::abs(points.back().pitch - points.front().pitch);
  // Steps of 0.1, 0.1, −0.02 and 0.1 travel 0.32 for a net 0.28, or 87%, and pass. Vibrato travels
  // far but ends near its start, and fails.
  if (movement >= MIN_MOVEMENT && movement >= 0.8 * travel) return true;

  // A glide can carry vibrato: over the wider window, a steady line still counts.
  if (radius != 0.2 || span < 0.3) return false;
  const auto fit = line_fit::centred_sums(points, [](const Point& p) { return p.time; },
                                          [](const Point& p) { return p.pitch; });
  const double slope = fit.slope();
  // The share of the pitch variance that the fitted line explains. The floor avoids dividing by
  // zero when the pitch is flat.
  const double explained =
      fit.covariance * fit.covariance / std::max(fit.x_variance * fit.y_variance, 1e-12);
  // The line's rise over the window must also be large enough: 0.5 semitones per second over 0.4 s
  // is 0.2, above the minimum.
  return std::abs(slope) * span >= MIN_MOVEMENT && explained >= 0.75;
}

// Frames whose time lies in [low, high], as an index range.
std::pair<std::size_t, std::size_t> frames_between(std::span<const PitchFrame> frames, double low,
                                                   double high) {
  const auto first = std::partition_point(frames.begin(), frames.end(),
                                          [&](const PitchFrame& f) { return f.time_seconds < low; });
  // Searching from the first result means the range cannot be reversed.
  const auto last = std::partition_point(first, frames.end(),
                                         [&](const PitchFrame& f) { return f.time_seconds <= high; });
  return {static_cast<std::size_t>(first - frames.begin()), static_cast<std::size_t>(last - frames.begin())};
}

}  // namespace

std::uint64_t fingerprint(const PitchAnalysis& analysis) {
  siphash::Hasher13 hasher;
  // This byte does not occur in UTF-8 text, so the ids "ab" and "c" hash differently from "a" and
  // "bc".
  const std::uint8_t separator = 0xFF;
  write_text(hasher, analysis.analysis_id);
  hasher.write({&separator, 1});
  write_text(hasher, analysis.asset_id);
  hasher.write({&separator, 1});
  for (const PitchFrame& frame : analysis.frames) {
    hasher.write_f64(frame.time_seconds);
    if (frame.frequency_hz) {
      // The marker keeps a missing frequency distinct from a stored one and the two layouts apart.
      hasher.write_u64(1);
      hasher.write_f64(*frame.frequency_hz);
    } else {
      hasher.write_u64(0);
    }
    hasher.write_f64(frame.confidence);
  }
  return hasher.finish();
}

std::shared_ptr<const PreparedAnalysis> prepare_analysis(
    const PitchAnalysis& analysis, std::shared_ptr<const PreparedAnalysis> previous) {
  const std::uint64_t key = fingerprint(analysis);
  // The same object is returned, so callers keep sharing it.
  if (previous && previous->fingerprint == key) return previous;
  auto prepared = std::make_shared<PreparedAnalysis>();
  prepared->fingerprint = key;
  prepared->expressive = expressive_frames(analysis.frames);
  prepared->estimates = vibrato::detect(analysis.frames);
  return prepared;
}

// Compares the hashes alone, not the frame data.
bool same_prepared(const PreparedAnalysis& a, const PreparedAnalysis& b) {
  return a.fingerprint == b.fingerprint;
}

std::vector<bool> expressive_frames(std::span<const PitchFrame> frames) {
  const std::vector<std::optional<double>> smoothed = smoothed_pitches(frames);

  // Frames left without a smoothed pitch stay marked as moving, so the guard below also covers the
  // edges of unvoiced gaps.
  std::vector<bool> moving(frames.size(), true);
  std::vector<Point> points;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (!smoothed[i]) continue;
    const double t = frames[i].time_seconds;
    bool found = false;
    // The narrow window catches quick slides, the wide one slow glides. moves_within compares the
    // radius with 0.2 exactly, so both literals must change together.
    for (double radius : {0.1, 0.2}) {
      const auto [first, last] = frames_between(frames, t - radius, t + radius);
      points.clear();
      for (std::size_t k = first; k < last; ++k) {
        if (smoothed[k]) points.push_back({frames[k].time_seconds, *smoothed[k]});
      }
      if (moves_within(points, radius)) {
        found = true;
        break;
      }
    }
    moving[i] = found;
  }

  // Keep correction away from the tracker window around a glide's edge.
  std::vector<bool> expressive(frames.size(), false);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const double t = frames[i].time_seconds;
    const auto [first, last] = frames_between(frames, t - GUARD_SECONDS, t + GUARD_SECONDS);
    // Reads one list and writes another, so the guard cannot spread from frame to frame: movement
    // at 1.00 s marks frames from about 0.96 to 1.04 s and no further.
    for (std::size_t k = first; k < last && !expressive[i]; ++k) expressive[i] = moving[k];
  }
  return expressive;
}

}  // namespace pelmora::tuning
