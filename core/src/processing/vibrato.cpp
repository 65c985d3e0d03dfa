/*
 * Looks for a regular oscillation of the pitch around each frame and reports its value there and
 * its size. For one frame after another, a window of up to 0.6 s is cut out and turned into
 * semitones, then a line plus a sine is fitted at rates from 3 to 9 per second, each fit being a
 * small linear system. The best rate must explain much more than a line alone, or the frame gets
 * no estimate. Frames must be in time order for the window search, and no result depends on
 * another frame's result.
 */
#include "processing/vibrato.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstddef>
#include <numbers>
#include <utility>

#include "processing/common/line_fit.hpp"

namespace pelmora::vibrato {
namespace {

constexpr double MIN_CONFIDENCE = 0.9;
constexpr double HALF_WINDOW_SECONDS = 0.3;
constexpr std::size_t MIN_POINTS = 24;
constexpr double MIN_SPAN_SECONDS = 0.46;
constexpr double MAX_STEP_SECONDS = 0.035;
constexpr double MIN_TURN_CHANGE = 0.01;  // semitones; smaller wiggles do not count as turns

bool confident(const PitchFrame& frame) {
  return frame.frequency_hz && std::isfinite(*frame.frequency_hz) && *frame.frequency_hz > 0.0 &&
         frame.confidence >= MIN_CONFIDENCE;
}

struct Point {
  double x;  // seconds from the estimated frame
  double y;  // semitones from A4
};

// The window of frame `centre`, or nothing when it is not fully voiced and dense enough.
std::optional<std::vector<Point>> window_points(std::span<const PitchFrame> frames, std::size_t centre) {
  const double t = frames[centre].time_seconds;
  const auto first = std::partition_point(frames.begin(), frames.end(), [&](const PitchFrame& f) {
    return f.time_seconds < t - HALF_WINDOW_SECONDS;
  });
  const auto last = std::partition_point(first, frames.end(), [&](const PitchFrame& f) {
    return f.time_seconds <= t + HALF_WINDOW_SECONDS;
  });
  const std::span<const PitchFrame> window(first, last);
  if (window.size() < MIN_POINTS) return std::nullopt;
  // Near the ends of the recording the window is cut off: a frame 0.1 s from the start sees at
  // most 0.4 s and gets no estimate.
  if (window.back().time_seconds - window.front().time_seconds < MIN_SPAN_SECONDS) return std::nullopt;
  for (std::size_t i = 1; i < window.size(); ++i) {
    if (window[i].time_seconds - window[i - 1].time_seconds > MAX_STEP_SECONDS) return std::nullopt;
  }
  std::vector<Point> points;
  points.reserve(window.size());
  for (const PitchFrame& frame : window) {
    // One doubtful frame rejects the window, which also guarantees that the logarithm below gets a
    // positive frequency.
    if (!confident(frame)) return std::nullopt;
    points.push_back({frame.time_seconds - t, 12.0 * std::log2(*frame.frequency_hz / 440.0)});
  }
  return points;
}

std::optional<Estimate> estimate_at(const std::vector<Point>& points) {
  const double n = static_cast<double>(points.size());
  const auto fit = line_fit::centred_sums(points, [](const Point& p) { return p.x; },
                                          [](const Point& p) { return p.y; });
  const double mt = fit.mean_x;
  const double my = fit.mean_y;
  const double slope = fit.slope();
  double baseline = 0.0;
  for (const Point& p : points) {
    const double r = p.y - my - slope * (p.x - mt);
    baseline += r * r;
  }
  // As a mean square, 0.001 is a deviation of about 0.03 semitones from the fitted line.
  if (baseline / n < 0.001) return std::nullopt;  // no movement beyond the trend

  double best_error = baseline;
  std::optional<Estimate> best;
  std::vector<std::array<double, 4>> rows(points.size());
  for (int step = 0; step <= 24; ++step) {
    const double rate = 3.0 + 0.25 * step;
    // Holds the least-squares equations of this rate: four columns for the constant, slope, sine
    // and cosine, and the right-hand side in the fifth.
    Augmented normal{};
    for (std::size_t k = 0; k < points.size(); ++k) {
      const double phase = 2.0 * std::numbers::pi * rate * points[k].x;
      rows[k] = {1.0, points[k].x, std::sin(phase), std::cos(phase)};
      for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < 4; ++j) normal[i][j] += rows[k][i] * rows[k][j];
        normal[i][4] += rows[k][i] * (points[k].y - my);
      }
    }
    const auto fit = solve(normal);
    // A singular system rules out this rate only; the others are still tried.
    if (!fit) continue;
    const auto& f = *fit;

