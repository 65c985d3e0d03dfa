/*
 * Checks how command requests are taken out of the argument object, and how two answers are
 * written. Each request sits under a request key, and a local helper parses the argument and hands
 * it to the reader for the wanted type. Cases then try the object form, the array form and faulty
 * shapes, and compare the fields of what was read. The answers go the other way, from struct to
 * exact text.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/requests_codec.hpp"
#include "support/record_json.hpp"

namespace pelmora {
namespace {

// A complete settings object to splice in unquoted; these tests check that it is accepted, not
// what it contains.
constexpr const char* SETTINGS =
    R"({"profile":"natural","preserveFormants":true,"preserveVibrato":true,"correctionAmount":1,"correctionSpeedMs":40,"noteOverrides":[]})";

// A command's request read from the argument object the shell parsed.
template <class T>
AppResult<T> request(const std::string& argument) {
  // Callers pass the whole argument, including the request key, so that its absence can be tested.
  // Text that does not parse fails the test at once; valid JSON of the wrong shape goes on to
  // read_request, which must refuse it.
  auto value = json::parse(argument);
  EXPECT_TRUE(value.ok()) << argument;
  if (!value.ok()) return std::move(value).error();
  return json::read_request<T>(*value);
}

// Unknown keys are ignored both beside request and inside it, but an array must have exactly as
// many values as the request has fields: one for an import, so [] and two paths are refused.
TEST(CodecRequests, FixedFieldRequests) {
  struct Case {
    const char* name;
    std::string argument;
    bool reads;
  };
  const std::string settings = SETTINGS;
  const Case cases[] = {
      {"an import request with a further key", R"({"request":{"sourcePath":"/a.wav","x":1}})", true},
      {"an import request as the array of its path", R"({"request":["/a.wav"]})", true},
      {"further keys beside request", R"({"other":[1],"request":{"sourcePath":"/a.wav"}})", true},
      {"an import request as an empty array", R"({"request":[]})", false},
      {"an import request as an array of two", R"({"request":["/a.wav","/b.wav"]})", false},
      {"request null", R"({"request":null})", false},
      {"no request", R"({"sourcePath":"/a.wav"})", false},
      {"an argument that is not an object", R"(["/a.wav"])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = request<ImportRequest>(c.argument);
    ASSERT_EQ(read.ok(), c.reads);
    if (c.reads) {
      // Every accepted row carries the same path, so a single comparison serves them all; a new
      // accepted row must use it too.
      EXPECT_EQ(read->source_path, "/a.wav");
    }
  }

  // Both forms need the settings: dropping them fails in the object as well as in the array.
  EXPECT_TRUE(request<TuneRequest>(R"({"request":{"analysisId":"analysis-2","settings":)" + settings + "}}").ok());
  EXPECT_TRUE(request<TuneRequest>(R"({"request":["analysis-2",)" + settings + "]}").ok());
  EXPECT_FALSE(request<TuneRequest>(R"({"request":{"analysisId":"analysis-2"}})").ok());
  EXPECT_FALSE(request<TuneRequest>(R"({"request":["analysis-2"]})").ok());

  auto export_wav = request<ExportRequest>(R"({"request":{"renderId":"render-4","destinationPath":"/x.wav","format":"wav"}})");
  ASSERT_TRUE(export_wav.ok());
  EXPECT_EQ(*export_wav, (ExportRequest{"render-4", "/x.wav", AudioFormat::Wav}));
  // The format is matched exactly. The path ending has no say in it: "WAV" is refused although the
  // file is named x.wav.
  EXPECT_FALSE(request<ExportRequest>(R"({"request":["render-4","/x.mp3","mp3"]})").ok());
  EXPECT_FALSE(request<ExportRequest>(R"({"request":["render-4","/x.wav","WAV"]})").ok());

  auto analyse = request<AnalyseRequest>(R"({"request":{"assetId":"asset-1"}})");
  ASSERT_TRUE(analyse.ok());
  EXPECT_EQ(analyse->asset_id, "asset-1");
  auto pitch = request<PitchRequest>(R"({"request":["analysis-2"]})");
  ASSERT_TRUE(pitch.ok());
  EXPECT_EQ(pitch->analysis_id, "analysis-2");
  auto render = request<RenderRequest>(R"({"request":{"renderId":"render-4"}})");
  ASSERT_TRUE(render.ok());
  EXPECT_EQ(render->render_id, "render-4");
}

// The note fields have defaults in the object form: an absent noteId reads as an empty string and
// absent noteIds as an empty list. Null does not stand for absence and is refused.
TEST(CodecRequests, NotePreviewRequest) {
  const std::string settings = SETTINGS;
  struct Case {
    const char* name;
    std::string request;
    bool reads;
    const char* note_id;
    std::vector<std::string> note_ids;
  };
  // The array order is analysisId, noteId, noteIds, settings. Defaults do not apply there, so an
  // array of only the analysis and the settings is refused.
  const Case cases[] = {
      {"only analysisId and settings", R"({"analysisId":"a","settings":)" + settings + "}", true, "", {}},
      {"noteIds beside a noteId",
       R"({"analysisId":"a","noteId":"n3","noteIds":["n1","n2"],"settings":)" + settings + "}", true, "n3",
       {"n1", "n2"}},
      {"the array of all four", R"(["a","n",["n1"],)" + settings + "]", true, "n", {"n1"}},
      {"noteIds null", R"({"analysisId":"a","noteIds":null,"settings":)" + settings + "}", false, "", {}},
      {"noteId null", R"({"analysisId":"a","noteId":null,"settings":)" + settings + "}", false, "", {}},
      {"noteIds holding a number", R"({"analysisId":"a","noteIds":[1],"settings":)" + settings + "}", false,
       "", {}},
      {"the array without its note fields", R"(["a",)" + settings + "]", false, "", {}},
      {"without settings", R"({"analysisId":"a","noteIds":["n1"]})", false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = request<NotePreviewRequest>(R"({"request":)" + c.request + "}");
    ASSERT_EQ(read.ok(), c.reads);
    // Rejected rows stop here, as there is no request to compare.
    if (!c.reads) continue;
    EXPECT_EQ(read->note_id, c.note_id);
    EXPECT_EQ(read->note_ids, c.note_ids);
  }
}

TEST(CodecRequests, Answers) {
  EXPECT_EQ(json::write_text(ExportResult{"/home/me/take.wav", "render-4"}),
            R"({"outputPath":"/home/me/take.wav","renderId":"render-4"})");
  // The version comes from the constant, here and in the expected text, so the test still holds
  // when the version changes.
  const AppStatus status{std::string(APP_VERSION), {true, true, true, true, true}};
  EXPECT_EQ(json::write_text(status),
            R"({"version":")" + std::string(APP_VERSION) +
                R"(","implemented":{"import":true,"analysis":true,"tuning":true,"playback":true,"export":true}})");
}

}  // namespace
}  // namespace pelmora
