#pragma once
// The monophonic pitch detector: the normalised square difference function (NSDF) of one
// window, computed through an FFT autocorrelation, with a relative pick among strong peaks
// and a guard against answering an octave too high. Its clarity is every frame's
// confidence, and later stages test fixed floors (0.8, 0.85, 0.9) against it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "processing/common/fft.hpp"

namespace pelmora::pitch {

inline constexpr double MIN_HZ = 60.0;
inline constexpr double MAX_HZ = 1200.0;
inline constexpr double MIN_CLARITY = 0.85;

struct Detection {
  double hz;
  double clarity;  // NSDF at the chosen integer lag, in [MIN_CLARITY, 1]
};

class Detector {
 public:
  // window_length: W samples per call; the FFT length is the next power of two at or above 2W
  // (at least 2).
  explicit Detector(std::size_t window_length);

  std::size_t window_length() const { return nsdf_.size(); }

  // window: exactly window_length() samples with their mean removed. Nothing for silence,
  // a non-finite window, no clear period, or a pitch outside 60 to 1200 Hz.
  std::optional<Detection> detect(std::span<const double> window, std::uint32_t sample_rate);

 private:
  std::size_t fft_length_;
  fft::RealPlan transform_;
  std::vector<double> padded_;  // the window, zero-padded to the FFT length; then its autocorrelation
  std::vector<fft::Complex> spectrum_;
  std::vector<double> nsdf_;
};

}  // namespace pelmora::pitch
