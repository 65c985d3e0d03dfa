// The per-frame factors of note gain for moved, lengthened, adjacent and overlapping notes,
// shared with the page's live envelope (page/src/audio/noteGain.fixture). The rows live
// here; PELMORA_WRITE_NOTE_GAIN_FIXTURE=1 writes the file from them, and every other run
// checks that the file still holds exactly what apply paints.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "processing/note_gain.hpp"
#include "records/audio_codec.hpp"
#include "records/note_edits_codec.hpp"
#include "records/render_codec.hpp"

namespace pelmora::note_gain {
namespace {

// At 2000 frames a second for one second, a case holds 2000 factors, one every 0.5 ms.
constexpr std::uint32_t RATE = 2000;
constexpr double SECONDS = 1.0;
const char* const PATH = PELMORA_REPO_ROOT "/page/src/audio/noteGain.fixture";

// The rows leave factors empty until painted fills them. They are doubles for the JSON codec, but
// hold 32-bit values.
struct FixtureCase {
  std::string name;
  std::vector<SungNote> notes;
  std::vector<NoteGain> gains;
  std::vector<NoteLength> lengths;
  std::vector<TimingMove> moves;
  std::vector<double> factors;
};

struct Fixture {
  std::string about;
  std::uint32_t sample_rate = 0;
  std::vector<FixtureCase> cases;
};

// factors must stay the last field: fixture_text cuts the empty list off the end of the written
// record and puts its own text there.
constexpr auto json_record(json::Tag<FixtureCase>) {
  return json::record("FixtureCase", json::field("name", &FixtureCase::name),
                      json::field("notes", &FixtureCase::notes), json::field("gains", &FixtureCase::gains),
                      json::field("lengths", &FixtureCase::lengths), json::field("moves", &FixtureCase::moves),
                      json::field("factors", &FixtureCase::factors));
}

// fixture_text writes these keys by hand, so a key renamed here must change there too.
constexpr auto json_record(json::Tag<Fixture>) {
  return json::record("Fixture", json::field("about", &Fixture::about),
                      json::field("sampleRate", &Fixture::sample_rate), json::field("cases", &Fixture::cases));
}

// Pitch and confidence are the same for every note, so the rows differ only in times and edits.
SungNote note(std::string id, double start, double end) { return SungNote{std::move(id), start, end, 60.0, 60, 0.9}; }

std::vector<FixtureCase> rows() {
  return {
      {"moved by its own move, not by the later phrase move that also holds it",
       {note("a", 0.30, 0.55)}, {{"a", 6.0}}, {}, {{0.30, 0.55, 0.30, 0.37}, {0.1, 0.9, 0.2, 0.25}}, {}},
      {"lengthened, and a second note left at 0 dB",
       {note("a", 0.20, 0.30), note("b", 0.60, 0.70)}, {{"a", -4.5}, {"b", 0.0}}, {{"a", 0.45}}, {}, {}},
      {"adjacent notes of equal gain share their boundary, then a different gain steps",
       {note("a", 0.20, 0.40), note("b", 0.40, 0.55), note("c", 0.55, 0.80)},
       {{"a", 3.0}, {"b", 3.0}, {"c", 7.25}}, {}, {}, {}},
      {"overlapping notes add, and a short note never reaches its gain",
       {note("a", 0.15, 0.50), note("b", 0.35, 0.65), note("c", 0.80, 0.85)},
       {{"a", 6.0}, {"b", -9.0}, {"c", 12.0}}, {{"b", 0.40}}, {{0.35, 0.65, 0.35, 0.30}}, {}},
  };
}

// The buffer starts as ones, so after the gain is multiplied in, each sample is the factor itself.
// Widening the floats to double loses nothing.
std::vector<double> painted(const FixtureCase& row) {
  std::vector<float> buffer(static_cast<std::size_t>(SECONDS * RATE), 1.0f);
  const CancelFlag cancelled{false};
  const auto result = apply(buffer, 1, RATE, row.notes, row.gains, row.lengths, row.moves, cancelled);
  EXPECT_TRUE(result.ok()) << row.name;
  return {buffer.begin(), buffer.end()};
}

// One case a line, the factors as the shortest text of their 32-bit value.
std::string fixture_text(const std::vector<FixtureCase>& cases) {
  std::string out = "{\n \"about\": \"Per-frame factors that note gain paints on a render of ones: moved, lengthened, "
                    "adjacent and overlapping notes. Written by the core's note_gain_fixture_test "
                    "(PELMORA_WRITE_NOTE_GAIN_FIXTURE=1), read by the page's live envelope tests.\",\n";
  out += " \"sampleRate\": " + std::to_string(RATE) + ",\n \"cases\": [\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Works on a copy with its factors cleared, so that the written record ends in "[]}". Those
    // three characters are cut off, and the list is closed again by hand below.
    FixtureCase inputs = cases[i];
    inputs.factors.clear();
    std::string line = json::write_text(inputs);
    line.erase(line.size() - std::string("[]}").size());
    std::string factors;
    for (const double f : cases[i].factors) {
      char text[32];
      // The cast picks the float overload, which gives the shortest digits that identify the
      // 32-bit value: 0.1f is written as 0.1, where its double would need 0.10000000149011612.
      const auto end = std::to_chars(text, text + sizeof text, static_cast<float>(f)).ptr;
      if (!factors.empty()) factors += ',';
      factors.append(text, end);
    }
    // The last case gets no comma, since JSON allows none before the closing bracket.
    out += "  " + line + "[" + factors + "]}" + (i + 1 < cases.size() ? ",\n" : "\n");
  }
  return out + " ]\n}\n";
}

TEST(NoteGainFixture, TheSharedFileHoldsWhatApplyPaints) {
  std::vector<FixtureCase> cases = rows();
  for (FixtureCase& row : cases) row.factors = painted(row);
  // A writing run doesn't stop here: it reads the new file back and goes through the same
  // comparisons as any other run.
  if (const char* write = std::getenv("PELMORA_WRITE_NOTE_GAIN_FIXTURE"); write && std::string(write) == "1") {
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before it is opened for reading.
    std::ofstream(PATH) << fixture_text(cases);
  }
  std::ifstream file(PATH);
  std::stringstream text;
  text << file.rdbuf();
  auto fixture = json::read_text<Fixture>(text.str());
  ASSERT_TRUE(fixture.ok()) << (fixture.ok() ? "" : fixture.error().message);
  EXPECT_EQ(fixture->sample_rate, RATE);
  ASSERT_EQ(fixture->cases.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FixtureCase& stored = fixture->cases[i];
    EXPECT_EQ(stored.name, cases[i].name);
    EXPECT_EQ(stored.gains, cases[i].gains) << stored.name;
    EXPECT_EQ(stored.lengths, cases[i].lengths) << stored.name;
    EXPECT_EQ(stored.moves, cases[i].moves) << stored.name;
    ASSERT_EQ(stored.factors.size(), cases[i].factors.size()) << stored.name;
    for (std::size_t f = 0; f < stored.factors.size(); ++f) {
      // Both sides are narrowed first, because the file's 0.1 reads as the double nearest 0.1
      // while the painted value is 0.1f widened, and the two differ as doubles. ASSERT ends the
      // test at the first wrong frame instead of reporting up to 2000 of them.
      ASSERT_EQ(static_cast<float>(stored.factors[f]), static_cast<float>(cases[i].factors[f])) << stored.name << ", frame " << f;
    }
  }
}

}  // namespace
}  // namespace pelmora::note_gain
