/*
 * Checks how splits and merges turn an analysis's sung notes into the effective ones. Most cases
 * come from a JSON fixture, decoded through the json_record overloads below; each case names the
 * analysis it edits and carries either the expected notes or the expected error message. The
 * remaining tests build their input in code, because JSON has no form for NaN or infinity, and
 * feed such numbers to the split check and to the measuring of a note.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "processing/note_edits.hpp"
#include "records/audio_codec.hpp"
#include "records/note_edits_codec.hpp"

namespace pelmora::note_edits {
namespace {

// The table the page's twin reads too, so both derivations are pinned by the same rows.
struct FixtureAnalysis {
  std::string name;
  std::vector<SungNote> notes;
  std::vector<PitchFrame> frames;
};

// A case refers to its analysis by name, so several cases can share one set of notes and frames.
// Exactly one of notes and error is set, which the test asserts before using either.
struct FixtureCase {
  std::string name;
  std::string analysis;
  std::vector<NoteSplit> splits;
  std::vector<NoteMerge> merges;
  std::optional<std::vector<SungNote>> notes;
  std::optional<std::string> error;
};

struct Fixture {
  std::vector<FixtureAnalysis> analyses;
  std::vector<FixtureCase> cases;
};

constexpr auto json_record(json::Tag<FixtureAnalysis>) {
  return json::record("FixtureAnalysis", json::field("name", &FixtureAnalysis::name),
                      json::field("notes", &FixtureAnalysis::notes),
                      json::field("frames", &FixtureAnalysis::frames));
}

constexpr auto json_record(json::Tag<FixtureCase>) {
  return json::record("FixtureCase", json::field("name", &FixtureCase::name),
                      json::field("analysis", &FixtureCase::analysis),
                      json::field("splits", &FixtureCase::splits),
                      json::field("merges", &FixtureCase::merges),
                      json::field("notes", &FixtureCase::notes),
                      json::field("error", &FixtureCase::error));
}

constexpr auto json_record(json::Tag<Fixture>) {
  return json::record("Fixture", json::field("analyses", &Fixture::analyses),
                      json::field("cases", &Fixture::cases));
}

// The failure is reported with EXPECT because gtest's ASSERT macros need a function that returns
// void. The empty fixture returned then stops the test at its check for cases, so a broken file
// can't pass as zero rows.
Fixture load_fixture() {
  std::ifstream file(PELMORA_REPO_ROOT "/page/src/domain/noteEdits.fixture");
  std::stringstream text;
  text << file.rdbuf();
  auto fixture = json::read_text<Fixture>(text.str());
  EXPECT_TRUE(fixture.ok()) << (fixture.ok() ? "" : fixture.error().message);
  return fixture.ok() ? *fixture : Fixture{};
}

// The ASSERT on the size keeps the indexing in range, but leaves only this helper, so the caller
// goes on to its next row. Ids, times and suggestions must match exactly; measured pitch and
// confidence get a small tolerance for floating-point arithmetic.
void expect_same_notes(const std::vector<SungNote>& got, const std::vector<SungNote>& want,
                       const std::string& name) {
  ASSERT_EQ(got.size(), want.size()) << name;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].id, want[i].id) << name;
    EXPECT_EQ(got[i].start_seconds, want[i].start_seconds) << name << ": " << want[i].id;
    EXPECT_EQ(got[i].end_seconds, want[i].end_seconds) << name << ": " << want[i].id;
    EXPECT_NEAR(got[i].measured_midi, want[i].measured_midi, 1e-9) << name << ": " << want[i].id;
    EXPECT_EQ(got[i].suggested_midi, want[i].suggested_midi) << name << ": " << want[i].id;
    EXPECT_NEAR(got[i].confidence, want[i].confidence, 1e-12) << name << ": " << want[i].id;
  }
}

TEST(EffectiveNotes, SharedFixtureWithThePage) {
  const Fixture fixture = load_fixture();
  ASSERT_FALSE(fixture.cases.empty());
  for (const FixtureCase& c : fixture.cases) {
    // Stays null when a case names an unknown analysis, which the assertion after the loop catches
    // before the pointer is used.
    const FixtureAnalysis* analysis = nullptr;
    for (const FixtureAnalysis& a : fixture.analyses) {
      if (a.name == c.analysis) analysis = &a;
    }
    ASSERT_NE(analysis, nullptr) << c.name;
    ASSERT_NE(c.notes.has_value(), c.error.has_value()) << c.name << ": one outcome per row";
    const auto result = effective_notes(analysis->notes, analysis->frames, c.splits, c.merges);
    if (c.error) {
      ASSERT_FALSE(result.ok()) << c.name;
      // The whole error is compared, so the code and the "tune_audio" stage are pinned along with
      // the message.
      EXPECT_EQ(result.error(), AppError::make(ErrorCode::InvalidInput, "tune_audio", *c.error)) << c.name;
    } else {
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
      expect_same_notes(*result, *c.notes, c.name);
    }
  }
}

TEST(EffectiveNotes, CutsThatAreNotNumbersAreRefused) {
  const std::vector<SungNote> notes = {{"n", 1.0, 2.0, 60.0, 60, 0.9}};
  const std::string_view refusal = "Split inside the note, at least 40 ms from either end.";
  // NaN makes every ordered comparison false, so a check that refuses only cuts found too near an
  // end would let it through.
  for (const double cut : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
    const NoteSplit split{"n", cut};
    const auto result = effective_notes(notes, {}, std::span(&split, 1), {});
    ASSERT_FALSE(result.ok()) << cut;
    EXPECT_EQ(result.error().message, refusal) << cut;
    EXPECT_EQ(split_error(notes[0], cut), refusal) << cut;
  }
  // The control: 1.5 lies half a second from both ends of the note, far beyond the 40 ms limit, so
  // the refusals above are due to the cut alone.
  EXPECT_EQ(split_error(notes[0], 1.5), std::nullopt);
}

// Frequencies that no detector gives but a hand-edited or damaged stored analysis may hold:
// their pitch is -inf or NaN, and the whole suggestion must still come out as a MIDI number.
TEST(Measured, StoredFrequenciesOfZeroNegativeOrNaNGiveSuggestionZero) {
  // The parent suggests 64, so a result of 0 can't have been copied from it.
  const SungNote parent{"n", 0.0, 0.1, 64.0, 64, 1.0};
  struct Row {
    const char* proves;
    double hz;
  };
  const Row rows[] = {
      {"zero frequency", 0.0},
      {"negative frequency", -220.0},
      {"frequency that is not a number", std::numeric_limits<double>::quiet_NaN()},
  };
  for (const Row& row : rows) {
    const std::vector<PitchFrame> frames = {{0.0, row.hz, 1.0}, {0.02, row.hz, 1.0}, {0.04, row.hz, 1.0}};
    const SungNote note = measured(frames, "n:a", 0.0, 0.06, parent);
    EXPECT_EQ(note.suggested_midi, std::optional<std::uint8_t>(0)) << row.proves;
    // Written as "not above zero" because the pitch may be -inf or NaN, and NaN would fail a "<=
    // 0" test.
    EXPECT_FALSE(note.measured_midi > 0.0) << row.proves;
  }
}

}  // namespace
}  // namespace pelmora::note_edits
