/*
 * Checks the requests that save and prepare sessions, and the manifest that a session stores.
 * Requests are wrapped and read as command arguments, while manifests are read straight from text,
 * where repeated keys and trailing characters are refused. Accepted manifests are written again
 * and compared with an expected text, so reading and writing are tested as a pair. The free-form
 * ui value gets special care: it may be null, its keys are sorted and its nesting depth is
 * limited.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/session_codec.hpp"
#include "support/record_json.hpp"

namespace pelmora {
namespace {

using record_json::from_text;

// Adds the request key itself, so callers give only the inner JSON. That text must be valid; a
// bare string such as the last save case still parses and is left for read_request to refuse.
template <class T>
AppResult<T> request(const std::string& request_json) {
  auto value = json::parse(R"({"request":)" + request_json + "}");
  EXPECT_TRUE(value.ok()) << request_json;
  if (!value.ok()) return std::move(value).error();
  return json::read_request<T>(*value);
}

// The array form needs six values with ui at the fifth place, and two lists may follow. Five
// values and nine are therefore refused, while six and eight read. In the object form the three
// ids may be null or absent, but the two lists may only be absent.
TEST(CodecSession, SaveRequest) {
  struct Case {
    const char* name;
    const char* request;
    bool reads;
  };
  const Case cases[] = {
      {"the three optional ids null", R"({"path":"/s.pmsession","assetId":"asset-1","analysisId":null,"renderId":null,"backingId":null,"ui":{}})", true},
      {"the three optional ids absent", R"({"path":"/s.pmsession","assetId":"asset-1","ui":{}})", true},
      {"the array of six", R"(["/s.pmsession","asset-1",null,null,{},null])", true},
      {"the array of eight", R"(["/s.pmsession","asset-1",null,null,{},null,[],[]])", true},
      {"the array of five", R"(["/s.pmsession","asset-1",null,null,{}])", false},
      {"the array of nine", R"(["/s.pmsession","asset-1",null,null,{},null,[],[],1])", false},
      {"without ui", R"({"path":"/s.pmsession","assetId":"asset-1"})", false},
      {"harmonyFiles null", R"({"path":"/s","assetId":"a","ui":{},"harmonyFiles":null})", false},
      {"vocals null", R"({"path":"/s","assetId":"a","ui":{},"vocals":null})", false},
      {"a vocal as a string", R"({"path":"/s","assetId":"a","ui":{},"vocals":["singer-1"]})", false},
      {"a vocal array of three", R"({"path":"/s","assetId":"a","ui":{},"vocals":[["singer-1","asset-5",null]]})", false},
      {"an optional id given a number", R"({"path":"/s","assetId":"a","ui":{},"renderId":4})", false},
      {"a request that is a string", R"("/s.pmsession")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = request<SaveRequest>(c.request);
    ASSERT_EQ(read.ok(), c.reads);
    if (!c.reads) continue;
    // These checks run for every accepted row, so such a row must use this path and leave the ids
    // and lists empty; rejected rows are free to differ.
    EXPECT_EQ(read->path, "/s.pmsession");
    EXPECT_FALSE(read->analysis_id || read->render_id || read->backing_id);
    EXPECT_TRUE(read->harmony_files.empty());
    EXPECT_TRUE(read->vocals.empty());
  }

  auto null_ui = request<SaveRequest>(R"({"path":"/s","assetId":"a","ui":null})");
  ASSERT_TRUE(null_ui.ok()) << "null is a value of ui, not an absence";
  EXPECT_TRUE(null_ui->ui.is_null());

  // The first vocal is an array that needs all four places, the second an object that leaves the
  // two optional ones out. Both must read as equal, and both are kept although they share an id.
  auto vocals = request<SaveRequest>(
      R"({"path":"/s","assetId":"a","ui":1,"vocals":[["singer-1","asset-5",null,null],{"id":"singer-1","assetId":"asset-5"}],"harmonyFiles":["h1"]})");
  ASSERT_TRUE(vocals.ok());
  ASSERT_EQ(vocals->vocals.size(), 2u);
  EXPECT_EQ(vocals->vocals[0], vocals->vocals[1]);
  EXPECT_EQ(vocals->vocals[0], (SaveVocalRequest{"singer-1", "asset-5", std::nullopt, std::nullopt}));
  EXPECT_EQ(vocals->harmony_files, std::vector<std::string>{"h1"});
}

TEST(CodecSession, SinglePurposeRequests) {
  EXPECT_EQ(*request<ImportVocalRequest>(R"(["singer-1","/v.wav"])"), (ImportVocalRequest{"singer-1", "/v.wav"}));
  // The keys arrive in the opposite order to the struct's fields, so this passes only if they are
  // matched by name.
  EXPECT_EQ(*request<HarmonyFileRequest>(R"({"fileId":"h1","sourcePath":"/h.wav"})"),
            (HarmonyFileRequest{"/h.wav", "h1"}));
  EXPECT_EQ(request<VocalIdRequest>(R"({"id":"singer-1"})")->id, "singer-1");
  EXPECT_EQ(request<FileIdRequest>(R"(["h1"])")->file_id, "h1");
  EXPECT_EQ(request<PathRequest>(R"({"path":"/s.pmsession"})")->path, "/s.pmsession");
  EXPECT_EQ(request<TicketRequest>(R"({"ticket":"session-9"})")->ticket, "session-9");
  // The three refusals are a missing field, a number where text is needed and an array with one
  // value too many.
  EXPECT_FALSE(request<ImportVocalRequest>(R"({"id":"singer-1"})").ok());
  EXPECT_FALSE(request<TicketRequest>(R"({"ticket":9})").ok());
  EXPECT_FALSE(request<PathRequest>(R"(["/a","/b"])").ok());
}

// Written exactly as the writer gives it, in field order and with 2.0 for the duration, because it
// is used in expected texts as well as in inputs.
constexpr const char* AUDIO =
    R"({"assetId":"asset-1","fileName":"take.wav","format":"wav","durationSeconds":2.0,"sampleRateHz":44100,"channels":1,"bitDepth":24})";

// The ui argument is raw JSON, and the extra text must be empty or begin with a comma. The version
// digit stands at index 11, after the eleven characters of {"version": and the cases below replace
// it there, so the start of this text must not shift.
std::string manifest_text(const std::string& ui, const std::string& more = "") {
  return std::string(R"({"version":1,"audio":)") + AUDIO + R"(,"analysis":null,"render":null,"ui":)" + ui +
         more + "}";
}

// Each row reads a text and compares what is written back, so variants that mean the same manifest
// must all end in one text.
TEST(CodecSession, ManifestText) {
  const std::string written_empty = manifest_text("null");
  const std::string vocal =
      std::string(R"({"id":"singer-1","audio":)") + AUDIO + R"(,"analysis":null,"render":null})";
  struct Case {
    const char* name;
    std::string text;
    const char* written;  // nullptr: rejected
  };
  // The manifest object is the first of the 127 levels that may nest.
  const std::string deepest_ui = std::string(126, '[') + std::string(126, ']');
  // The 126 arrays and the manifest object make 127 levels and must read. The last row wraps the
  // ui in one more array, reaches 128 and must be refused.
  const std::string deepest = manifest_text(deepest_ui);
  // The expected form of the first row: its 15e-1 is written as 1.5, its integers stay integers,
  // and the keys inside the nested array are sorted too.
  const std::string sorted_ui = manifest_text(R"({"alpha":{"b":2,"c":[1.5,{"y":null,"z":0}]},"zeta":-1})");
  // The rows keep bare pointers into the expected strings, so those strings are named locals that
  // outlive the loop; a pointer into a temporary would dangle.
  const Case cases[] = {
      {"ui keys come back sorted at every depth",
       manifest_text(R"({"zeta":-1,"alpha":{"c":[15e-1,{"z":0,"y":null}],"b":2}})"), sorted_ui.c_str()},
      {"analysis and render absent", std::string(R"({"version":1,"audio":)") + AUDIO + R"(,"ui":null})",
       written_empty.c_str()},
      {"empty lists are left out", manifest_text("null", R"(,"harmonyFiles":[],"vocals":[])"), written_empty.c_str()},
      {"an unknown key is ignored", manifest_text("null", R"(,"extra":{"deep":[1,2,3]})"), written_empty.c_str()},
      {"followed by white space", manifest_text("null") + " \r\n\t", written_empty.c_str()},
      {"the array form of five", std::string(R"([1,)") + AUDIO + R"(,null,null,null])", written_empty.c_str()},
      {"version 2 reads; the session reader refuses it", manifest_text("null").replace(11, 1, "2"), nullptr},
      {"followed by another character", manifest_text("null") + " x", nullptr},
      {"without ui", std::string(R"({"version":1,"audio":)") + AUDIO + "}", nullptr},
      {"a key given twice", manifest_text("null", R"(,"ui":1)"), nullptr},
      {"version -1", manifest_text("null").replace(11, 1, "-1"), nullptr},
      {"version 1.5", manifest_text("null").replace(11, 1, "1.5"), nullptr},
      {"version as a string", manifest_text("null").replace(11, 1, "\"1\""), nullptr},
      {"a suggestion of 256 inside the analysis",
       std::string(R"({"version":1,"audio":)") + AUDIO +
           R"(,"analysis":{"analysisId":"x","assetId":"y","frames":[],"notes":[["n",0,1,60,256,1]],"keyCandidates":[],"warnings":[]},"ui":null})",
       nullptr},
      {"the array form of four", std::string(R"([1,)") + AUDIO + R"(,null,null])", nullptr},
      {"malformed", manifest_text("null").substr(5), nullptr},
      {"ui nested to the deepest level", deepest, deepest.c_str()},
      {"ui nested one level deeper", manifest_text("[" + deepest_ui + "]"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = from_text<Manifest>(c.text);
    // This row has no expected text yet must read, so it is picked out by the start of its name.
    // Renaming it would send it to the check below, which takes nullptr to mean rejection.
    if (std::string_view(c.name).starts_with("version 2")) {
      ASSERT_TRUE(read.ok());
      EXPECT_EQ(read->version, 2u);
      continue;
    }
    ASSERT_EQ(read.ok(), c.written != nullptr) << (read.ok() ? "" : read.error().message);
    if (c.written) {
      EXPECT_EQ(json::write_text(*read), c.written);
    }
  }

  // Lists with entries are written after ui, harmonyFiles before vocals. The input is laid out in
  // that order so that it can also serve as the expected text.
  auto with_vocals = from_text<Manifest>(manifest_text("null", R"(,"harmonyFiles":["h1","h2"],"vocals":[)" + vocal + "]"));
  ASSERT_TRUE(with_vocals.ok());
  EXPECT_EQ(json::write_text(*with_vocals), manifest_text("null", R"(,"harmonyFiles":["h1","h2"],"vocals":[)" + vocal + "]"));
}

// Starts from a filled struct instead of text, so that nested analysis, render and vocal records
// are covered by one round trip.
TEST(CodecSession, ManifestRoundTripWithAnalysisAndRender) {
  Manifest manifest;
  manifest.version = 1;
  manifest.audio = {"asset-1", "take.wav", AudioFormat::Wav, 2.0, 48000, 2, 32};
  manifest.analysis = PitchAnalysis{"analysis-2", "asset-1", {{0.0, std::nullopt, 0.0}}, {}, {}, {}};
  CorrectedAudio render;
  render.processing = ProcessingStats{1, 0, 2.0};
  render.note_gain_envelope_version = 2;
  render.render_id = "render-4";
  render.asset_id = "asset-1";
  render.duration_seconds = 2.0;
  manifest.render = render;
  // The keys are given as b before a, and the values mix negative, fractional and non-ASCII
  // content, so that sorting and escaping both show in the output.
  auto ui = json::parse(R"({"b":[1,-2,0.5,"é\n"],"a":true})");
  ASSERT_TRUE(ui.ok());
  manifest.ui = *ui;
  manifest.vocals = {{"singer-1", manifest.audio, std::nullopt, std::nullopt}};

  const std::string text = json::write_text(manifest);
  auto back = from_text<Manifest>(text);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, manifest);
  // Writing a second time must give the same bytes, which equality of the structs alone would not
  // prove.
  EXPECT_EQ(json::write_text(*back), text);
  // The accented letter is written as itself and the line break as its two-character escape.
  EXPECT_NE(text.find(R"("ui":{"a":true,"b":[1,-2,0.5,"é\n"]})"), std::string::npos) << text;
}

TEST(CodecSession, Answers) {
  EXPECT_EQ(json::write_text(StageBackingResult{"backing-12"}), R"({"backingId":"backing-12"})");
  Manifest manifest;
  manifest.version = 1;
  manifest.audio = {"asset-1", "take.wav", AudioFormat::Wav, 2.0, 44100, 1, 24};
  // The absent analysis and render appear as null, while the empty harmony and vocal lists do not
  // appear at all.
  EXPECT_EQ(json::write_text(PrepareSessionResult{"session-7", manifest}),
            std::string(R"({"ticket":"session-7","manifest":)") + manifest_text("null") + "}")
      << "the manifest is a nested object, never a string";
}

}  // namespace
}  // namespace pelmora
