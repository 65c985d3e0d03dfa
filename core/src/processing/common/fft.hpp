#pragma once
// Complex FFT of any length, written here so every build (desktop and WebAssembly) computes
// the same bits: radix-2 for powers of two, Bluestein's chirp convolution otherwise.
// Both directions are unnormalised: an inverse after a forward multiplies by the length.

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace pelmora::fft {

using Complex = std::complex<double>;

enum class Direction { Forward, Inverse };

class Plan {
 public:
  Plan(std::size_t length, Direction direction);

  std::size_t length() const { return length_; }
  // Complex values process() needs as work space; 0 for a power-of-two length.
  std::size_t scratch_length() const { return chirp_.empty() ? 0 : convolution_length_; }

  // Transforms data (exactly length() values) in place. scratch holds at least
  // scratch_length() values; its contents are overwritten.
  void process(std::span<Complex> data, std::span<Complex> scratch) const;

 private:
  void radix2(std::span<Complex> data, const std::vector<Complex>& twiddles) const;

  std::size_t length_;
  // Radix-2 tables for length_ (power of two) or for the convolution length (Bluestein).
  std::vector<std::size_t> reversed_;
  std::vector<Complex> twiddles_;
  std::vector<Complex> inverse_twiddles_;
  // Bluestein only: the chirp and the spectrum of its conjugate, scaled by 1 / convolution length.
  std::size_t convolution_length_ = 0;
  std::vector<Complex> chirp_;
  std::vector<Complex> kernel_spectrum_;
};

// Transform of length() real values (a power of two, at least 2) through one complex transform
// of half that length and a twiddle pass that splits its bins into the even and odd samples'
// spectra: about half the work of a complex transform of the zero-imaginary signal.
// Spectra hold bins 0 to length() / 2; the others are their conjugates. Unnormalised like Plan.
class RealPlan {
 public:
  explicit RealPlan(std::size_t length);

  std::size_t length() const { return 2 * forward_.length(); }
  std::size_t spectrum_length() const { return forward_.length() + 1; }

  // x: length() values; spectrum: spectrum_length() values, overwritten.
  void forward(std::span<const double> x, std::span<Complex> spectrum) const;
  // The real signal of a conjugate-symmetric spectrum (the imaginary parts of bins 0 and
  // length() / 2 are ignored). spectrum is used as work space and left undefined; x gets
  // length() values.
  void inverse(std::span<Complex> spectrum, std::span<double> x) const;

 private:
  Plan forward_;
  Plan inverse_;
  // exp(−2πi · k / length()) for k ≤ length() / 4.
  std::vector<Complex> twiddles_;
};

bool is_power_of_two(std::size_t n);
// The smallest power of two at or above n (1 for n = 0).
std::size_t next_power_of_two(std::size_t n);

}  // namespace pelmora::fft
