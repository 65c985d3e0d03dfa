// The most memory a manifest read holds at once, counted by this test's own allocator: the
// text, the parsed document and the records together stay under three times the text.

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

#include "json/record.hpp"
#include "records/session_codec.hpp"
#include "support/session_fixture.hpp"

namespace {

// Both counters are constant-initialised, so they are ready even if the replaced operator new runs
// while other statics are being set up.
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* counted(std::size_t size) {
  // malloc may answer a size of zero with null, which the next line would take for exhausted
  // memory, so one byte is asked for instead.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  // The usable size is counted rather than the requested one, because a delete has only the
  // pointer to go by and must subtract exactly what was added.
  const std::size_t usable = malloc_usable_size(block);
  const std::size_t now = live_bytes.fetch_add(usable) + usable;
  std::size_t seen = peak_bytes.load();
  // A failed exchange reloads the peak into seen, so the loop ends once this total is stored or
  // another thread has stored one at least as high.
  while (now > seen && !peak_bytes.compare_exchange_weak(seen, now)) {
  }
  return block;
}

void uncounted(void* block) {
  if (block == nullptr) return;
  live_bytes.fetch_sub(malloc_usable_size(block));
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* block) noexcept { uncounted(block); }
void operator delete[](void* block) noexcept { uncounted(block); }
void operator delete(void* block, std::size_t) noexcept { uncounted(block); }
void operator delete[](void* block, std::size_t) noexcept { uncounted(block); }

namespace pelmora {
namespace {

constexpr double TEN_MINUTES = 600.0;
constexpr std::size_t FRAMES = 30'000;  // every 20 ms
constexpr std::size_t NOTES = 1'200;

// Frames as a pitch tracker leaves them: every number with all its digits.
std::vector<PitchFrame> measured_frames() {
  std::vector<PitchFrame> frames;
  for (std::size_t i = 0; i < FRAMES; ++i) {
    const double t = TEN_MINUTES * static_cast<double>(i) / FRAMES;
    // Frames 0, 5, 10 and so on have no pitch; the others swing up to a semitone either side of
    // 220.
    frames.push_back(PitchFrame{t, i % 5 == 0 ? std::nullopt : std::optional(220.0 * std::exp2(std::sin(t) / 12.0)),
                                0.5 + 0.4 * std::cos(t)});
  }
  return frames;
}

// Round figures: the fewest bytes per number, the hardest case for the ratio.
Manifest round_figures(std::size_t vocals) {
  Manifest m = session_fixture::manifest(TEN_MINUTES);
  m.analysis = session_fixture::analysis("analysis-1", "asset-1", TEN_MINUTES, NOTES, FRAMES);
  m.render = session_fixture::render("render-1", "asset-1", TEN_MINUTES);
  m.render->pitch_frames = m.analysis->frames;
  for (std::size_t i = 0; i < vocals; ++i) {
    m.vocals.push_back(VocalManifest{"singer-" + std::to_string(i), m.audio, m.analysis, m.render});
  }
  return m;
}

Manifest measured(std::size_t vocals) {
  Manifest m = round_figures(vocals);
  const auto frames = measured_frames();
  m.analysis->frames = frames;
  m.render->pitch_frames = frames;
  // The vocals took their copies before the lead's frames were replaced, so they need the measured
  // frames set too.
  for (auto& vocal : m.vocals) {
    vocal.analysis->frames = frames;
    vocal.render->pitch_frames = frames;
  }
  return m;
}

TEST(JsonReaderPeak, AManifestReadHoldsLessThanThreeTimesItsText) {
  struct Case {
    const char* name;
    Manifest manifest;
  };
  const Case cases[] = {
      {"a ten-minute lead, measured figures", measured(0)},
      {"lead and three singers, measured figures", measured(3)},
      {"lead and three singers, round figures", round_figures(3)},
  };
  for (const auto& c : cases) {
    const std::string text = json::write_text(c.manifest);
    const std::size_t before = live_bytes.load();
    // Lowering the peak to the present total leaves out the cases and the text built before the
    // read.
    peak_bytes.store(before);
    auto read = json::read_text<Manifest>(text);
    // The text was allocated before the baseline, so its size is added back. The sum is taken
    // before the assertions, whose own allocations could raise the peak. Under the limit, a text
    // of 10 MB leaves less than 20 MB for the read.
    const std::size_t held = text.size() + (peak_bytes.load() - before);
    ASSERT_TRUE(read.ok()) << c.name;
    EXPECT_EQ(*read, c.manifest) << c.name;
    EXPECT_LT(held, 3 * text.size()) << c.name << ": " << held << " bytes held for a text of "
                                     << text.size();
  }
}

}  // namespace
}  // namespace pelmora
