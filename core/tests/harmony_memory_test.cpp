/*
 * Tests the rules that bound two in-memory maps, one of rendered harmony voices and one of voice
 * analyses. The keep functions change the caller's map in place: when the new entry would pass a
 * limit, the map is emptied and the entry then stored, with no search for an oldest one. A voice's
 * key begins with its analysis id, which tells the entries of other analyses apart.
 */
#include "harmony_memory.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pelmora::harmony_memory {
namespace {

// A reuse record that only says how many bytes of samples it holds.
struct FakeCache {
  std::size_t held = 0;
  std::size_t bytes() const { return held; }
};

using Voices = std::map<std::string, std::shared_ptr<FakeCache>>;

constexpr std::size_t MIB = 1024 * 1024;
// The minus sign sorts before the digits, so this key comes first in the expected lists below.
const std::string KEY = "analysis-7|-3|false|true";

TEST(harmony_memory, VoiceKeyNamesAnalysisIntervalChordsAndOutputKind) {
  EXPECT_EQ(voice_key("analysis-7", -3, false, true), KEY);
  EXPECT_EQ(voice_key("analysis-7", 3, true, false), "analysis-7|3|true|false");
}

// `count` entries of `analysis`, each holding `bytes`, under keys that differ from KEY.
Voices voices_of(const std::string& analysis, int count, std::size_t bytes = MIB) {
  Voices voices;
  for (int i = 0; i < count; ++i) {
    voices[analysis + "|" + std::to_string(i + 1) + "|false|false"] = std::make_shared<FakeCache>(FakeCache{bytes});
  }
  return voices;
}

TEST(harmony_memory, KeepsAtMostSixVoicesOfOneAnalysisWithinTheByteBudget) {
  struct Case {
    const char* proves;
    Voices before;
    std::size_t new_bytes;
    std::vector<std::string> after;  // the keys left, in key order
  };
  Voices six_with_key = voices_of("analysis-7", 5);
  six_with_key[KEY] = std::make_shared<FakeCache>(FakeCache{MIB});
  Voices mixed = voices_of("analysis-7", 1);
  // This entry and the next must go. analysis-70 begins with analysis-7, so the id has to be
  // matched up to the separator.
  mixed["analysis-6|1|false|false"] = std::make_shared<FakeCache>(FakeCache{MIB});
  mixed["analysis-70|1|false|false"] = std::make_shared<FakeCache>(FakeCache{MIB});
  const std::vector<std::string> five_and_key = {"analysis-7|-3|false|true", "analysis-7|1|false|false",
                                                 "analysis-7|2|false|false", "analysis-7|3|false|false",
                                                 "analysis-7|4|false|false", "analysis-7|5|false|false"};
  // A replaced key frees its own place, so six voices with KEY among them stay six. The budget
  // counts the new voice too: 2 x 100 + 312 = 512 MiB fits and one byte more does not, yet a voice
  // that is over the budget by itself is still stored.
  const Case cases[] = {
      {"six voices and a seventh empty the map first", voices_of("analysis-7", 6), MIB, {KEY}},
      {"five voices and a sixth are kept", voices_of("analysis-7", 5), MIB, five_and_key},
      {"a voice rendered again replaces itself", six_with_key, MIB, five_and_key},
      {"only the new voice's analysis stays (not one whose id merely begins alike)", mixed, MIB,
       {"analysis-7|-3|false|true", "analysis-7|1|false|false"}},
      {"exactly the byte budget is kept", voices_of("analysis-7", 2, 100 * MIB), 312 * MIB,
       {"analysis-7|-3|false|true", "analysis-7|1|false|false", "analysis-7|2|false|false"}},
      {"one byte over the budget empties the map", voices_of("analysis-7", 2, 100 * MIB), 312 * MIB + 1, {KEY}},
      {"a voice larger than the budget is kept alone", voices_of("analysis-7", 2), MAX_VOICE_BYTES + 1, {KEY}},
  };
  for (const Case& c : cases) {
    Voices voices = c.before;
    auto added = std::make_shared<FakeCache>(FakeCache{c.new_bytes});
    keep_voice(voices, "analysis-7", KEY, added);
    std::vector<std::string> keys;
    // The keys are collected before voices[KEY] is used below, because that would insert KEY if it
    // were missing.
    for (const auto& [key, _] : voices) keys.push_back(key);
    EXPECT_EQ(keys, c.after) << c.proves;
    EXPECT_EQ(voices[KEY], added) << c.proves;
  }
}

TEST(harmony_memory, KeepsAtMostThirtyTwoVoiceAnalyses) {
  struct Case {
    const char* proves;
    int before;
    std::size_t after;
  };
  // The new entry counts towards the limit: 31 + 1 fits, while 32 + 1 would make 33, so the map is
  // emptied and ends with 1.
  const Case cases[] = {
      {"the 32nd key joins the others", 31, 32},
      {"the 33rd key empties the map first", 32, 1},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::shared_ptr<const PitchAnalysis>> analyses;
    for (int i = 0; i < c.before; ++i) analyses["voice-" + std::to_string(i)] = std::make_shared<PitchAnalysis>();
    auto added = std::make_shared<const PitchAnalysis>();
    keep_voice_analysis(analyses, "new voice", added);
    EXPECT_EQ(analyses.size(), c.after) << c.proves;
    EXPECT_EQ(analyses["new voice"], added) << c.proves;
  }
}

}  // namespace
}  // namespace pelmora::harmony_memory
