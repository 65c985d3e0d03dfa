/*
 * Reads JSON text into the plugin and voice-model request records and compares each result with a
 * value built by hand, or expects a refusal. The tables go through one helper, which sends each
 * case down both reading routes and holds them to the same answer. Together the cases fix the
 * format: a record may come as an object or as an array by position, unknown keys are skipped, and
 * null is accepted for some members and refused for others. The last test also fixes the text the
 * writer produces.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "records/rvc_codec.hpp"
#include "records/vst3_codec.hpp"
#include "support/record_json.hpp"

namespace pelmora {
namespace {

using record_json::from_argument;
using record_json::from_text;

// One row of a table. The name goes into the failure trace, since all rows share the same
// assertion lines.
template <class T>
struct Case {
  const char* name;
  std::string json;
  std::optional<T> expected;  // none: rejected
};

// Every case on both routes, which read plugin records alike.
template <class T>
void expect_reads(std::initializer_list<Case<T>> cases) {
  for (const Case<T>& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool text_route : {false, true}) {
      auto read = text_route ? from_text<T>(c.json) : from_argument<T>(c.json);
      // An ASSERT in a void helper leaves only the helper, so a failure here skips the remaining
      // cases of this table while the calling test goes on. It also guards the two dereferences
      // below.
      ASSERT_EQ(read.ok(), c.expected.has_value()) << (text_route ? "text" : "argument");
      if (c.expected) {
        EXPECT_EQ(*read, *c.expected);
      }
    }
  }
}

// The shared baseline, in the order of the array form: id, classId, bypass, mix, gain, state,
// sidechain. An absent sidechain must read as false and an absent state as none.
const vst3::SlotSpec EQ_SLOT{"s1", "EQ-CLASS", false, 1.0, 0.5, std::nullopt, false};

TEST(CodecVst3, SlotSpec) {
  vst3::SlotSpec with_state = EQ_SLOT;
  // The state stays text. The reader only undoes the JSON escaping, so the quotes written as \" in
  // the input are plain quotes here.
  with_state.state = R"({"classId":"EQ-CLASS","component":"AA==","controller":""})";
  vst3::SlotSpec sidechained = EQ_SLOT;
  sidechained.sidechain = true;
  // By position the state must be present, even as null, while the sidechain may be left off: six
  // and seven elements pass, five and eight do not. Null means absent for the state but is an
  // error for the sidechain.
  expect_reads<vst3::SlotSpec>({
      {"without sidechain", R"({"id":"s1","classId":"EQ-CLASS","bypass":false,"mix":1,"gain":0.5})", EQ_SLOT},
      {"state null", R"({"id":"s1","classId":"EQ-CLASS","bypass":false,"mix":1,"gain":0.5,"state":null})", EQ_SLOT},
      {"state as text",
       R"({"id":"s1","classId":"EQ-CLASS","bypass":false,"mix":1,"gain":0.5,"state":"{\"classId\":\"EQ-CLASS\",\"component\":\"AA==\",\"controller\":\"\"}"})",
       with_state},
      {"an array of six", R"(["s1","EQ-CLASS",false,1,0.5,null])", EQ_SLOT},
      {"an array of seven", R"(["s1","EQ-CLASS",false,1,0.5,null,true])", sidechained},
      {"an unknown key", R"({"id":"s1","classId":"EQ-CLASS","bypass":false,"mix":1,"gain":0.5,"colour":[1]})", EQ_SLOT},
      {"sidechain null", R"({"id":"s1","classId":"EQ-CLASS","bypass":false,"mix":1,"gain":0.5,"sidechain":null})",
       std::nullopt},
      {"state as an object", R"({"id":"s1","classId":"EQ-CLASS","bypass":false,"mix":1,"gain":0.5,"state":{"a":1}})",
       std::nullopt},
      {"an array of five", R"(["s1","EQ-CLASS",false,1,0.5])", std::nullopt},
      {"an array of eight", R"(["s1","EQ-CLASS",false,1,0.5,null,false,1])", std::nullopt},
      {"without mix", R"({"id":"s1","classId":"EQ-CLASS","bypass":false,"gain":0.5})", std::nullopt},
  });
}

TEST(CodecVst3, LaneSpecAndItsSections) {
  const vst3::LaneSpec plain{"verb", 0.5, 1.0, {}, std::nullopt};
  vst3::LaneSpec automated = plain;
  // Two points, {2.0, 1.0} and {3.5, 0.25}, each written in JSON as a bare pair of exactly two
  // numbers.
  automated.sections = vst3::SectionSpec{"up", {{{2.0, 1.0}}, {{3.5, 0.25}}}};
  expect_reads<vst3::LaneSpec>({
      {"without sections", R"({"id":"verb","send":0.5,"gain":1,"slots":[]})", plain},
      {"sections null", R"({"id":"verb","send":0.5,"gain":1,"slots":[],"sections":null})", plain},
      {"an array of four", R"(["verb",0.5,1,[]])", plain},
      {"an array of five ending in null", R"(["verb",0.5,1,[],null])", plain},
      {"any target passes the reader; points as pairs",
       R"({"id":"verb","send":0.5,"gain":1,"slots":[],"sections":{"target":"up","points":[[2,1],[3.5,0.25]]}})",
       automated},
      {"sections in their array form", R"(["verb",0.5,1,[],["up",[[2,1],[3.5,0.25]]]])", automated},
      {"a point of one number", R"(["verb",0.5,1,[],["send",[[2]]]])", std::nullopt},
      {"a point of three numbers", R"(["verb",0.5,1,[],["send",[[2,1,0]]]])", std::nullopt},
      {"a point as an object", R"(["verb",0.5,1,[],["send",[{"t":2,"v":1}]]])", std::nullopt},
      {"sections as a string", R"(["verb",0.5,1,[],"send"])", std::nullopt},
      {"slots null", R"({"id":"verb","send":0.5,"gain":1,"slots":null})", std::nullopt},
  });
}

TEST(CodecVst3, ChainSpec) {
  // The extra key x holds a nested object and array, so the reader must skip a whole unknown value
  // and not just one token.
  const std::string slot = R"({"id":"s1","classId":"EQ-CLASS","bypass":false,"mix":1,"gain":0.5,"x":{"y":[]}})";
  const vst3::ChainSpec chain{{EQ_SLOT}, {1.0, {}}, {{"verb", 0.5, 1.0, {EQ_SLOT}, std::nullopt}}, {}};
  expect_reads<vst3::ChainSpec>({
      {"unknown keys at every level",
       R"({"pre":[)" + slot + R"(],"dry":{"gain":1,"slots":[],"u":1},"lanes":[{"id":"verb","send":0.5,"gain":1,"slots":[)" +
           slot + R"(],"u":null}],"post":[],"u":"v"})",
       chain},
      {"the array form", R"([[)" + slot + R"(],[1,[]],[["verb",0.5,1,[)" + slot + R"(]]],[]])", chain},
      {"without dry", R"({"pre":[],"lanes":[],"post":[]})", std::nullopt},
      {"without post", R"({"pre":[],"dry":{"gain":1,"slots":[]},"lanes":[]})", std::nullopt},
  });
  // Asserted on the text route alone, because expect_reads would demand the same refusal from the
  // argument route.
  EXPECT_FALSE(from_text<vst3::ChainSpec>(R"({"pre":[],"dry":{"gain":1,"slots":[]},"lanes":[],"post":[],"post":[]})").ok())
      << "a key given twice in the body's JSON part";
}

TEST(CodecVst3, CommandRequests) {
  // An object may omit refresh, but an array must hold an element for it, so {} passes and [] is
  // refused.
  expect_reads<vst3::CatalogRequest>({
      {"an empty object", "{}", vst3::CatalogRequest{}},
      {"refresh null", R"({"refresh":null})", vst3::CatalogRequest{}},
      {"refresh false", R"({"refresh":false})", vst3::CatalogRequest{false}},
      {"refresh true", R"([true])", vst3::CatalogRequest{true}},
      {"an array of one null", "[null]", vst3::CatalogRequest{}},
      {"an empty array", "[]", std::nullopt},
  });
  // The same rule with four members: the three optional ones can be left out of an object, but
  // need a null each in an array.
  expect_reads<vst3::Request>({
      {"only renderId", R"({"renderId":"render-4"})", vst3::Request{"render-4", {}, {}, {}}},
      {"the array of four", R"(["render-4",null,null,null])", vst3::Request{"render-4", {}, {}, {}}},
      {"every member", R"({"renderId":"render-4","pluginState":"{}","position":12,"autoplay":true})",
       vst3::Request{"render-4", "{}", 12.0, true}},
      {"the array of one", R"(["render-4"])", std::nullopt},
  });
  const std::string chain = R"({"pre":[],"dry":{"gain":1,"slots":[]},"lanes":[],"post":[]})";
  const vst3::ChainSpec unity{{}, {1.0, {}}, {}, {}};
  // The rate must be a whole number that is not negative; 48000.5 is refused and not rounded.
  expect_reads<vst3::OpenRequest>({
      {"a whole rate", R"({"sampleRate":48000,"chain":)" + chain + "}", vst3::OpenRequest{48000, unity}},
      {"a rate with a fraction", R"({"sampleRate":48000.5,"chain":)" + chain + "}", std::nullopt},
      {"a negative rate", R"({"sampleRate":-1,"chain":)" + chain + "}", std::nullopt},
  });
  expect_reads<vst3::GraphRequest>({{"by position", "[7," + chain + "]", vst3::GraphRequest{7, unity}}});
  expect_reads<vst3::EditorRequest>({{"id and slot", R"({"id":7,"slot":"s1"})", vst3::EditorRequest{7, "s1"}}});
  // 4294967295 is the largest 32-bit value. One more must be refused, since wrapping would turn it
  // into id 0.
  expect_reads<vst3::IdRequest>({
      {"an id", R"({"id":4294967295})", vst3::IdRequest{4294967295u}},
      {"an id beyond 32 bits", R"({"id":4294967296})", std::nullopt},
  });
  expect_reads<vst3::ChainAudioRequest>({
      {"a render and a chain", R"({"renderId":"render-4","chain":)" + chain + "}",
       vst3::ChainAudioRequest{"render-4", unity}},
      {"without chain", R"({"renderId":"render-4"})", std::nullopt},
  });
  // A number is not converted to text, so a path of 5 fails.
  expect_reads<rvc::ConfigureRequest>({
      {"a path", R"({"path":"/models/voice"})", rvc::ConfigureRequest{"/models/voice"}},
      {"a path given as a number", R"({"path":5})", std::nullopt},
  });
  expect_reads<rvc::CancelRequest>({
      {"a job", R"({"jobId":"job-1"})", rvc::CancelRequest{"job-1"}},
      {"without jobId", "{}", std::nullopt},
  });
}

TEST(CodecVst3, PluginInfo) {
  const vst3::PluginInfo info{"ABC123", "Vocal EQ", "Maker", "Fx|EQ", "1.2.0", "/usr/lib/vst3/EQ.vst3"};
  // The exact text matters here: key order, no spaces and no escaping of the slashes.
  const std::string text = json::write_text(std::vector<vst3::PluginInfo>{info});
  EXPECT_EQ(text,
            R"([{"classId":"ABC123","name":"Vocal EQ","vendor":"Maker","subCategories":"Fx|EQ","version":"1.2.0","bundle":"/usr/lib/vst3/EQ.vst3"}])");
  auto back = from_text<std::vector<vst3::PluginInfo>>(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->front(), info);
  EXPECT_FALSE(from_text<vst3::PluginInfo>(
                   R"({"classId":"ABC123","name":"Vocal EQ","vendor":"Maker","subCategories":"Fx","version":1,"bundle":"b"})")
                   .ok());
}

}  // namespace
}  // namespace pelmora
