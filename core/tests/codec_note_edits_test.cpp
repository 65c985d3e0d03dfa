/*
 * Checks how single note edits and the lists that hold them pass between JSON and their structs.
 * Tables of named cases feed one input to a reader and state either the text it must be written
 * back as or that it must be rejected. Later tests build structs directly and compare the two
 * written forms: value text with sorted keys, and plain text in field order. The last test places
 * the same entries inside whole tuning settings, where one entry decides whether everything reads.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/note_edits_codec.hpp"
#include "records/tuning_codec.hpp"
#include "support/record_json.hpp"

namespace pelmora {
namespace {

using record_json::expect_reads;
using record_json::from_argument;
using record_json::ReadCase;
using record_json::value_text;

// In these rows the third member is the expected text in field order, and std::nullopt means the
// reader must refuse the input.
TEST(CodecNoteEdits, EntriesByForm) {
  // An object may leave the limit out, but an array is read by position and must hold a place for
  // it: ["n",0.5,null] reads while ["n",0.5] does not.
  expect_reads<NoteVibrato>(std::initializer_list<ReadCase>{
      {"no limit", R"({"noteId":"n","reduction":0.5})", R"({"noteId":"n","reduction":0.5,"limitCents":null})"},
      {"a null limit", R"({"noteId":"n","reduction":0.5,"limitCents":null})",
       R"({"noteId":"n","reduction":0.5,"limitCents":null})"},
      {"the array with a null limit", R"(["n",0.5,null])", R"({"noteId":"n","reduction":0.5,"limitCents":null})"},
      {"the array without the limit's place", R"(["n",0.5])", std::nullopt},
      {"an extra key of another name", R"({"noteId":"n","reduction":0.5,"depth":[1]})",
       R"({"noteId":"n","reduction":0.5,"limitCents":null})"},
  });
  // Numbers widen but strings are not converted: 3 comes back as 3.0, while "3" is refused. The
  // reader sets no upper bound at 40, so a caller cannot take a successful read as a range check.
  expect_reads<NoteGain>(std::initializer_list<ReadCase>{
      {"a whole gain reads as a float", R"({"noteId":"n","gainDb":3})", R"({"noteId":"n","gainDb":3.0})"},
      {"a gain given as a string", R"({"noteId":"n","gainDb":"3"})", std::nullopt},
      {"ranges are the engine's", R"(["n",40])", R"({"noteId":"n","gainDb":40.0})"},
      {"without its gain", R"({"noteId":"n"})", std::nullopt},
  });
  expect_reads<NoteAttack>(std::initializer_list<ReadCase>{
      {"the array form", R"(["n",0.5,-20,80])",
       R"({"noteId":"n","amount":0.5,"shiftCents":-20.0,"durationMs":80.0})"},
      {"an array of three", R"(["n",0.5,-20])", std::nullopt},
  });
  // The struct has one field, the pair, so its array form is an array around the pair:
  // [["p","q"]]. The pair must hold exactly two texts; none, one or three ids are refused.
  expect_reads<NoteMerge>(std::initializer_list<ReadCase>{
      {"two ids", R"({"noteIds":["p","q"]})", R"({"noteIds":["p","q"]})"},
      {"a one-element array holding the pair", R"([["p","q"]])", R"({"noteIds":["p","q"]})"},
      {"three ids", R"({"noteIds":["p","q","r"]})", std::nullopt},
      {"one id", R"({"noteIds":["p"]})", std::nullopt},
      {"no id", R"({"noteIds":[]})", std::nullopt},
      {"an id that is not text", R"({"noteIds":["p",1]})", std::nullopt},
  });
  expect_reads<NoteSplit>(std::initializer_list<ReadCase>{
      {"the array form", R"(["x:b",1.5])", R"({"noteId":"x:b","atSeconds":1.5})"},
  });
  expect_reads<NoteCorrection>(std::initializer_list<ReadCase>{
      {"an amount of 2 passes the reader", R"(["n",2])", R"({"noteId":"n","amount":2.0})"},
  });
  // The integer 0 is accepted and written as 0.0, so code that needs a positive length must check
  // for it after reading.
  expect_reads<NoteLength>(std::initializer_list<ReadCase>{
      {"a length of zero passes the reader", R"({"noteId":"n","durationSeconds":0})",
       R"({"noteId":"n","durationSeconds":0.0})"},
  });
  expect_reads<NoteTiming>(std::initializer_list<ReadCase>{
      {"the array form", R"(["n",-0.25])", R"({"noteId":"n","offsetSeconds":-0.25})"},
  });
}

// Value text orders keys by name, whatever the field order: NoteAttack's second field, amount,
// comes first and its first field, noteId, comes third.
TEST(CodecNoteEdits, ValuesSortTheirKeys) {
  EXPECT_EQ(value_text(NoteAttack{"n", 0.5, -20.0, 80.0}),
            R"({"amount":0.5,"durationMs":80.0,"noteId":"n","shiftCents":-20.0})");
  // A missing limit is still written, as null.
  EXPECT_EQ(value_text(NoteVibrato{"n", 0.5, std::nullopt}),
            R"({"limitCents":null,"noteId":"n","reduction":0.5})");
  EXPECT_EQ(value_text(NoteMerge{{"q", "p"}}), R"({"noteIds":["q","p"]})")
      << "the pair keeps its order";
}

// Plain text keeps the field order, so noteId stays first. Empty optionals become null and an
// empty vector becomes [].
TEST(CodecNoteEdits, AnswersAsText) {
  const std::vector<NoteLevel> levels = {{"a-note-0", -18.5, -6.0}, {"a-note-1", std::nullopt, std::nullopt}};
  EXPECT_EQ(json::write_text(levels),
            R"([{"noteId":"a-note-0","rmsDbfs":-18.5,"peakDbfs":-6.0},{"noteId":"a-note-1","rmsDbfs":null,"peakDbfs":null}])");
  const std::vector<NoteTiming> timings = {{"a-note-3", 0.125}};
  EXPECT_EQ(json::write_text(timings), R"([{"noteId":"a-note-3","offsetSeconds":0.125}])");
  EXPECT_EQ(json::write_text(std::vector<NoteTiming>{}), "[]");
}

// The lists inside the settings: absent reads empty, null and non-arrays are rejected, one
// bad entry rejects the settings, and empty lists are left out of the written value.
TEST(CodecNoteEdits, ListsInsideTheSettings) {
  // Held without braces so that a case's lists can be put in front. The loop adds one comma
  // between the two, so the lists text must not be empty.
  const std::string base =
      R"("profile":"natural","preserveFormants":false,"preserveVibrato":true,"correctionAmount":1,"correctionSpeedMs":0,"noteOverrides":[])";
  struct Case {
    const char* name;
    const char* lists;
    bool reads;
    // For a case that reads, nullptr means the whole value text is compared; otherwise this part
    // must occur in it.
    const char* value_contains;
  };
  const Case cases[] = {
      {"every list empty", R"("noteGain":[],"noteCorrection":[],"noteLengths":[],"noteTiming":[],"noteVibrato":[],"noteAttacks":[],"noteSplits":[],"noteMerges":[])",
       true, nullptr},
      {"splits in their order", R"("noteSplits":[{"noteId":"x","atSeconds":1.0},["x:b",1.5]])", true,
       R"("noteSplits":[{"atSeconds":1.0,"noteId":"x"},{"atSeconds":1.5,"noteId":"x:b"}])"},
      {"a merge of split parts", R"("noteMerges":[{"noteIds":["x:a","x:b"]}])", true,
       R"("noteMerges":[{"noteIds":["x:a","x:b"]}])"},
      {"noteVibrato null", R"("noteVibrato":null)", false, nullptr},
      {"noteTiming an object", R"("noteTiming":{"noteId":"n","offsetSeconds":0})", false, nullptr},
      {"an entry that is a string", R"("noteAttacks":["n"])", false, nullptr},
      {"a bad entry after a good one", R"("noteGain":[["a",1],["b"]])", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = from_argument<TuningSettings>(std::string("{") + c.lists + "," + base + "}");
    // Must be an ASSERT, because the lines below use the value inside the result.
    ASSERT_EQ(read.ok(), c.reads);
    if (!c.reads) continue;
    const std::string value = value_text(*read);
    if (c.value_contains) {
      EXPECT_NE(value.find(c.value_contains), std::string::npos) << value;
    } else {
      // None of the eight empty lists shows up here, yet noteOverrides does, as an empty array.
      EXPECT_EQ(value,
                R"({"correctionAmount":1.0,"correctionSpeedMs":0.0,"keyOverride":null,"noteOverrides":[],)"
                R"("preserveFormants":false,"preserveVibrato":true,"profile":"natural","quantization":null})");
    }
  }
}

}  // namespace
}  // namespace pelmora
