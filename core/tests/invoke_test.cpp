// The headless runner end to end: a generated sung phrase imported, analysed, corrected, played
// back and exported through pelmora-invoke, each request built from the answers before it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "records/render_codec.hpp"
#include "records/requests_codec.hpp"
#include "support/base64.hpp"
#include "support/invoke_process.hpp"
#include "support/synth.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_fixture.hpp"

namespace pelmora {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::InvokeProcess;
using test_support::json_string;
using test_support::request_line;
using test_support::TempDir;
using test_support::text_at;

// A file that cannot be opened gives an empty vector rather than an error, so callers have to
// check the size or compare with known bytes.
Bytes contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The value under "ok" of an answer line; fails the test on any other answer.
json::Value ok_of(const std::string& line) {
  // A failed expectation does not stop the test, so a default value is returned and the caller
  // goes on with that.
  auto ok = test_support::ok_value(line);
  EXPECT_TRUE(ok.has_value()) << line;
  return ok ? *ok : json::Value();
}

struct Road {
  Bytes played;    // corrected_audio saved by the runner
  Bytes exported;  // the file export_audio wrote
};

// A sung phrase written to the folder as a 16-bit WAV; answers its path.
std::string sung_wav(const TempDir& dir, const std::string& name) {
  // The phrase leaves its rate and channel count at their defaults; the mono 44100 Hz layout has
  // to agree with them, or pitch and timing in the file would shift.
  synth::Phrase phrase;
  phrase.notes = {{0.2, 0.7, 62, 30}, {0.8, 1.3, 65, -25}, {1.4, 2.2, 69, 10, 50, 5.5}};
  return dir.write(name + "-sung.wav", wav_fixture::wav({1, false, 1, 44100, 16}, synth::render(phrase).interleaved));
}

struct Tuned {
  std::string analysis_id;
  std::string render_id;
};

// Each request uses the id from the answer before it, so the order is fixed: asset, analysis,
// render. The recording, analysis and render stay loaded in the running process, so later requests
// for these ids have to go through the same one.
Tuned import_analyse_and_tune(InvokeProcess& invoke, const std::string& source) {
  const auto metadata = ok_of(invoke.call(request_line("import_audio", R"({"sourcePath":)" + json_string(source) + "}")));
  const auto analysis =
      ok_of(invoke.call(request_line("analyse_audio", R"({"assetId":)" + json_string(text_at(metadata, "assetId")) + "}")));
  const std::string settings =
      R"({"profile":"natural","preserveFormants":true,"preserveVibrato":false,"correctionAmount":1,)"
      R"("correctionSpeedMs":20,"noteOverrides":[]})";
  const std::string analysis_id = text_at(analysis, "analysisId");
  const auto corrected = ok_of(invoke.call(request_line(
      "tune_audio", R"({"analysisId":)" + json_string(analysis_id) + R"(,"settings":)" + settings + "}")));
  return Tuned{analysis_id, text_at(corrected, "renderId")};
}

// Starts a runner of its own, so two roads share no loaded recording and equal results cannot come
// from one process remembering an earlier render.
Road run_road(const TempDir& dir, const std::string& name) {
  InvokeProcess invoke;
  const std::string render_id = import_analyse_and_tune(invoke, sung_wav(dir, name)).render_id;
  EXPECT_FALSE(render_id.empty());

  const std::string saved = dir.path() + "/" + name + "-played.wav";
  // saveBytes stands beside args and not inside it: the runner itself writes the reply to that
  // file and answers only with the byte count.
  const std::string played_line = invoke.call(
      request_line("corrected_audio", R"({"renderId":)" + json_string(render_id) + "}", R"(,"saveBytes":)" + json_string(saved)));
  const std::string destination = dir.path() + "/" + name + "-export.wav";
  const auto exported = ok_of(invoke.call(request_line("export_audio", R"({"renderId":)" + json_string(render_id) +
                                                                   R"(,"destinationPath":)" + json_string(destination) +
                                                                   R"(,"format":"wav"})")));
  EXPECT_EQ(text_at(exported, "outputPath"), destination);
  EXPECT_EQ(invoke.finish(), 0);

  // Read after the runner has exited. The answer line is checked last, because the size it should
  // state is known only from the saved file.
  Road road{contents(saved), contents(destination)};
  EXPECT_EQ(played_line, R"({"ok":{"bytes":)" + std::to_string(road.played.size()) + "}}");
  return road;
}

TEST(Invoke, ImportAnalyseTuneAndExportASungPhraseIntoA24BitWavTwiceAlike) {
  TempDir dir("pelmora-invoke");
  const Road first = run_road(dir, "first");
  // The header takes 68 bytes, so this requires some sample data and makes the fixed offsets below
  // valid to read.
  ASSERT_GT(first.exported.size(), 68u);
  EXPECT_EQ(first.exported, first.played);
  EXPECT_EQ(std::string(first.exported.begin(), first.exported.begin() + 4), "RIFF");
  std::uint16_t bits = 0;
  std::uint32_t rate = 0;
  // The format chunk's fields begin at byte 20, which puts the rate at 24 and the bit depth at 34.
  std::memcpy(&rate, first.exported.data() + 24, 4);
  std::memcpy(&bits, first.exported.data() + 34, 2);
  EXPECT_EQ(rate, 44100u);
  EXPECT_EQ(bits, 24);
  std::uint32_t data_bytes = 0;
  // A 40-byte format chunk puts the data size at 12 + 8 + 40 + 4 = 64 and the samples at 68. A
  // file length of that size plus 68 means nothing follows the samples.
  std::memcpy(&data_bytes, first.exported.data() + 64, 4);
  EXPECT_EQ(data_bytes + 68u, first.exported.size());

  // The source file has another name and the process is new, so neither may leave a trace in the
  // exported bytes.
  const Road second = run_road(dir, "second");
  EXPECT_EQ(second.exported, first.exported);
}

TEST(Invoke, ASecondIdenticalHarmonyIsTheSameBytesFromDiskWithItsStatisticsBeforeTheAnswer) {
  TempDir dir("pelmora-invoke");
  // The cache goes into the test's own folder and so starts empty; otherwise an earlier run could
  // turn the first call into a hit.
  InvokeProcess invoke({"XDG_CACHE_HOME=" + dir.path() + "/cache"});
  const Tuned tuned = import_analyse_and_tune(invoke, sung_wav(dir, "lead"));
  HarmonyRenderRequest request;
  request.harmony.analysis_id = tuned.analysis_id;
  request.harmony.key = MusicalKey{PitchClass::D, Scale::Major};
  request.harmony.steps = 2;

  std::vector<Bytes> voices;
  // The loop variable is also the expected cache_hit: the first call has to compute the voice, the
  // second has to find it.
  for (const bool from_disk : {false, true}) {
    SCOPED_TRACE(from_disk ? "the second call" : "the first call");
    // A new name for each call, voice-0 and then voice-1, because the runner does not save over an
    // existing file.
    const std::string saved = dir.path() + "/voice-" + std::to_string(voices.size()) + ".wav";
    // The number after the colon in the stats argument comes back as the channel of the pushed
    // line, which ties the statistics to this request.
    const std::string answer =
        invoke.call(R"({"command":"render_harmony","args":{"request":)" + json::write_text(request) +
                    R"(,"stats":"__CHANNEL__:1"},"saveBytes":)" + json_string(saved) + "}");
    voices.push_back(contents(saved));
    EXPECT_EQ(answer, R"({"ok":{"bytes":)" + std::to_string(voices.back().size()) + "}}");
    // One line per call: the list holds what the latest call pushed, not a running total.
    ASSERT_EQ(invoke.pushed().size(), 1u);
    const auto pushed = json::parse(invoke.pushed()[0]);
    ASSERT_TRUE(pushed.ok()) << invoke.pushed()[0];
    const auto& line = pushed->as_object();
    EXPECT_EQ(json::write_text(*line.find("channel")), "1");
    EXPECT_EQ(json::write_text(*line.find("index")), "0");
    const auto stats = json::read_text<HarmonyRenderStats>(json::write_text(*line.find("message")));
    ASSERT_TRUE(stats.ok());
    EXPECT_EQ(stats->cache_hit, from_disk);
    EXPECT_EQ(stats->source_key.size(), 64u);
  }
  ASSERT_GT(voices[0].size(), 68u);
  EXPECT_EQ(voices[1], voices[0]);
  EXPECT_EQ(invoke.finish(), 0);
}

TEST(Invoke, PrintsOneLineOfItsFormForEveryInputLine) {
  TempDir dir("pelmora-invoke");
  const std::string body = dir.write("body.mp3", {1, 2, 3, 4});
  const std::string destination = dir.path() + "/mix.mp3";
  const std::string encoded = test_support::base64(destination);
  struct Case {
    const char* proves;
    std::string line;
    std::string answer;
  };
  // A rejected answer means the line never became a valid command call, through an unknown name or
  // a missing argument; an error answer comes from the command itself. Names are case-sensitive,
  // as Tune_audio shows. In the header case the destination travels as base64 but is answered as
  // plain text.
  const Case cases[] = {
      {"a JSON reply", R"({"command":"app_status","args":{"ignored":1}})",
       R"({"ok":{"version":)" + json_string(APP_VERSION) +
           R"(,"implemented":{"import":true,"analysis":true,"tuning":true,"playback":true,"export":true}}})"},
      {"a name that is none of the commands", R"({"command":"Tune_audio"})", R"({"rejected":"Command Tune_audio not found"})"},
      {"a missing request", R"({"command":"tune_audio","args":{}})",
       R"({"rejected":"command tune_audio missing required key request"})"},
      {"a command error", request_line("corrected_audio", R"({"renderId":"render-7"})"),
       R"({"error":{"code":"invalid_input","message":"This recording, analysis or render is no longer loaded.","operation":"vocal_tracks"}})"},
      {"a raw body with headers", R"({"command":"write_export","bodyFile":)" + json_string(body) +
                                      R"(,"headers":{"X-Destination":)" + json_string(encoded) + R"(,"x-render-id":""}})",
       R"({"ok":{"outputPath":)" + json_string(destination) + R"(,"renderId":""}})"},
      {"a null reply", R"({"command":"cancel_job"})", R"({"ok":null})"},
  };
  // One process serves the whole table, so a rejected line must not end it or disturb the next
  // answer.
  InvokeProcess invoke;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(invoke.call(c.line), c.answer);
  }
  EXPECT_EQ(invoke.finish(), 0);
  EXPECT_EQ(contents(destination), (Bytes{1, 2, 3, 4}));
}

