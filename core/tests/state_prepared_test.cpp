/*
 * Checks the one-entry cache that keeps the prepared form of the latest pitch analysis in the
 * state. Results are compared as handles, so equality means that the same object was returned and
 * not merely equal contents. The tests cover reuse, replacement, concurrent callers and a lock
 * left poisoned by an exception.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <thread>
#include <vector>

#include "processing/tuning/prepared_analysis.hpp"
#include "state.hpp"

namespace pelmora {
namespace {

// Three seconds of frames around 440 Hz, swinging half a semitone either way five times a second,
// about 427 to 453 Hz. Only the analysis id differs between calls.
PitchAnalysis analysis_with_vibrato(std::string id) {
  PitchAnalysis analysis;
  analysis.analysis_id = std::move(id);
  analysis.asset_id = "asset-1";
  for (int i = 0; i < 151; ++i) {
    const double t = 0.02 * i;
    analysis.frames.push_back({t, 440.0 * std::pow(2.0, 0.5 * std::cos(2.0 * std::numbers::pi * 5.0 * t) / 12.0), 1.0});
  }
  return analysis;
}

TEST(PreparedAnalysisLookup, KeepsTheLatestAndReusesItWhileItMatches) {
  const AudioState state = AudioState::fresh();
  const PitchAnalysis first = analysis_with_vibrato("analysis-1");

  const auto prepared = prepared_analysis(state, first);
  ASSERT_TRUE(prepared.ok());
  EXPECT_TRUE(std::any_of((*prepared)->estimates.begin(), (*prepared)->estimates.end(),
                          [](const auto& estimate) { return estimate.has_value(); }));
  EXPECT_EQ(*prepared_analysis(state, first), *prepared) << "the very same handle";
  EXPECT_EQ(*prepared_analysis(AudioState(state), first), *prepared) << "a clone shares the slot";

  const auto second = prepared_analysis(state, analysis_with_vibrato("analysis-2"));
  ASSERT_TRUE(second.ok());
  // The first handle is still held here, so a new object cannot reuse its address and the
  // inequality is reliable.
  EXPECT_NE(*second, *prepared);
  EXPECT_EQ(*state.prepared_slot->lock("test").value(), *second) << "the slot keeps the latest";
  EXPECT_NE(*prepared_analysis(state, first), *prepared) << "only the latest is kept";
}

TEST(PreparedAnalysisLookup, ConcurrentJobsOfOneVocalShareOneComputation) {
  const AudioState state = AudioState::fresh();
  const PitchAnalysis analysis = analysis_with_vibrato("analysis-1");
  std::vector<std::shared_ptr<const PreparedAnalysis>> results(6);
  std::vector<std::thread> jobs;
  // Each thread writes only its own element, and the vector is not resized while they run, so the
  // references stay valid. The results are read after all threads have joined.
  for (auto& result : results) {
    jobs.emplace_back([&state, &analysis, &result] { result = prepared_analysis(state, analysis).value(); });
  }
  for (auto& job : jobs) job.join();
  for (const auto& result : results) EXPECT_EQ(result, results.front());
}

TEST(PreparedAnalysisLookup, APoisonedSlotIsAnInternalError) {
  const AudioState state = AudioState::fresh();
  try {
    // Unwinding destroys the held lock while the exception is in flight, which is what poisons the
    // slot.
    auto held = state.prepared_slot->lock("test");
    throw std::runtime_error("fault while holding the lock");
  } catch (const std::runtime_error&) {
  }
  const auto result = prepared_analysis(state, analysis_with_vibrato("analysis-1"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), AppError::internal("prepare_audio"));
}

}  // namespace
}  // namespace pelmora