    double error = 0.0;
    for (std::size_t k = 0; k < points.size(); ++k) {
      const double r = points[k].y - my - (f[0] + f[1] * rows[k][1] + f[2] * rows[k][2] + f[3] * rows[k][3]);
      error += r * r;
    }

    // Direction changes of the detrended pitch: several regular oscillations, not a scoop.
    int turns = 0;
    int previous_sign = 0;
    for (std::size_t k = 1; k < points.size(); ++k) {
      // Taking out the fitted slope lets a vibrato on top of a glide still show its turns.
      const double change = (points[k].y - points[k - 1].y) - f[1] * (points[k].x - points[k - 1].x);
      // A skipped step leaves previous_sign alone, so a flat crest between a rise and a fall still
      // counts as one turn.
      if (std::abs(change) < MIN_TURN_CHANGE) continue;
      const int sign = change > 0.0 ? 1 : -1;
      if (previous_sign != 0 && sign != previous_sign) ++turns;
      previous_sign = sign;
    }

    if (error < best_error && turns >= 3) {  // strictly: the lowest rate wins a tie
      best_error = error;
      // At x = 0 the sine is 0 and the cosine 1, so the cosine coefficient alone is the value at
      // this frame. Coefficients 0.3 and 0.4 give a depth of 0.5.
      best = Estimate{f[3], std::sqrt(f[2] * f[2] + f[3] * f[3])};
    }
  }
  // The fit must leave less than 40 % of the error of the plain line: with a baseline of 1.0, an
  // error of 0.45 is refused.
  if (!best || !(best_error < 0.40 * baseline) || best->depth < 0.05 || best->depth > 2.0) {
    return std::nullopt;
  }
  return best;
}

}  // namespace

// Each column is cleared above and below its pivot, so no back-substitution is needed and the
// answers end up in the last column.
std::optional<std::array<double, 4>> solve(Augmented m) {
  for (std::size_t k = 0; k < 4; ++k) {
    std::size_t pivot = k;
    for (std::size_t r = k + 1; r < 4; ++r) {
      // Total order, and the last of equal magnitudes wins.
      if (std::strong_order(std::abs(m[r][k]), std::abs(m[pivot][k])) >= 0) pivot = r;
    }
    if (std::abs(m[pivot][k]) < 1e-9) return std::nullopt;
    std::swap(m[k], m[pivot]);
    // Copied first, because the division changes m[k][k] in its first step; factor below is copied
    // for the same reason.
    const double lead = m[k][k];
    for (std::size_t c = k; c < 5; ++c) m[k][c] /= lead;
    for (std::size_t r = 0; r < 4; ++r) {
      if (r == k) continue;
      const double factor = m[r][k];
      for (std::size_t c = k; c < 5; ++c) m[r][c] -= factor * m[k][c];
    }
  }
  return std::array<double, 4>{m[0][4], m[1][4], m[2][4], m[3][4]};
}

std::vector<std::optional<Estimate>> detect(std::span<const PitchFrame> frames) {
  // Each slot starts as none, so skipped frames keep the result aligned with the input.
  std::vector<std::optional<Estimate>> estimates(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (!frames[i].frequency_hz || frames[i].confidence < MIN_CONFIDENCE) continue;
    const auto points = window_points(frames, i);
    if (points) estimates[i] = estimate_at(*points);
  }
  return estimates;
}

}  // namespace pelmora::vibrato