// A body file that is no regular file is refused without being waited on or read, a reply is
// never saved over an existing file, and every line still gets its one answer.
TEST(Invoke, RefusesBodyFilesThatAreNoRegularFileAndNeverSavesOverAFile) {
  TempDir dir("pelmora-invoke");
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string source = dir.write("take.wav", wav_fixture::wav({1, false, 1, 8000, 16}, std::vector<double>(800, 0.25)));
  const std::string existing = dir.write("existing.wav", {9, 9, 9});
  // Must not exist yet, or saving to it would be refused as it is for the file above.
  const std::string fresh = dir.path() + "/fresh.wav";

  InvokeProcess invoke;
  // The pipe has no writer and /dev/zero has no end: waiting on the one or reading the other to
  // its end would hang the runner.
  for (const std::string& body : {dir.path(), fifo, std::string("/dev/zero"), dir.path() + "/missing"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(invoke.call(R"({"command":"stage_backing","bodyFile":)" + json_string(body) + "}"),
              R"({"rejected":)" + json_string("The body file " + body + " is not a readable regular file.") + "}");
  }
  const auto metadata = ok_of(invoke.call(request_line("import_audio", R"({"sourcePath":)" + json_string(source) + "}")));
  const auto original = [&](const std::string& save) {
    return request_line("original_audio", R"({"assetId":)" + json_string(text_at(metadata, "assetId")) + "}",
                        R"(,"saveBytes":)" + json_string(save));
  };
  EXPECT_EQ(invoke.call(original(existing)),
            R"({"rejected":)" + json_string("The reply could not be saved to " + existing +
                                            " (an existing file is never replaced).") + "}");
  EXPECT_EQ(contents(existing), (Bytes{9, 9, 9}));
  // The refused save leaves the recording loaded and the runner going, so the same request works
  // with a new path. The reply is the source file byte for byte, not a fresh encoding.
  EXPECT_EQ(invoke.call(original(fresh)), R"({"ok":{"bytes":)" + std::to_string(contents(source).size()) + "}}");
  EXPECT_EQ(contents(fresh), contents(source));
  EXPECT_EQ(invoke.finish(), 0);
}

}  // namespace
}  // namespace pelmora
