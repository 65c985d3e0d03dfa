/*
 * Compares two ways of asking whether a JSON text holds a given record: text_matches, which takes
 * the text and the record together, and reading a record from the text to compare it with ==. A
 * Take filled with awkward values is written out, texts that vary from it in one respect are built
 * beside it, and both ways must give the same pinned answer. The second test does the same for a
 * text nested beyond the limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json/record_match.hpp"

namespace pelmora {
namespace {

enum class Mode { Plain, Tuned };
// Names pair with the enumerators by position, so a new enumerator needs its name in the same
// place.
constexpr auto json_enum(json::Tag<Mode>) { return json::enum_names<Mode>("plain", "tuned"); }

struct Frame {
  double time = 0;
  std::optional<double> hz;
  double confidence = 0;
  // This is plain floating-point comparison: -0.0 equals 0.0, and a NaN differs even from itself.
  bool operator==(const Frame&) const = default;
};
constexpr auto json_record(json::Tag<Frame>) {
  return json::record("Frame", json::field("time", &Frame::time), json::field("hz", &Frame::hz),
                      json::field("confidence", &Frame::confidence));
}

struct Take {
  std::uint32_t version = 0;
  std::string id;
  Mode mode = Mode::Plain;
  std::vector<Frame> frames;
  std::optional<Frame> first;
  json::Value ui;
  std::vector<std::string> tags;
  double gain = 1.0;  // a default other than the type's own
  bool operator==(const Take&) const = default;
};
constexpr auto json_record(json::Tag<Take>) {
  using json::Presence, json::Write;
  // Presence::Defaulted lets a key be absent: tags then reads as empty and gain as 1.0, the member
  // initialiser. OmitWhenEmpty works on writing and leaves tags out when it has no entries.
  return json::record("Take", json::field("version", &Take::version), json::field("id", &Take::id),
                      json::field("mode", &Take::mode), json::field("frames", &Take::frames),
                      json::field("first", &Take::first), json::field("ui", &Take::ui),
                      json::field("tags", &Take::tags, Presence::Defaulted, Write::OmitWhenEmpty),
                      json::field("gain", &Take::gain, Presence::Defaulted));
}

Take take() {
  Take t;
  t.version = 1;
  t.id = "take-\"1\"";
  t.mode = Mode::Tuned;
  // The frames bring in a missing hz, a negative zero and a figure given in exponent form.
  t.frames = {{0.0, 220.5, 0.9}, {0.02, std::nullopt, 0.1}, {-0.0, 1e-7, 1.0}};
  t.first = t.frames.front();
  t.ui = json::Value::object(json::Object::from_members({{"zoom", json::Value::from_float(2.5)}}));
  t.tags = {"lead"};
  t.gain = 0.5;
  return t;
}

// The answer in place must be the answer of reading and comparing, whatever the text.
bool read_and_compare(std::string_view text, const Take& expected) {
  auto read = json::read_text<Take>(text);
  return read.ok() && *read == expected;
}

TEST(RecordMatch, AgreesWithReadingAndComparing) {
  const Take t = take();
  const std::string written = json::write_text(t);
  const std::string frames =
      R"("frames":[{"time":0.0,"hz":220.5,"confidence":0.9},{"time":0.02,"hz":null,"confidence":0.1},)"
      R"({"time":-0.0,"hz":1e-7,"confidence":1.0}])";
  // The pieces join as head + first + tail. head opens the object, tail closes it, and the later
  // pieces begin with a comma, so a case can drop or insert a field between them.
  const std::string head = R"({"version":1,"id":"take-\"1\"","mode":"tuned",)" + frames;
  const std::string first = R"(,"first":{"time":0.0,"hz":220.5,"confidence":0.9})";
  const std::string tail = R"(,"ui":{"zoom":2.5},"tags":["lead"],"gain":0.5})";

  Take no_tags = t;
  no_tags.tags.clear();
  Take default_gain = t;
  default_gain.gain = 1.0;
  Take no_first = t;
  no_first.first.reset();
  // Non-finite floats are written as null. For the optional hz that reads back as none, which is
  // not the NaN held here; for the required time null is refused. Neither record can match its own
  // text.
  Take nan_hz = t;
  nan_hz.frames[0].hz = std::numeric_limits<double>::quiet_NaN();
  Take nan_time = t;
  nan_time.frames[1].time = std::numeric_limits<double>::infinity();

  struct Case {
    const char* name;
    std::string text;
    // A reference, so the records built above must outlive the table.
    const Take& expected;
    bool matches;
  };
  // The search for 220.5 finds the one in frames[0], since frames is written before first, so just
  // that one figure changes.
  const std::vector<Case> cases = {
      {"as written", written, t, true},
      {"with spaces and keys reordered",
       " {\"gain\":0.5, \"tags\":[\"lead\"], \"ui\":{\"zoom\":2.5}" + first + ",\n" + frames +
           R"(,"mode":"tuned","id":"take-\"1\"","version":1} )",
       t, true},
      {"an unknown key", head + first + R"(,"extra":[1,{"a":2}])" + tail, t, true},
      {"a number differs", written.substr(0, written.find("220.5")) + "220.6" +
                               written.substr(written.find("220.5") + 5),
       t, false},
      {"one frame fewer", R"({"version":1,"id":"take-\"1\"","mode":"tuned","frames":[{"time":0.0,"hz":220.5,"confidence":0.9}])" + first + tail, t, false},
      {"a repeated known key", head + first + R"(,"id":"take-\"1\"")" + tail, t, false},
      {"a required field missing", R"({"version":1,"id":"take-\"1\"","mode":"tuned")" + first + tail, t, false},
      {"an optional field absent reads as none", head + tail, no_first, true},
      {"an optional field absent against a value", head + tail, t, false},
      {"a null optional", head + R"(,"first":null)" + tail, no_first, true},
      {"a defaulted list absent", head + first + R"(,"ui":{"zoom":2.5},"gain":0.5})", no_tags, true},
      {"a defaulted number absent takes its initialiser", head + first + R"(,"ui":{"zoom":2.5},"tags":["lead"]})", default_gain, true},
      {"a defaulted number absent against another value", head + first + R"(,"ui":{"zoom":2.5},"tags":["lead"]})", t, false},
      {"a record in array form", head + R"(,"first":[0.0,220.5,0.9])" + tail, t, true},
      {"an enum by another name", R"({"version":1,"id":"take-\"1\"","mode":"plain",)" + frames + first + tail, t, false},
      {"an integer out of range", R"({"version":-1,"id":"take-\"1\"","mode":"tuned",)" + frames + first + tail, t, false},
      {"a string where a number stands", R"({"version":"1","id":"take-\"1\"","mode":"tuned",)" + frames + first + tail, t, false},
      {"any value differs", head + first + R"(,"ui":{"zoom":3},"tags":["lead"],"gain":0.5})", t, false},
      {"a non-finite optional written null", json::write_text(nan_hz), nan_hz, false},
      {"a non-finite number written null", json::write_text(nan_time), nan_time, false},
      {"not JSON", written.substr(0, written.size() - 1), t, false},
      {"text after the value", written + "x", t, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both are held to the pinned answer, not just to each other, so a mistake shared by both
    // shows up too.
    EXPECT_EQ(json::text_matches(c.text, c.expected), c.matches);
    EXPECT_EQ(read_and_compare(c.text, c.expected), c.matches);
  }
}

TEST(RecordMatch, NestingBeyondTheLimitNeverMatches) {
  Take t = take();
  json::Value deep = json::Value::null();
  // MAX_DEPTH arrays plus the record around them make one level too many. The text is t's own, so
  // it is the depth that causes the refusal.
  for (std::size_t i = 0; i < json::MAX_DEPTH; ++i) deep = json::Value::array({deep});
  t.ui = deep;
  const std::string text = json::write_text(t);
  EXPECT_FALSE(json::text_matches(text, t));
  EXPECT_FALSE(read_and_compare(text, t));
}

}  // namespace
}  // namespace pelmora
