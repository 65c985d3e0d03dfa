/*
 * Drives the signalsmith_stretch calls directly and checks latency, alignment, pitch, channel
 * separation, repeatability and memory release. A test builds an owned engine, feeds it an
 * interleaved sine through run, which streams it in blocks and takes the latency off again, and
 * then reduces the output to a level or a frequency to compare. Because run trusts the latencies
 * the engine reports, a wrong one appears as a residual in the zero-shift test. An engine carries
 * audio from block to block, so each run gets a new one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "stretch/stretch.hpp"
#include "support/synth.hpp"

namespace pelmora {
namespace {

struct Destroy {
  void operator()(StretchEngine* engine) const { signalsmith_stretch_destroy(engine); }
};
using Engine = std::unique_ptr<StretchEngine, Destroy>;

// Multiplying before dividing keeps the block exact: at 44100 Hz it is 44100 * 16 / 100 = 7056
// frames (160 ms), and the interval is 44100 / 50 = 882 (20 ms).
Engine make_engine(std::uint32_t channels, std::uint32_t rate) {
  return Engine(signalsmith_stretch_create(channels, rate * 16 / 100, rate / 50));
}

// Streams interleaved input through the engine in blocks of 221 frames, then one latency of
// zeros, and returns the output with the latency removed (same length as the input).
std::vector<float> run(StretchEngine* engine, const std::vector<float>& input, std::uint32_t channels,
                       float semitones) {
  const std::size_t frames = input.size() / channels;
  // The last input frame comes out this many frames after it went in, so the loop must run on for
  // as long to collect it.
  const std::size_t latency =
      signalsmith_stretch_input_latency(engine) + signalsmith_stretch_output_latency(engine);
  constexpr std::size_t BLOCK = 221;
  std::vector<float> in(BLOCK * channels), wet(BLOCK * channels), out(input.size(), 0.0f);
  signalsmith_stretch_set_formant_factor(engine, 1.0f, false);
  signalsmith_stretch_set_transpose_factor_semitones(engine, semitones, 0.0f);
  // One second at 44.1 kHz is 44100 + 7056 = 51156 frames: 231 full blocks and a last one of 105.
  for (std::size_t offset = 0; offset < frames + latency; offset += BLOCK) {
    const std::size_t n = std::min(BLOCK, frames + latency - offset);
    // The buffer is reused, so without clearing it the frames past the end of the input would
    // repeat the previous block instead of being zeros.
    std::fill(in.begin(), in.end(), 0.0f);
    for (std::size_t i = 0; i < n && offset + i < frames; ++i)
      for (std::uint32_t c = 0; c < channels; ++c) in[i * channels + c] = input[(offset + i) * channels + c];
    // Equal input and output counts leave the duration alone, so frame i of wet is at the same
    // stream position as frame i of in.
    signalsmith_stretch_process(engine, in.data(), std::uint32_t(n), wet.data(), std::uint32_t(n));
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t pos = offset + i;
      // Testing pos < latency first keeps the unsigned subtraction from wrapping round.
      if (pos < latency || pos - latency >= frames) continue;
      for (std::uint32_t c = 0; c < channels; ++c) out[(pos - latency) * channels + c] = wet[i * channels + c];
    }
  }
  return out;
}

// The default silent_channel matches no channel of a mono or stereo signal, so the tone is then in
// all of them.
std::vector<float> tone(double hz, std::uint32_t rate, std::size_t frames, std::uint32_t channels,
                        std::uint32_t silent_channel = 99) {
  const auto mono = synth::sine(hz, rate, frames, 0.3);
  std::vector<float> out(frames * channels);
  for (std::size_t i = 0; i < frames; ++i)
    for (std::uint32_t c = 0; c < channels; ++c)
      out[i * channels + c] = c == silent_channel ? 0.0f : float(mono[i]);
  return out;
}

// The range is in frames, not samples, and must not be empty, since the sum is divided by its
// length.
double rms(const std::vector<float>& x, std::size_t from, std::size_t to, std::uint32_t channels,
           std::uint32_t channel) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double(x[i * channels + channel]) * x[i * channels + channel];
  return std::sqrt(sum / double(to - from));
}

// Upward zero crossings over a stretch of one channel, as a frequency.
double crossing_hz(const std::vector<float>& x, std::size_t from, std::size_t to, std::uint32_t rate) {
  // Samples are indexed without a channel stride, so x must be mono. Each crossing is placed
  // between frames by linear interpolation: -0.1 followed by 0.3 crosses 0.25 of a frame after the
  // first.
  std::vector<double> at;
  for (std::size_t i = from + 1; i < to; ++i)
    if (x[i - 1] < 0 && x[i] >= 0) at.push_back(double(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
  // N crossings span N - 1 periods, so the range must hold at least two.
  return double(at.size() - 1) * rate / (at.back() - at.front());
}

TEST(StretchEngine, LatenciesFollowTheBlockAndInterval) {
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::uint32_t channels;
    std::uint32_t expected;  // half a block, both ways
  };
  const Case cases[] = {
      {"44.1 kHz mono (block 7056, interval 882)", 44100, 1, 3528},
      {"44.1 kHz stereo", 44100, 2, 3528},
      {"48 kHz (block 7680, interval 960)", 48000, 1, 3840},
  };
  for (const auto& c : cases) {
    const auto engine = make_engine(c.channels, c.rate);
    EXPECT_EQ(signalsmith_stretch_input_latency(engine.get()), c.expected) << c.name;
    EXPECT_EQ(signalsmith_stretch_output_latency(engine.get()), c.expected) << c.name;
  }
}

// Subtracting sample by sample makes this strict about alignment: one frame of offset at 220 Hz is
// a phase of about 0.031 radians, a residual near 3% of the tone against a limit of 0.1%.
TEST(StretchEngine, AtZeroShiftTheFlushedOutputAlignsWithTheInput) {
  constexpr std::uint32_t RATE = 44100;
  const auto input = tone(220.0, RATE, RATE, 1);
  const auto engine = make_engine(1, RATE);
  const auto out = run(engine.get(), input, 1, 0.0f);
  std::vector<float> difference(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) difference[i] = out[i] - input[i];
  // Past the engine's first block (it starts from silence) the residual is far below the tone.
  EXPECT_LT(rms(difference, 8000, RATE, 1, 0), 1e-3 * rms(input, 8000, RATE, 1, 0));
}

TEST(StretchEngine, TransposesByTheRequestedSemitones) {
  constexpr std::uint32_t RATE = 44100;
  const auto input = tone(220.0, RATE, RATE, 1);
  for (const float semitones : {12.0f, -5.0f, 1.0f}) {
    const auto engine = make_engine(1, RATE);
    const auto out = run(engine.get(), input, 1, semitones);
    // Both ends are left out, so the engine's start and the end of the tone don't disturb the
    // crossings.
    const double hz = crossing_hz(out, 10000, RATE - 2000, RATE);
    // Compared in cents: 12 semitones should give 440 Hz, which is 1200 * log2(2) = 1200, within
    // 5.
    EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 100.0 * semitones, 5.0) << semitones;
  }
}

TEST(StretchEngine, KeepsChannelsApartInFrameMajorBlocks) {
  constexpr std::uint32_t RATE = 44100;
  const auto input = tone(330.0, RATE, RATE / 2, 2, 1);
  const auto engine = make_engine(2, RATE);
  const auto out = run(engine.get(), input, 2, 2.0f);
  // The lower bound on channel 0 rules out an engine that passes by giving silence; channel 1 went
  // in silent, so any level there has leaked across.
  EXPECT_GT(rms(out, 8000, RATE / 2, 2, 0), 0.1);
  EXPECT_LT(rms(out, 8000, RATE / 2, 2, 1), 1e-6);
}

TEST(StretchEngine, SameInputGivesIdenticalSamplesAcrossEnginesAndThreads) {
  constexpr std::uint32_t RATE = 44100;
  const auto input = tone(196.0, RATE, RATE, 2);
  // The temporary engine lives until the end of the full expression, so the raw pointer is valid
  // throughout run.
  const auto first = run(make_engine(2, RATE).get(), input, 2, 1.5f);
  // Two engines alive at once on two threads: no state is shared between instances.
  std::vector<float> a, b;
  std::thread ta([&] { a = run(make_engine(2, RATE).get(), input, 2, 1.5f); });
  std::thread tb([&] { b = run(make_engine(2, RATE).get(), input, 2, 1.5f); });
  ta.join();
  tb.join();
  // Exact equality, with no tolerance; a and b may be read only after both joins.
  EXPECT_EQ(first, a);
  EXPECT_EQ(first, b);
}

// VmSize is given in kB; stoul skips the blanks after the label and stops at the unit. Without the
// file or the line the result is 0, which the test below rejects.
std::size_t address_space_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7));
  return 0;
}

TEST(StretchEngine, DestroyReleasesTheWholeMemoryReservation) {
  // Address space is measured, not resident memory, because a reservation counts there before its
  // pages are touched. The allowance is 1 GiB, so even a single leaked engine would exceed it.
  const std::size_t before = address_space_kib();
  ASSERT_GT(before, 0u);
  for (int i = 0; i < 8; ++i) {
    const auto engine = make_engine(2, 44100);
    std::vector<float> block(2 * 7056, 0.25f), out(2 * 7056);
    signalsmith_stretch_process(engine.get(), block.data(), 7056, out.data(), 7056);
  }
  // Each engine reserves 8 GiB; eight leaked reservations would add 64 GiB.
  EXPECT_LT(address_space_kib(), before + 1024 * 1024);
}

}  // namespace
}  // namespace pelmora
