/*
 * Turns one window into a curve of self-similarity per lag, collects its strong peaks and converts
 * the chosen lag to a frequency. The earliest peak close to the best wins, unless one at twice its
 * lag is clearly stronger. The buffers are members rewritten by each call, so one detector can't
 * run two calls at once.
 */
#include "processing/pitch.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelmora::pitch {
namespace {

constexpr double SILENCE_MEAN_SQUARE = 1e-5;
constexpr double TINY = 1e-12;
// With a best peak of 0.95 the bar is 0.855, so an earlier peak of 0.88 is chosen over it.
constexpr double PICK_RATIO = 0.9;
constexpr double OCTAVE_TOLERANCE = 0.06;
constexpr double OCTAVE_MIN_VALUE = 0.9;
constexpr double OCTAVE_MIN_GAIN = 0.025;

struct Peak {
  std::size_t lag;
  double offset;
  double value;
};

// A float-to-lag conversion that saturates like a checked cast: negative and NaN give 0.
std::size_t saturating_lag(double x) {
  if (!(x > 0.0)) return 0;
  constexpr std::size_t MAX = std::numeric_limits<std::size_t>::max();
  if (x >= static_cast<double>(MAX)) return MAX;
  return static_cast<std::size_t>(x);
}

// Fits a parabola through three points: heights 0.80, 0.90 and 0.86 put the top about 0.21 lags to
// the right at 0.903. The lag needs a neighbour on both sides.
Peak refine(const std::vector<double>& nsdf, std::size_t lag) {
  const double y0 = nsdf[lag - 1];
  const double y1 = nsdf[lag];
  const double y2 = nsdf[lag + 1];
  const double d = (y0 - 2.0 * y1) + y2;
  double offset = 0.0;
  if (std::abs(d) > TINY) offset = std::clamp(0.5 * (y0 - y2) / d, -1.0, 1.0);
  const double value = std::clamp(y1 - 0.25 * (y0 - y2) * offset, 0.0, 1.0);
  return Peak{lag, offset, value};
}

}  // namespace

// Each initialiser uses members set before it, so the declaration order in the class matters.
Detector::Detector(std::size_t window_length)
    : fft_length_(fft::next_power_of_two(std::max<std::size_t>(2 * window_length, 2))),
      transform_(fft_length_),
      padded_(fft_length_, 0.0),
      spectrum_(transform_.spectrum_length()),
      nsdf_(window_length, 0.0) {}

std::optional<Detection> Detector::detect(std::span<const double> x, std::uint32_t sample_rate) {
  const std::size_t w = nsdf_.size();
  if (x.size() != w || w < 3) return std::nullopt;
  const double sr = static_cast<double>(sample_rate);
  const double n = static_cast<double>(fft_length_);

  double energy = -0.0;
  for (double v : x) energy += v * v;
  if (!std::isfinite(energy)) return std::nullopt;
  if (energy / static_cast<double>(w) <= SILENCE_MEAN_SQUARE) return std::nullopt;

  // The autocorrelation as the inverse of the power spectrum; the padding keeps it linear.
  std::copy(x.begin(), x.end(), padded_.begin());
  // The tail still holds the previous call's autocorrelation and must be cleared.
  std::fill(padded_.begin() + std::ptrdiff_t(w), padded_.end(), 0.0);
  transform_.forward(padded_, spectrum_);
  for (auto& bin : spectrum_) bin = fft::Complex(bin.real() * bin.real() + bin.imag() * bin.imag(), 0.0);
  transform_.inverse(spectrum_, padded_);

  // Energy of the two overlapping parts, reduced by one sample from each end per lag. For 1, 2, 3,
  // 4 it starts at 60 and drops by 1 + 16 to 43 at lag 1.
  double m = 2.0 * energy;
  for (std::size_t tau = 0; tau < w; ++tau) {
    if (tau > 0) m -= x[tau - 1] * x[tau - 1] + x[w - tau] * x[w - tau];
    nsdf_[tau] = m > TINY ? 2.0 * padded_[tau] / n / m : 0.0;
  }

  // The cap of w - 2 keeps the read at tau + 1 inside the curve.
  const std::size_t max_lag = std::min(saturating_lag(std::ceil(sr / MIN_HZ)), w - 2);
  const std::size_t min_lag = std::max(saturating_lag(std::floor(sr / MAX_HZ)), std::size_t{2});

  std::vector<Peak> candidates;
  bool gone_negative = false;
  // Starts below min_lag so that an early dip under zero is noticed; until then the curve is still
  // falling from its peak at lag 0.
  for (std::size_t tau = 1; tau <= max_lag; ++tau) {
    const double v = nsdf_[tau];
    if (v < 0.0) gone_negative = true;
    if (tau >= min_lag && gone_negative && v > nsdf_[tau - 1] && v >= nsdf_[tau + 1] && v >= MIN_CLARITY)
      candidates.push_back(refine(nsdf_, tau));
  }
  if (candidates.empty()) return std::nullopt;

  double best = 0.0;
  for (const auto& c : candidates)
    if (!std::isnan(c.value)) best = std::max(best, c.value);
  const Peak* chosen = nullptr;
  for (const auto& c : candidates) {
    if (c.value >= PICK_RATIO * best) {
      chosen = &c;
      break;
    }
  }
  if (chosen == nullptr) return std::nullopt;

  const double chosen_lag = static_cast<double>(chosen->lag) + chosen->offset;
  // With 0.93 at lag 100 and 0.97 at lag 200 the gain of 0.04 moves the choice to 200, an octave
  // lower.
  for (const auto& c : candidates) {
    const double ratio = (static_cast<double>(c.lag) + c.offset) / chosen_lag;
    if (std::abs(ratio - 2.0) < OCTAVE_TOLERANCE && c.value >= OCTAVE_MIN_VALUE &&
        c.value - chosen->value > OCTAVE_MIN_GAIN) {
      chosen = &c;
      break;
    }
  }

  const double hz = sr / (static_cast<double>(chosen->lag) + chosen->offset);
  if (!std::isfinite(hz) || hz < MIN_HZ || hz > MAX_HZ) return std::nullopt;
  return Detection{hz, std::clamp(nsdf_[chosen->lag], 0.0, 1.0)};
}

}  // namespace pelmora::pitch
