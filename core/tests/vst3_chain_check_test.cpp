// The chain check's limits and order, the plugin state check, and the host graph's text.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "json/record.hpp"
#include "records/vst3_codec.hpp"
#include "vst3/plugin_state.hpp"
#include "vst3_chain/chain_check.hpp"
#include "vst3_chain/graph.hpp"

namespace pelmora {
namespace {

using vst3::ChainSpec;
using vst3::LaneSpec;
using vst3::SectionSpec;
using vst3::SlotSpec;

// Slot ids share one set across the chain, so a pre and a post slot may not both be "x", while a
// lane may reuse a slot's id. Lengths of 1 and 64 pass; empty, 65 characters, a space, a dot or a
// non-ASCII letter give this message.
const std::string SLOT = "The plugin chain has an invalid or repeated slot.";
const std::string PLUGIN = "The plugin chain names an invalid plugin.";
// Mix is accepted from 0 to 1 with both ends included, and a slot's gain up to 16. The dry, send
// and return levels stop at 4 instead and have messages of their own.
const std::string LEVEL = "A plugin's mix or output level is out of range.";
// Three separate limits end in this one text: more than 48 slots, more than 16 lanes, and more
// than 48 MiB of state over all slots. Too many section points is reported as SECTIONS.
const std::string LARGE = "The plugin chain is larger than this version supports.";
const std::string DRY = "The dry level is out of range.";
// Covers a repeated lane id and the reserved id "dry". The reserved word is matched by exact case,
// so "Dry" passes.
const std::string LANE = "The plugin chain has an invalid parallel lane.";
const std::string LANE_LEVEL = "A lane's send or return level is out of range.";
const std::string SECTIONS = "A lane's section levels are out of range.";
// The three state texts come with the operation "vst3", not "vst3_chain": the chain check hands on
// the state check's own error unchanged.
const std::string STATE_SIZE = "Nectar settings exceed the supported size.";
const std::string STATE_INVALID = "Invalid Nectar settings.";
const std::string STATE_INCOMPLETE = "Incomplete Nectar settings.";

SlotSpec slot(std::string id, std::string class_id = "C1") {
  return SlotSpec{std::move(id), std::move(class_id), false, 1.0, 1.0, std::nullopt, false};
}

LaneSpec lane(std::string id) { return LaneSpec{std::move(id), 1.0, 1.0, {}, std::nullopt}; }

// A valid state text of exactly `bytes` bytes.
std::string state_of(std::size_t bytes) {
  const std::string head = R"({"classId":"C1","component":")";
  const std::string tail = R"(","controller":""})";
  return head + std::string(bytes - head.size() - tail.size(), 'a') + tail;
}

// An empty chain at unit dry gain is valid by itself, so a failing row can only fail through what
// it changes.
ChainSpec base() { return ChainSpec{{}, {1.0, {}}, {}, {}}; }

struct Case {
  const char* name;
  // Rows hold a function rather than a finished chain, so the states of many megabytes exist only
  // while their own row runs.
  std::function<void(ChainSpec&)> change;
  std::string operation;  // empty: the chain passes
  std::string message;
};

