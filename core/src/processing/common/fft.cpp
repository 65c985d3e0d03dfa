#include "processing/common/fft.hpp"

#include <cmath>
#include <numbers>

namespace pelmora::fft {
namespace {

// exp(sign · 2πi · k / n) for k < n / 2, each from its own cos/sin call: a rotation
// recurrence would drift by many ulps over long tables.
std::vector<Complex> twiddle_table(std::size_t n, double sign) {
  std::vector<Complex> table(n / 2);
  for (std::size_t k = 0; k < table.size(); ++k) {
    const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    table[k] = Complex(std::cos(angle), std::sin(angle));
  }
  return table;
}

std::vector<std::size_t> bit_reversal(std::size_t n) {
  std::vector<std::size_t> reversed(n, 0);
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < n) ++bits;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t r = 0;
    for (std::size_t b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
    reversed[i] = r;
  }
  return reversed;
}

}  // namespace

bool is_power_of_two(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

std::size_t next_power_of_two(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

Plan::Plan(std::size_t length, Direction direction) : length_(length) {
  const double sign = direction == Direction::Forward ? -1.0 : 1.0;
  if (length_ <= 1 || is_power_of_two(length_)) {
    const std::size_t n = length_ == 0 ? 1 : length_;
    reversed_ = bit_reversal(n);
    twiddles_ = twiddle_table(n, sign);
    return;
  }
  // Bluestein: X_j = c_j · Σ_k (x_k c_k) · conj(c_{j−k}) with c_k = exp(sign · iπ k² / n),
  // a linear convolution done as a cyclic one of a power-of-two length m ≥ 2n − 1.
  convolution_length_ = next_power_of_two(2 * length_ - 1);
  reversed_ = bit_reversal(convolution_length_);
  twiddles_ = twiddle_table(convolution_length_, -1.0);
  inverse_twiddles_ = twiddle_table(convolution_length_, 1.0);
  chirp_.resize(length_);
  // k² is kept modulo 2n, stepped as (k + 1)² = k² + 2k + 1: the angle stays small and
  // exact for large k, and nothing overflows.
  const std::size_t period = 2 * length_;
  std::size_t k2 = 0;
  for (std::size_t k = 0; k < length_; ++k) {
    const double angle = sign * std::numbers::pi * static_cast<double>(k2) / static_cast<double>(length_);
    chirp_[k] = Complex(std::cos(angle), std::sin(angle));
    k2 += 2 * k + 1;
    if (k2 >= period) k2 -= period;
  }
  kernel_spectrum_.assign(convolution_length_, Complex(0.0, 0.0));
  kernel_spectrum_[0] = std::conj(chirp_[0]);
  for (std::size_t k = 1; k < length_; ++k) {
    kernel_spectrum_[k] = std::conj(chirp_[k]);
    kernel_spectrum_[convolution_length_ - k] = std::conj(chirp_[k]);
  }
  radix2(kernel_spectrum_, twiddles_);
  const double scale = 1.0 / static_cast<double>(convolution_length_);
  for (auto& v : kernel_spectrum_) v *= scale;
}

void Plan::radix2(std::span<Complex> data, const std::vector<Complex>& twiddles) const {
  const std::size_t n = data.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t r = reversed_[i];
    if (i < r) std::swap(data[i], data[r]);
  }
  // Plain doubles (std::complex is layout-compatible with double[2]): the complex operators
  // cost several times more here, with their NaN checks and lost register allocation.
  double* x = reinterpret_cast<double*>(data.data());
  const double* w = reinterpret_cast<const double*>(twiddles.data());
  for (std::size_t half = 1; half < n; half <<= 1) {
    const std::size_t stride = n / (2 * half);
    for (std::size_t block = 0; block < n; block += 2 * half) {
      for (std::size_t j = 0; j < half; ++j) {
        const double wr = w[2 * j * stride];
        const double wi = w[2 * j * stride + 1];
        double* a = x + 2 * (block + j);
        double* b = x + 2 * (block + j + half);
        const double tr = wr * b[0] - wi * b[1];
        const double ti = wr * b[1] + wi * b[0];
        b[0] = a[0] - tr;
        b[1] = a[1] - ti;
        a[0] += tr;
        a[1] += ti;
      }
    }
  }
}

void Plan::process(std::span<Complex> data, std::span<Complex> scratch) const {
  if (chirp_.empty()) {
    if (length_ > 1) radix2(data, twiddles_);
    return;
  }
  const std::span<Complex> work = scratch.first(convolution_length_);
  for (std::size_t k = 0; k < length_; ++k) work[k] = data[k] * chirp_[k];
  for (std::size_t k = length_; k < convolution_length_; ++k) work[k] = Complex(0.0, 0.0);
  radix2(work, twiddles_);
  for (std::size_t k = 0; k < convolution_length_; ++k) work[k] *= kernel_spectrum_[k];
  radix2(work, inverse_twiddles_);
  for (std::size_t k = 0; k < length_; ++k) data[k] = work[k] * chirp_[k];
}

RealPlan::RealPlan(std::size_t length)
    : forward_(length / 2, Direction::Forward), inverse_(length / 2, Direction::Inverse), twiddles_(length / 4 + 1) {
  for (std::size_t k = 0; k < twiddles_.size(); ++k) {
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(length);
    twiddles_[k] = Complex(std::cos(angle), std::sin(angle));
  }
}

// With z the even samples plus i times the odd ones and Z its half-length spectrum, the even
// samples' spectrum is E_k = (Z_k + conj Z_{M−k}) / 2, the odd ones' O_k = (Z_k − conj Z_{M−k}) / 2i,
// and X_k = E_k + W^k O_k, X_{M−k} = conj(E_k − W^k O_k): each pair of bins from one pair.
void RealPlan::forward(std::span<const double> x, std::span<Complex> spectrum) const {
  const std::size_t m = forward_.length();
  for (std::size_t j = 0; j < m; ++j) spectrum[j] = Complex(x[2 * j], x[2 * j + 1]);
  forward_.process(spectrum.first(m), {});
  double* s = reinterpret_cast<double*>(spectrum.data());
  const double re0 = s[0];
  const double im0 = s[1];
  s[0] = re0 + im0;
  s[1] = 0.0;
  s[2 * m] = re0 - im0;
  s[2 * m + 1] = 0.0;
  for (std::size_t k = 1; k <= m / 2; ++k) {
    double* a = s + 2 * k;
    double* b = s + 2 * (m - k);
    const double er = 0.5 * (a[0] + b[0]);
    const double ei = 0.5 * (a[1] - b[1]);
    const double or_ = 0.5 * (a[1] + b[1]);
    const double oi = 0.5 * (b[0] - a[0]);
    const double wr = twiddles_[k].real();
    const double wi = twiddles_[k].imag();
    const double tr = wr * or_ - wi * oi;
    const double ti = wr * oi + wi * or_;
    a[0] = er + tr;
    a[1] = ei + ti;
    b[0] = er - tr;
    b[1] = ti - ei;
  }
}

// The forward pass undone: E_k = X_k + conj X_{M−k}, O_k = (X_k − conj X_{M−k}) · conj W^k,
// Z_k = E_k + i O_k; the half-length inverse then gives the even and odd samples times length().
void RealPlan::inverse(std::span<Complex> spectrum, std::span<double> x) const {
  const std::size_t m = forward_.length();
  double* s = reinterpret_cast<double*>(spectrum.data());
  const double first = s[0];
  const double last = s[2 * m];
  s[0] = first + last;
  s[1] = first - last;
  for (std::size_t k = 1; k <= m / 2; ++k) {
    double* a = s + 2 * k;
    double* b = s + 2 * (m - k);
    const double er = a[0] + b[0];
    const double ei = a[1] - b[1];
    const double dr = a[0] - b[0];
    const double di = a[1] + b[1];
    const double wr = twiddles_[k].real();
    const double wi = -twiddles_[k].imag();
    const double or_ = dr * wr - di * wi;
    const double oi = dr * wi + di * wr;
    a[0] = er - oi;
    a[1] = ei + or_;
    b[0] = er + oi;
    b[1] = or_ - ei;
  }
  inverse_.process(spectrum.first(m), {});
  for (std::size_t j = 0; j < m; ++j) {
    x[2 * j] = s[2 * j];
    x[2 * j + 1] = s[2 * j + 1];
  }
}

}  // namespace pelmora::fft
