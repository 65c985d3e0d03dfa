// The audio commands through the dispatcher, with jobs held at the busy gate by a test hook so
// that every race below runs the same way each time.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>

#include "commands.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "records/audio_codec.hpp"
#include "support/synth.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_fixture.hpp"

namespace pelmora::commands {
namespace {

using test_support::TempDir;

class NoHost : public Host {
 public:
  const AppFolders& folders() const override { return folders_; }
  void request_exit(int) override {}
  bool restart() override { return false; }

 private:
  AppFolders folders_{"/tmp/data", "/tmp/cache", "/tmp/resources"};
};

// Holds the named command's job at its busy gate until released.
class Holder {
 public:
  void hold(std::string command) {
    std::lock_guard lock(mutex_);
    held_ = std::move(command);
    arrived_ = released_ = false;
  }
  void throw_in(std::string command) {
    std::lock_guard lock(mutex_);
    throwing_ = std::move(command);
  }
  void wait_until_held() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  Hooks hooks() {
    return Hooks{[this](std::string_view command) {
      std::unique_lock lock(mutex_);
      if (command == throwing_) throw std::runtime_error("the job ends abnormally");
      if (command != held_) return;
      arrived_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    }};
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string held_;
  std::string throwing_;
  bool arrived_ = false;
  bool released_ = false;
};

std::vector<std::uint8_t> sung_phrase_wav() {
  synth::Phrase phrase;
  phrase.notes = {{0.2, 0.6, 60, 20}, {0.7, 1.1, 64, -30}, {1.2, 1.9, 67, 15, 40, 5.5}};
  const auto audio = synth::render(phrase);
  return wav_fixture::wav({1, false, 1, 44100, 16}, audio.interleaved);
}

std::string text_json(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

class AudioCommandsTest : public ::testing::Test {
 protected:
  std::future<Answer> send(Call call) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    EXPECT_TRUE(dispatcher.dispatch(std::move(call),
                                    [promise](Answer answer) { promise->set_value(std::move(answer)); }));
    return future;
  }
  Answer run(Call call) { return send(std::move(call)).get(); }
  Answer request(std::string name, const std::string& request) {
    return run(Call{std::move(name), JsonArgs{R"({"request":)" + request + "}"}, {}});
  }
  std::string json(Answer answer) {
    if (auto* error = std::get_if<AppError>(&answer)) ADD_FAILURE() << error->message;
    EXPECT_TRUE(std::holds_alternative<JsonReply>(answer));
    return std::holds_alternative<JsonReply>(answer) ? std::get<JsonReply>(answer).text : "";
  }
  std::string import(const std::string& path) {
    auto metadata = json::read_text<AudioMetadata>(json(request("import_audio", R"({"sourcePath":)" + text_json(path) + "}")));
    EXPECT_TRUE(metadata.ok());
    return metadata.ok() ? metadata->asset_id : "";
  }
  Call write_export_call(const std::string& destination_b64, const std::string& render_b64, Bytes body) {
    return Call{"write_export", std::move(body), {{"x-destination", destination_b64}, {"x-render-id", render_b64}}};
  }

  TempDir dir{"pelmora-commands"};
  AudioState state = AudioState::fresh();
  NoHost host;
  Holder holder;
  JobPool pool{4};
  Dispatcher dispatcher{state, host, pool, holder.hooks()};
};

TEST_F(AudioCommandsTest, ImportAnalyseFoldAndMeasureAVocalThenPlayItsRecordingBack) {
  const auto wav = sung_phrase_wav();
  const std::string asset_id = import(dir.write("lead.wav", wav));
  ASSERT_FALSE(asset_id.empty());

  auto original = request("original_audio", R"({"assetId":)" + text_json(asset_id) + "}");
  ASSERT_TRUE(std::holds_alternative<Bytes>(original));
  EXPECT_EQ(std::get<Bytes>(original), wav);

  auto analysis = json::read_text<PitchAnalysis>(json(request("analyse_audio", R"({"assetId":)" + text_json(asset_id) + "}")));
  ASSERT_TRUE(analysis.ok());
  EXPECT_EQ(analysis->asset_id, asset_id);
  ASSERT_EQ(analysis->notes.size(), 3u);

  const std::string tune = R"({"analysisId":)" + text_json(analysis->analysis_id) +
                           R"(,"settings":{"profile":"natural","preserveFormants":true,"preserveVibrato":false,)"
                           R"("correctionAmount":0.8,"correctionSpeedMs":40,"noteOverrides":[]}})";
  const std::string levels = json(request("note_levels", tune));
  EXPECT_EQ(json::parse(levels)->as_array().size(), 3u) << levels;
  EXPECT_NE(levels.find(analysis->notes[0].id), std::string::npos);
  EXPECT_EQ(json(request("resolve_note_timing", tune)), "[]");

  // A clean phrase has no octave error to fold.
  EXPECT_EQ(json(request("folded_pitch", R"({"analysisId":)" + text_json(analysis->analysis_id) + "}")), "null");

  // A new import makes every earlier id unreachable.
  import(dir.write("second.wav", wav));
  struct Stale {
    const char* command;
    const char* key;
    std::string id;
  };
  for (const Stale& stale : {Stale{"original_audio", "assetId", asset_id}, Stale{"analyse_audio", "assetId", asset_id},
                             Stale{"folded_pitch", "analysisId", analysis->analysis_id}}) {
    SCOPED_TRACE(stale.command);
    auto answer = request(stale.command, std::string("{\"") + stale.key + "\":" + text_json(stale.id) + "}");
    ASSERT_TRUE(std::holds_alternative<AppError>(answer));
    EXPECT_EQ(std::get<AppError>(answer), AppError::not_loaded());
  }
  EXPECT_FALSE(state.busy->load());
}

TEST_F(AudioCommandsTest, WhileAnImportHoldsTheGateOtherGatedCommandsAreRefusedAndCancelEndsIt) {
  const auto wav = sung_phrase_wav();
  const std::string first = import(dir.write("first.wav", wav));
  const std::string second_path = dir.write("second.wav", wav);

  holder.hold("import_audio");
  auto running = send(Call{"import_audio", JsonArgs{R"({"request":{"sourcePath":)" + text_json(second_path) + "}}"}, {}});
  holder.wait_until_held();

  // Task-side gates refuse before any job starts; job-side gates refuse from their job.
  const std::pair<const char*, std::string> gated[] = {
      {"import_audio", R"({"sourcePath":)" + text_json(second_path) + "}"},
      {"preview_audio", R"({"sourcePath":)" + text_json(second_path) + "}"},
      {"analyse_audio", R"({"assetId":)" + text_json(first) + "}"},
      {"export_audio", R"({"renderId":"render-1","destinationPath":)" + text_json(dir.path() + "/x.wav") +
                           R"(,"format":"wav"})"},
  };
  for (const auto& [command, body] : gated) {
    SCOPED_TRACE(command);
    auto answer = request(command, body);
    ASSERT_TRUE(std::holds_alternative<AppError>(answer));
    EXPECT_EQ(std::get<AppError>(answer), AppError::busy());
  }
  auto mixed = run(write_export_call("L3RtcC94Lm1wMw==", "", {1, 2, 3}));  // "/tmp/x.mp3"
  ASSERT_TRUE(std::holds_alternative<AppError>(mixed));
  EXPECT_EQ(std::get<AppError>(mixed), AppError::busy());

  // Commands without the gate answer meanwhile, from what is loaded.
  auto playing = request("original_audio", R"({"assetId":)" + text_json(first) + "}");
  ASSERT_TRUE(std::holds_alternative<Bytes>(playing));

  EXPECT_EQ(json(run(Call{"cancel_job", JsonArgs{"{}"}, {}})), "null");
  holder.release();
  auto cancelled = running.get();
  ASSERT_TRUE(std::holds_alternative<AppError>(cancelled));
  EXPECT_EQ(std::get<AppError>(cancelled), AppError::cancelled());

  // The previous recording stays, and the gate is free for the next operation.
  auto kept = request("original_audio", R"({"assetId":)" + text_json(first) + "}");
  ASSERT_TRUE(std::holds_alternative<Bytes>(kept));
  EXPECT_EQ(std::get<Bytes>(kept), wav);
  EXPECT_TRUE(json::read_text<PitchAnalysis>(json(request("analyse_audio", R"({"assetId":)" + text_json(first) + "}"))).ok());
}

TEST_F(AudioCommandsTest, AJobThatEndsAbnormallyIsTheInternalErrorAndFreesTheGate) {
  const std::string path = dir.write("lead.wav", sung_phrase_wav());
  holder.throw_in("import_audio");
  auto failed = request("import_audio", R"({"sourcePath":)" + text_json(path) + "}");
  ASSERT_TRUE(std::holds_alternative<AppError>(failed));
  EXPECT_EQ(std::get<AppError>(failed), AppError::internal("import_audio"));
  EXPECT_FALSE(state.busy->load());
  holder.throw_in("");
  EXPECT_FALSE(import(path).empty());
}

// base64 of the UTF-8 text: built here so the table reads as paths.
std::string base64(std::string_view text) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 3) {
    std::uint32_t group = 0;
    const std::size_t n = std::min<std::size_t>(3, text.size() - i);
    for (std::size_t k = 0; k < 3; ++k) {
      group = (group << 8) | (k < n ? static_cast<unsigned char>(text[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      out += k <= n ? ALPHABET[(group >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return out;
}

TEST_F(AudioCommandsTest, WriteExportRefusesHeadersThatAreNotCanonicalBase64BeforeTheGate) {
  const std::string destination = base64(dir.path() + "/mix.wav");
  ASSERT_EQ(destination.size() % 4, 0u);
  struct Case {
    const char* proves;
    Headers headers;
  };
  const Case cases[] = {
      {"no destination", {{"x-render-id", ""}}},
      {"no render id", {{"x-destination", destination}}},
      {"padding missing", {{"x-destination", base64("/tmp/a.wav").substr(0, 14)}, {"x-render-id", ""}}},
      {"padding extra", {{"x-destination", base64("/tmp/ab.wav") + "===="}, {"x-render-id", ""}}},
      {"whitespace inside", {{"x-destination", destination.substr(0, 4) + " " + destination.substr(4)}, {"x-render-id", ""}}},
      {"a character outside the alphabet", {{"x-destination", destination}, {"x-render-id", "cmVu-A=="}}},
      {"non-zero trailing bits", {{"x-destination", destination}, {"x-render-id", "QR=="}}},
      {"not UTF-8", {{"x-destination", destination}, {"x-render-id", base64("\xC3\x28")}}},
      {"not visible ASCII", {{"x-destination", destination}, {"x-render-id", "\x01"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    auto answer = run(Call{"write_export", Bytes{1, 2, 3}, c.headers});
    ASSERT_TRUE(std::holds_alternative<AppError>(answer));
    EXPECT_EQ(std::get<AppError>(answer),
              AppError::make(ErrorCode::InvalidInput, "export_audio", "The export request is incomplete."));
  }
  auto no_audio = run(Call{"write_export", JsonArgs{"{}"}, {{"x-destination", destination}, {"x-render-id", ""}}});
  ASSERT_TRUE(std::holds_alternative<AppError>(no_audio));
  EXPECT_EQ(std::get<AppError>(no_audio).message, "The export request carried no audio.");

  // Nothing above took the gate or touched the folder.
  holder.hold("write_export");
  auto held = send(write_export_call(destination, "", {1, 2, 3}));
  holder.wait_until_held();
  holder.release();
  EXPECT_EQ(json(held.get()), R"({"outputPath":)" + text_json(dir.path() + "/mix.wav") + R"(,"renderId":""})");
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/mix.wav"));
}

TEST_F(AudioCommandsTest, WriteExportChecksTheRenderItNamesAndTheBodyItCarries) {
  auto unknown = run(write_export_call(base64(dir.path() + "/a.mp3"), base64("render-9"), {1}));
  ASSERT_TRUE(std::holds_alternative<AppError>(unknown));
  EXPECT_EQ(std::get<AppError>(unknown), AppError::not_loaded());

  auto empty = run(write_export_call(base64(dir.path() + "/a.mp3"), "", {}));
  ASSERT_TRUE(std::holds_alternative<AppError>(empty));
  EXPECT_EQ(std::get<AppError>(empty).message, "Nothing to export: the rendered audio is empty.");

  const Bytes wav_bytes = sung_phrase_wav();
  EXPECT_EQ(json(run(write_export_call(base64(dir.path() + "/a.mp3"), "", wav_bytes))),
            R"({"outputPath":)" + text_json(dir.path() + "/a.mp3") + R"(,"renderId":""})");
  std::ifstream in(dir.path() + "/a.mp3", std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), wav_bytes);
  EXPECT_FALSE(state.busy->load());
}

TEST_F(AudioCommandsTest, CancelDuringAHeldExportLeavesNoFile) {
  holder.hold("write_export");
  auto running = send(write_export_call(base64(dir.path() + "/late.wav"), "", Bytes(1000, 7)));
  holder.wait_until_held();
  run(Call{"cancel_job", JsonArgs{"{}"}, {}});
  holder.release();
  auto answer = running.get();
  ASSERT_TRUE(std::holds_alternative<AppError>(answer));
  EXPECT_EQ(std::get<AppError>(answer), AppError::cancelled());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_FALSE(state.busy->load());
}

}  // namespace
}  // namespace pelmora::commands
