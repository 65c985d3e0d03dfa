/*
 * Checks the complex Plan and the real-valued RealPlan against a direct sum and against their own
 * round trips. Neither direction scales its output, so forward followed by inverse gives the
 * signal times its length, and the tests divide by n. The signals come from a generator with a
 * fixed start, so a failure repeats exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "processing/common/fft.hpp"

namespace pelmora::fft {
namespace {

std::vector<Complex> test_signal(std::size_t n) {
  std::vector<Complex> x(n);
  std::uint32_t state = 12345;
  for (auto& v : x) {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The shift below keeps
    // the upper 24 bits, and dividing by 2^24 and subtracting 0.5 puts each value in [-0.5, 0.5).
    state = state * 1664525u + 1013904223u;
    const double re = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
    state = state * 1664525u + 1013904223u;
    const double im = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
    v = Complex(re, im);
  }
  return x;
}

// The textbook O(n²) sum, in long double, as the reference.
std::vector<Complex> naive_dft(const std::vector<Complex>& x, double sign) {
  const std::size_t n = x.size();
  std::vector<Complex> out(n);
  for (std::size_t j = 0; j < n; ++j) {
    long double re = 0, im = 0;
    for (std::size_t k = 0; k < n; ++k) {
      // Whole turns do not change the sine or cosine, so j * k is reduced modulo n to keep the
      // angle small and precise. With n = 7, j = 3 and k = 5, 15 % 7 leaves 1, a seventh of a
      // turn.
      const long double angle = sign * 2.0L * std::numbers::pi_v<long double> *
                                static_cast<long double>((j * k) % n) / static_cast<long double>(n);
      re += x[k].real() * std::cos(angle) - x[k].imag() * std::sin(angle);
      im += x[k].real() * std::sin(angle) + x[k].imag() * std::cos(angle);
    }
    out[j] = Complex(static_cast<double>(re), static_cast<double>(im));
  }
  return out;
}

// data is taken by value because process overwrites it in place; the caller's signal stays intact
// for the comparison. The scratch must have the length the plan asks for, which may be zero.
std::vector<Complex> run(const Plan& plan, std::vector<Complex> data) {
  std::vector<Complex> scratch(plan.scratch_length());
  plan.process(data, scratch);
  return data;
}

// Walks the length of a, so b must be at least as long.
double max_error(const std::vector<Complex>& a, const std::vector<Complex>& b) {
  double worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

TEST(Fft, AgreesWithTheDirectSumInBothDirections) {
  struct Case { const char* name; std::size_t n; };
  const Case cases[] = {
      {"length 1", 1},          {"length 2", 2},          {"power of two", 64},
      {"odd prime (Bluestein)", 7}, {"882, a hop at 44.1 kHz", 882}, {"prime 1009", 1009},
      {"2^k + 1", 257},
  };
  for (const auto& c : cases) {
    const auto x = test_signal(c.n);
    for (auto direction : {Direction::Forward, Direction::Inverse}) {
      const double sign = direction == Direction::Forward ? -1.0 : 1.0;
      const auto got = run(Plan(c.n, direction), x);
      // The bound grows with the length because more rounding errors add up: 1e-11 for one point,
      // about 1e-8 for 1009.
      EXPECT_LT(max_error(got, naive_dft(x, sign)), 1e-11 * static_cast<double>(c.n)) << c.name;
    }
  }
}

TEST(Fft, ScratchIsNeededOnlyForBluestein) {
  EXPECT_EQ(Plan(4096, Direction::Forward).scratch_length(), 0u);
  // Bluestein turns the transform into a convolution that needs at least 2n - 1 points, here 1999.
  EXPECT_GE(Plan(1000, Direction::Forward).scratch_length(), 2u * 1000 - 1);
}

TEST(Fft, InverseAfterForwardScalesByTheLength) {
  for (std::size_t n : {std::size_t{4096}, std::size_t{1000}}) {
    const auto x = test_signal(n);
    auto y = run(Plan(n, Direction::Inverse), run(Plan(n, Direction::Forward), x));
    for (auto& v : y) v /= static_cast<double>(n);
    EXPECT_LT(max_error(y, x), 1e-13) << n;
  }
}

TEST(Fft, SameInputGivesIdenticalBits) {
  const auto x = test_signal(1000);
  const Plan plan(1000, Direction::Forward);
  const auto a = run(plan, x);
  // A second plan is built on purpose, so the setup has to be repeatable as well as the transform.
  const auto b = run(Plan(1000, Direction::Forward), x);
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].real(), b[i].real());
    EXPECT_EQ(a[i].imag(), b[i].imag());
  }
}

std::vector<double> real_parts(const std::vector<Complex>& x) {
  std::vector<double> out;
  for (const auto& v : x) out.push_back(v.real());
  return out;
}

TEST(RealFft, AgreesWithTheDirectSumInBothDirections) {
  for (std::size_t n : {std::size_t{2}, std::size_t{4}, std::size_t{8}, std::size_t{64}, std::size_t{4096}}) {
    SCOPED_TRACE(n);
    const RealPlan plan(n);
    ASSERT_EQ(plan.length(), n);
    // The spectrum of a real signal is conjugate-symmetric, so the upper bins carry nothing new.
    // For n = 8, bins 0 to 4 are kept and 5 to 7 mirror 3 to 1.
    ASSERT_EQ(plan.spectrum_length(), n / 2 + 1);
    const auto signal = real_parts(test_signal(n));
    std::vector<Complex> complex_signal(signal.begin(), signal.end());
    const auto want = naive_dft(complex_signal, -1.0);
    const double bound = 1e-11 * static_cast<double>(n);

    std::vector<Complex> spectrum(plan.spectrum_length());
    plan.forward(signal, spectrum);
    EXPECT_LT(max_error(spectrum, std::vector<Complex>(want.begin(), want.begin() + n / 2 + 1)), bound);

    // The inverse of a spectrum made up for it: the direct sum over the full conjugate-symmetric
    // spectrum, whose stray imaginary parts at bins 0 and n / 2 the transform must ignore.
    auto half = test_signal(n / 2 + 1);
    std::vector<Complex> full(n);
    for (std::size_t k = 0; k <= n / 2; ++k) full[k] = half[k];
    // For n = 8, full[5] is the conjugate of half[3]. For n = 2 the loop does not run, since bins
    // 0 and 1 are the whole spectrum.
    for (std::size_t k = n / 2 + 1; k < n; ++k) full[k] = std::conj(half[n - k]);
    full[0] = full[0].real();
    full[n / 2] = full[n / 2].real();
    const auto time = naive_dft(full, 1.0);
    std::vector<double> got(n);
    // half still carries the imaginary parts at both ends that were dropped from full, so
    // agreement shows they were ignored.
    plan.inverse(half, got);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_LT(std::abs(got[i] - time[i].real()), bound) << i;
      // A conjugate-symmetric spectrum has a real inverse, so this checks that full was mirrored
      // correctly.
      EXPECT_LT(std::abs(time[i].imag()), bound) << i;
    }
  }
}

TEST(RealFft, InverseAfterForwardScalesByTheLength) {
  const std::size_t n = 4096;
  const RealPlan plan(n);
  const auto signal = real_parts(test_signal(n));
  std::vector<Complex> spectrum(plan.spectrum_length());
  plan.forward(signal, spectrum);
  std::vector<double> back(n);
  plan.inverse(spectrum, back);
  double worst = 0;
  for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(back[i] / static_cast<double>(n) - signal[i]));
  EXPECT_LT(worst, 1e-13);
}

TEST(Fft, PowerOfTwoHelpers) {
  // Zero rounds up to 1, the smallest power of two, and an exact power such as 2048 maps to
  // itself.
  EXPECT_EQ(next_power_of_two(0), 1u);
  EXPECT_EQ(next_power_of_two(1764), 2048u);
  EXPECT_EQ(next_power_of_two(2048), 2048u);
  EXPECT_TRUE(is_power_of_two(4096));
  // Zero needs its own check, since the usual bit test n & (n - 1) gives 0 for it too.
  EXPECT_FALSE(is_power_of_two(0));
  EXPECT_FALSE(is_power_of_two(882));
}

}  // namespace
}  // namespace pelmora::fft