TEST(ValidateChain, LimitsAndOrderTable) {
  // Every ordered comparison with NaN is false, so a check written as "below 0 or above 1" would
  // let it through. The NaN row guards against that form.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Limits mostly come in pairs, the last accepted value and the first refused one, such as 48 and
  // 49 slots. Rows with two faults pin which check speaks first.
  const std::vector<Case> cases = {
      {"no slot at all", [](ChainSpec&) {}, "", ""},
      {"48 slots", [](ChainSpec& c) { for (int i = 0; i < 48; ++i) c.pre.push_back(slot("s" + std::to_string(i))); }, "", ""},
      {"49 slots", [](ChainSpec& c) { for (int i = 0; i < 49; ++i) c.post.push_back(slot("s" + std::to_string(i))); },
       "vst3_chain", LARGE},
      {"49 slots, the last with a bad id",
       [](ChainSpec& c) {
         // The chain is both one slot too long and badly named at its 49th slot. Expecting SLOT
         // fixes the order: a slot's id is judged before the total is reported as too large.
         for (int i = 0; i < 48; ++i) c.pre.push_back(slot("s" + std::to_string(i)));
         c.post.push_back(slot("bad id"));
       },
       "vst3_chain", SLOT},
      {"16 lanes", [](ChainSpec& c) { for (int i = 0; i < 16; ++i) c.lanes.push_back(lane("l" + std::to_string(i))); }, "", ""},
      {"17 lanes", [](ChainSpec& c) { for (int i = 0; i < 17; ++i) c.lanes.push_back(lane("l" + std::to_string(i))); },
       "vst3_chain", LARGE},
      {"512 points", [](ChainSpec& c) { c.lanes.push_back(lane("l")); c.lanes[0].sections = SectionSpec{"send", std::vector<std::array<double, 2>>(512, {0.0, 1.0})}; }, "", ""},
      {"513 points", [](ChainSpec& c) { c.lanes.push_back(lane("l")); c.lanes[0].sections = SectionSpec{"send", std::vector<std::array<double, 2>>(513, {0.0, 1.0})}; },
       "vst3_chain", SECTIONS},
      {"ids of 1 and 64 characters", [](ChainSpec& c) { c.pre = {slot("a"), slot(std::string(64, 'b'))}; }, "", ""},
      {"empty id", [](ChainSpec& c) { c.pre = {slot("")}; }, "vst3_chain", SLOT},
      {"65-character id", [](ChainSpec& c) { c.pre = {slot(std::string(65, 'b'))}; }, "vst3_chain", SLOT},
      {"id with a space", [](ChainSpec& c) { c.pre = {slot("a b")}; }, "vst3_chain", SLOT},
      {"id with a dot", [](ChainSpec& c) { c.dry.slots = {slot("a.b")}; }, "vst3_chain", SLOT},
      {"id with a non-ASCII letter", [](ChainSpec& c) { c.dry.slots = {slot("\xC3\xA9")}; }, "vst3_chain", SLOT},
      {"same id on a pre and a post slot", [](ChainSpec& c) { c.pre = {slot("x")}; c.post = {slot("x")}; }, "vst3_chain", SLOT},
      {"same id on a slot and a lane", [](ChainSpec& c) { c.pre = {slot("x")}; c.lanes = {lane("x")}; }, "", ""},
      {"empty classId", [](ChainSpec& c) { c.pre = {slot("a", "")}; }, "vst3_chain", PLUGIN},
      {"65-byte classId", [](ChainSpec& c) { c.pre = {slot("a", std::string(65, 'C'))}; }, "vst3_chain", PLUGIN},
      {"mix 0 and 1, gain 16", [](ChainSpec& c) { c.pre = {slot("a"), slot("b")}; c.pre[0].mix = 0; c.pre[1].mix = 1; c.pre[1].gain = 16; }, "", ""},
      {"mix NaN", [=](ChainSpec& c) { c.pre = {slot("a")}; c.pre[0].mix = nan; }, "vst3_chain", LEVEL},
      {"gain above 16", [](ChainSpec& c) { c.pre = {slot("a")}; c.pre[0].gain = 16.000001; }, "vst3_chain", LEVEL},
      {"negative mix", [](ChainSpec& c) { c.pre = {slot("a")}; c.pre[0].mix = -0.01; }, "vst3_chain", LEVEL},
      {"levels exactly 4, times at the bounds",
       [](ChainSpec& c) {
         c.dry.gain = 4;
         c.lanes = {lane("l")};
         c.lanes[0].send = 4;
         c.lanes[0].gain = 4;
         // Both ends of the time range, a day either way, are allowed. The later time stands first
         // on purpose: points need not be in ascending order.
         c.lanes[0].sections = SectionSpec{"return", {{86'400.0, 4.0}, {-86'400.0, 0.0}}};
       },
       "", ""},
      {"dry gain infinite", [=](ChainSpec& c) { c.dry.gain = inf; }, "vst3_chain", DRY},
      {"lane named dry", [](ChainSpec& c) { c.lanes = {lane("dry")}; }, "vst3_chain", LANE},
      {"lane named Dry", [](ChainSpec& c) { c.lanes = {lane("Dry")}; }, "", ""},
      {"repeated lane", [](ChainSpec& c) { c.lanes = {lane("l"), lane("l")}; }, "vst3_chain", LANE},
      {"lane send above 4", [](ChainSpec& c) { c.lanes = {lane("l")}; c.lanes[0].send = 4.5; }, "vst3_chain", LANE_LEVEL},
      {"section target Send", [](ChainSpec& c) { c.lanes = {lane("l")}; c.lanes[0].sections = SectionSpec{"Send", {}}; }, "vst3_chain", SECTIONS},
      {"section target returns", [](ChainSpec& c) { c.lanes = {lane("l")}; c.lanes[0].sections = SectionSpec{"returns", {}}; }, "vst3_chain", SECTIONS},
      {"section time past a day", [](ChainSpec& c) { c.lanes = {lane("l")}; c.lanes[0].sections = SectionSpec{"send", {{86'400.5, 1.0}}}; }, "vst3_chain", SECTIONS},
      {"state of exactly 4 MiB", [](ChainSpec& c) { c.pre = {slot("a")}; c.pre[0].state = state_of(4'194'304); }, "", ""},
      {"state one byte over 4 MiB", [](ChainSpec& c) { c.pre = {slot("a")}; c.pre[0].state = state_of(4'194'305); }, "vst3", STATE_SIZE},
      {"states of exactly 48 MiB in all",
       [](ChainSpec& c) { for (int i = 0; i < 12; ++i) { c.pre.push_back(slot("s" + std::to_string(i))); c.pre.back().state = state_of(4'194'304); } },
       "", ""},
      {"states one byte over 48 MiB",
       [](ChainSpec& c) {
         for (int i = 0; i < 12; ++i) { c.pre.push_back(slot("s" + std::to_string(i))); c.pre.back().state = state_of(4'194'304); }
         // The small state has 45 bytes, so the first one shrinks to 4,194,304 - 45 + 1 =
         // 4,194,260. The sum is then 48 MiB plus one byte while no single state breaks its own 4
         // MiB limit. The small state must be set first, because its size is read on the last
         // line.
         c.post = {slot("last")};
         c.post[0].state = "{\"classId\":\"\",\"component\":\"\",\"controller\":\"\"}";
         c.pre[0].state = state_of(4'194'304 - c.post[0].state->size() + 1);
       },
       "vst3_chain", LARGE},
      {"a bad state before a later bad id and a bad lane",
       [](ChainSpec& c) {
         c.pre = {slot("a")};
         // An array is readable JSON but has no fields, hence "incomplete" and not "invalid". Its
         // slot comes before the bad id and the lane, so slots are checked completely, one after
         // another, and lanes later.
         c.pre[0].state = "[]";
         c.post = {slot("bad id")};
         c.lanes = {lane("dry")};
       },
       "vst3", STATE_INCOMPLETE},
  };
  for (const auto& test : cases) {
    ChainSpec chain = base();
    test.change(chain);
    const auto result = vst3_chain::validate_chain(chain);
    if (test.operation.empty()) {
      EXPECT_TRUE(result.ok()) << test.name << ": " << (result.ok() ? "" : result.error().message);
      continue;
    }
    // An assertion, not an expectation, because the lines below read the error, which a passing
    // result lacks. It ends the whole test, so later rows do not run.
    ASSERT_FALSE(result.ok()) << test.name;
    EXPECT_EQ(result.error().code, ErrorCode::InvalidInput) << test.name;
    EXPECT_EQ(result.error().operation, test.operation) << test.name;
    EXPECT_EQ(result.error().message, test.message) << test.name;
  }
}

TEST(CheckPluginState, Table) {
  // An empty second text means the state passes. Text that is not exactly one JSON document is
  // invalid; a document without all three fields as strings is incomplete. Empty strings count as
  // present, and extra fields and surrounding whitespace are accepted.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"classId":"C","component":"","controller":"","more":1})", ""},
      {" \n{\"classId\":\"C\",\"component\":\"x\",\"controller\":\"y\"}\t", ""},
      {"", STATE_INVALID},
      {"{} {}", STATE_INVALID},
      {"{\"classId\":", STATE_INVALID},
      {"[]", STATE_INCOMPLETE},
      {"{}", STATE_INCOMPLETE},
      {R"({"classId":1,"component":"","controller":""})", STATE_INCOMPLETE},
      {R"({"classId":"C","component":""})", STATE_INCOMPLETE},
  };
  for (const auto& [text, message] : cases) {
    const auto result = vst3::check_plugin_state(text);
    if (message.empty()) {
      EXPECT_TRUE(result.ok()) << text;
      continue;
    }
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error().operation, "vst3") << text;
    EXPECT_EQ(result.error().message, message) << text;
  }
}

std::vector<vst3_chain::CatalogEntry> catalog() {
  auto entry = [](std::string id, std::string name, std::string path) {
    return vst3_chain::CatalogEntry{{std::move(id), std::move(name), "V", "Fx", "1", "b.vst3"}, std::move(path)};
  };
  // The byte FF can never occur in UTF-8. It stands in Duck's path to show how the graph's text
  // treats a file name that is not valid Unicode.
  return {entry("C1", "Gain", "/p/Gain.vst3"), entry("C2", "Duck", "/p/Duck\xFF.vst3")};
}

TEST(HostGraph, TextIsCanonicalAndComplete) {
  // The input is deliberately uneven: keys out of order, whole numbers, fields left out, and a
  // second lane in the short array form of id, send, gain and slots.
  const std::string chain_text = R"({
    "post": [{"id":"p","classId":"C1","bypass":true,"mix":0.5,"gain":2,"state":null}],
    "pre": [{"id":"a","classId":"C2","bypass":false,"mix":1,"gain":1,
             "state":"{\"classId\":\"C2\",\"component\":\"x\",\"controller\":\"y\"}","sidechain":true}],
    "dry": {"slots":[{"id":"d","classId":"C1","bypass":false,"mix":1,"gain":0.25}],"gain":0.5},
    "lanes": [{"id":"l1","send":1,"gain":0.75,"slots":[],"sections":{"target":"send","points":[[2,0.5],[-1,1]]}},
              ["l2",0,1,[]]]
  })";
  auto chain = json::read_text<ChainSpec>(chain_text);
  ASSERT_TRUE(chain.ok()) << chain.error().message;
  auto graph = vst3_chain::build_host_graph(*chain, catalog());
  ASSERT_TRUE(graph.ok()) << graph.error().message;
  // Keys come out sorted and levels as decimals, so 2 becomes 2.0. An absent sidechain turns into
  // false and an absent state into null, but a lane without sections omits that key. Points keep
  // their given order, and the FF byte becomes the three-byte replacement character.
  const std::string expected =
      R"({"dry":{"gain":0.5,"slots":[{"bypass":false,"classId":"C1","gain":0.25,"id":"d","mix":1.0,"name":"Gain",)"
      R"("path":"/p/Gain.vst3","sidechain":false,"state":null}]},)"
      R"("lanes":[{"gain":0.75,"id":"l1","sections":{"points":[[2.0,0.5],[-1.0,1.0]],"target":"send"},"send":1.0,"slots":[]},)"
      R"({"gain":1.0,"id":"l2","send":0.0,"slots":[]}],)"
      R"("post":[{"bypass":true,"classId":"C1","gain":2.0,"id":"p","mix":0.5,"name":"Gain","path":"/p/Gain.vst3",)"
      R"("sidechain":false,"state":null}],)"
      R"("pre":[{"bypass":false,"classId":"C2","gain":1.0,"id":"a","mix":1.0,"name":"Duck","path":"/p/Duck)" "\xEF\xBF\xBD" R"(.vst3",)"
      R"("sidechain":true,"state":"{\"classId\":\"C2\",\"component\":\"x\",\"controller\":\"y\"}"}]})";
  EXPECT_EQ(vst3_chain::graph_text(*graph), expected);
}

TEST(HostGraph, FirstMissingPluginInChainOrderFails) {
  ChainSpec chain = base();
  // Two slots name classes the catalog lacks, and the message is the same for both. They are
  // therefore repaired one at a time: with the lane mended the graph still fails on the post slot,
  // and only the second repair lets it build.
  chain.post = {slot("p", "missing-post")};
  chain.lanes = {lane("l")};
  chain.lanes[0].slots = {slot("x", "missing-lane")};
  chain.pre = {slot("a", "C1")};
  const auto graph = vst3_chain::build_host_graph(chain, catalog());
  ASSERT_FALSE(graph.ok());
  EXPECT_EQ(graph.error().message,
            "A plugin in this chain is not installed on this computer. Remove it or reinstall it, then rescan plugins.");
  chain.lanes[0].slots[0].class_id = "C2";
  EXPECT_FALSE(vst3_chain::build_host_graph(chain, catalog()).ok());
  chain.post[0].class_id = "C2";
  EXPECT_TRUE(vst3_chain::build_host_graph(chain, catalog()).ok());
}

}  // namespace
}  // namespace pelmora
