// The audio commands through the dispatcher, with jobs held at the busy gate by a test hook so
// that every race below runs the same way each time.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "commands.hpp"
#include "file_read.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "records/audio_codec.hpp"
#include "records/render_codec.hpp"
#include "support/base64.hpp"
#include "support/no_host.hpp"
#include "support/synth.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_fixture.hpp"

namespace pelmora::commands {
namespace {

using test_support::base64;
using test_support::NoHost;
using test_support::TempDir;

// Holds the named command's job at its busy gate until released.
class Holder {
 public:
  // Clears both flags, so call it before sending the command; called later, it could erase an
  // arrival that already happened. After release() the name stays set but released_ stays true, so
  // later jobs of the same command pass straight through.
  void hold(std::string command) {
    std::lock_guard lock(mutex_);
    held_ = std::move(command);
    arrived_ = released_ = false;
  }
  // The name stays set until it is replaced, so a test has to change it before the same command
  // can succeed.
  void throw_in(std::string command) {
    std::lock_guard lock(mutex_);
    throwing_ = std::move(command);
  }
  // Waits on the flag and not on the signal alone, so an arrival that came before this call is not
  // missed. It has no time limit: if the command is refused before its hook runs, the test hangs
  // here.
  void wait_until_held() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // The returned hook captures this, so the Holder must outlive every dispatcher given it. The
  // hook blocks the thread that calls it, and the wait gives up the mutex meanwhile, which lets
  // release() and hooks of other commands in.
  Hooks hooks() {
    return Hooks{[this](std::string_view command) {
      std::unique_lock lock(mutex_);
      if (command == throwing_) throw std::runtime_error("the job ends abnormally");
      if (command != held_) return;
      arrived_ = true;
      // One condition variable serves both directions, arrival and release. That is why both sides
      // use notify_all and check their own flag.
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    }, {}};
  }

 private:
  // Guards all the members below, which the test thread and the job threads share.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string held_;
  std::string throwing_;
  bool arrived_ = false;
  bool released_ = false;
};

// Three notes, which the tests count on when they expect three analysed notes and three levels.
// The rate of 44100 comes back in the header checks and in the tolerance of the preview test.
std::vector<std::uint8_t> sung_phrase_wav() {
  synth::Phrase phrase;
  phrase.notes = {{0.2, 0.6, 60, 20}, {0.7, 1.1, 64, -30}, {1.2, 1.9, 67, 15, 40, 5.5}};
  const auto audio = synth::render(phrase);
  return wav_fixture::wav({1, false, 1, 44100, 16}, audio.interleaved);
}

// Returns the text as a JSON string with its quotes and escapes, so callers splice it into a
// request without adding quotes of their own.
std::string text_json(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

// GoogleTest builds a new fixture for each test, so ids, slots and the gate start fresh every
// time.
class AudioCommandsTest : public ::testing::Test {
 protected:
  std::future<Answer> send(Call call) { return send_to(dispatcher, std::move(call)); }
  std::future<Answer> send_to(Dispatcher& to, Call call) {
    // The callback shares ownership of the promise, because the answer may come from a worker
    // after this function has returned. It must be called once only: a second set_value would
    // throw.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    EXPECT_TRUE(to.dispatch(std::move(call), [promise](Answer answer) { promise->set_value(std::move(answer)); }));
    return future;
  }
  // Blocks until the answer comes. A command that is being held has to go through send() instead,
  // or the test would wait for a release it can no longer give.
  Answer run(Call call) { return send(std::move(call)).get(); }
  // The request must already be JSON text; it is wrapped as {"request":...} without escaping.
  Answer request(std::string name, const std::string& request) {
    return run(Call{std::move(name), JsonArgs{R"({"request":)" + request + "}"}, {}});
  }
  // On an error answer it marks the test failed and returns an empty text instead of throwing, so
  // the caller goes on and its own checks fail too.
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
  // Unlike the other commands, this one carries the audio as its raw body, so the destination and
  // the render id travel as base64 headers.
  Call write_export_call(const std::string& destination_b64, const std::string& render_b64, Bytes body) {
    return Call{"write_export", std::move(body), {{"x-destination", destination_b64}, {"x-render-id", render_b64}}};
  }

  // Import and analysis of the sung phrase: the analysis to correct.
  PitchAnalysis analysed() {
    const std::string asset_id = import(dir.write("lead.wav", sung_phrase_wav()));
    auto analysis = json::read_text<PitchAnalysis>(
        json(request("analyse_audio", R"({"assetId":)" + text_json(asset_id) + "}")));
    EXPECT_TRUE(analysis.ok());
    return analysis.ok() ? *analysis : PitchAnalysis{};
  }
  // std::to_string writes six decimals, so 0.8 becomes 0.800000, still a valid JSON number. Tests
  // pass another amount when they need a correction that differs from the stored one.
  std::string tune_request(const PitchAnalysis& analysis, double amount = 0.8) {
    return R"({"analysisId":)" + text_json(analysis.analysis_id) +
           R"(,"settings":{"profile":"natural","preserveFormants":true,"preserveVibrato":false,)"
           R"("correctionAmount":)" + std::to_string(amount) + R"(,"correctionSpeedMs":40,"noteOverrides":[]}})";
  }
  CorrectedAudio tuned(const std::string& tune) {
    auto corrected = json::read_text<CorrectedAudio>(json(request("tune_audio", tune)));
    EXPECT_TRUE(corrected.ok());
    return corrected.ok() ? *corrected : CorrectedAudio{};
  }
  Answer corrected_audio(const std::string& render_id) {
    return request("corrected_audio", R"({"renderId":)" + text_json(render_id) + "}");
  }

  // The order of these members matters. The dispatcher uses the state, host, pool and holder, so
  // it is declared last: it is built after them and destroyed before them.
  TempDir dir{"pelmora-commands"};
  AudioState state = AudioState::fresh();
  NoHost host;
  Holder holder;
  // Four workers, so that a job held by the hook takes one and others remain to answer the
  // commands sent meanwhile.
  JobPool pool{4};
  Dispatcher dispatcher{state, host, pool, holder.hooks()};
};

TEST_F(AudioCommandsTest, ImportAnalyseFoldAndMeasureAVocalThenPlayItsRecordingBack) {
  const auto wav = sung_phrase_wav();
  const std::string asset_id = import(dir.write("lead.wav", wav));
  ASSERT_FALSE(asset_id.empty());

  auto original = request("original_audio", R"({"assetId":)" + text_json(asset_id) + "}");
  ASSERT_TRUE(std::holds_alternative<SharedBytes>(original));
  // Playback returns the imported file byte for byte, not a re-encoded version.
  EXPECT_EQ(*std::get<SharedBytes>(original), wav);

  auto analysis = json::read_text<PitchAnalysis>(json(request("analyse_audio", R"({"assetId":)" + text_json(asset_id) + "}")));
  ASSERT_TRUE(analysis.ok());
  EXPECT_EQ(analysis->asset_id, asset_id);
  ASSERT_EQ(analysis->notes.size(), 3u);

  const std::string tune = R"({"analysisId":)" + text_json(analysis->analysis_id) +
                           R"(,"settings":{"profile":"natural","preserveFormants":true,"preserveVibrato":false,)"
                           R"("correctionAmount":0.8,"correctionSpeedMs":40,"noteOverrides":[]}})";
  // note_levels and resolve_note_timing take the same request as tune_audio. These settings name
  // no quantization, so the timing answer below is an empty list.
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
  // One command for each kind of id and use. The analysis was made from the first recording, so
  // its id has to go stale together with the asset id.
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
  // The same audio under another path. What the refusals and the cancel show depends on the order
  // of calls and not on the content.
  const std::string second_path = dir.write("second.wav", wav);

  holder.hold("import_audio");
  auto running = send(Call{"import_audio", JsonArgs{R"({"request":{"sourcePath":)" + text_json(second_path) + "}}"}, {}});
  holder.wait_until_held();

  // Each gate refuses where the call arrives, before any job starts.
  const std::pair<const char*, std::string> gated[] = {
      {"import_audio", R"({"sourcePath":)" + text_json(second_path) + "}"},
      {"preview_audio", R"({"sourcePath":)" + text_json(second_path) + "}"},
      {"analyse_audio", R"({"assetId":)" + text_json(first) + "}"},
      {"export_audio", R"({"renderId":"render-1","destinationPath":)" + text_json(dir.path() + "/x.wav") +
                           R"(,"format":"wav"})"},
  };
  // These requests block for their answer. If the gate let the second import through, its job
  // would stop at the hook as well and this loop would hang rather than fail.
  for (const auto& [command, body] : gated) {
    SCOPED_TRACE(command);
    auto answer = request(command, body);
    ASSERT_TRUE(std::holds_alternative<AppError>(answer));
    EXPECT_EQ(std::get<AppError>(answer), AppError::busy());
  }
  // An export that names no render still needs the gate, although it reads nothing that the import
  // could replace.
  auto mixed = run(write_export_call("L3RtcC94Lm1wMw==", "", {1, 2, 3}));  // "/tmp/x.mp3"
  ASSERT_TRUE(std::holds_alternative<AppError>(mixed));
  EXPECT_EQ(std::get<AppError>(mixed), AppError::busy());

  // Commands without the gate answer meanwhile, from what is loaded.
  auto playing = request("original_audio", R"({"assetId":)" + text_json(first) + "}");
  ASSERT_TRUE(std::holds_alternative<SharedBytes>(playing));

  // The cancel has to be sent before the release. In the other order the import could finish first
  // and the result would depend on timing.
  EXPECT_EQ(json(run(Call{"cancel_job", JsonArgs{"{}"}, {}})), "null");
  holder.release();
  auto cancelled = running.get();
  ASSERT_TRUE(std::holds_alternative<AppError>(cancelled));
  EXPECT_EQ(std::get<AppError>(cancelled), AppError::cancelled());

  // The previous recording stays, and the gate is free for the next operation.
  auto kept = request("original_audio", R"({"assetId":)" + text_json(first) + "}");
  ASSERT_TRUE(std::holds_alternative<SharedBytes>(kept));
  EXPECT_EQ(*std::get<SharedBytes>(kept), wav);
  // Analysing the first recording proves two things at once: the gate was given back, and the
  // raised cancel flag does not end the next operation.
  EXPECT_TRUE(json::read_text<PitchAnalysis>(json(request("analyse_audio", R"({"assetId":)" + text_json(first) + "}"))).ok());
}

TEST_F(AudioCommandsTest, AJobThatEndsAbnormallyIsTheInternalErrorAndFreesTheGate) {
  const std::string path = dir.write("lead.wav", sung_phrase_wav());
  holder.throw_in("import_audio");
  auto failed = request("import_audio", R"({"sourcePath":)" + text_json(path) + "}");
  ASSERT_TRUE(std::holds_alternative<AppError>(failed));
  // The exception text does not reach the caller; the answer is the general internal error with
  // the name of the command.
  EXPECT_EQ(std::get<AppError>(failed), AppError::internal("import_audio"));
  // Read straight after the answer, so the gate must already be free when the answer is delivered.
  EXPECT_FALSE(state.busy->load());
  holder.throw_in("");
  EXPECT_FALSE(import(path).empty());
}

// The fields of a 24-bit WAV header the page and every player rely on.
void expect_24_bit_wav(const Bytes& wav, std::uint16_t channels, std::uint32_t rate) {
  // The audio is taken to start at byte 68, and the strict comparison demands at least some of it.
  // A failure here leaves only this helper, not the calling test.
  ASSERT_GT(wav.size(), 68u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 12), "WAVE");
  std::uint16_t stored_channels = 0;
  std::uint32_t stored_rate = 0;
  std::uint16_t bits = 0;
  // WAV numbers are little-endian, so these copies give the right values on a little-endian
  // machine: channels at byte 22, rate at 24, bits per sample at 34.
  std::memcpy(&stored_channels, wav.data() + 22, 2);
  std::memcpy(&stored_rate, wav.data() + 24, 4);
  std::memcpy(&bits, wav.data() + 34, 2);
  EXPECT_EQ(stored_channels, channels);
  EXPECT_EQ(stored_rate, rate);
  EXPECT_EQ(bits, 24);
  // The audio must be whole frames of three bytes per channel: a multiple of 3 for mono, of 6 for
  // stereo.
  EXPECT_EQ((wav.size() - 68) % (3u * channels), 0u);
}

TEST_F(AudioCommandsTest, TuneStoresTheRenderThatPlaybackExportAndTheNextTuneUse) {
  const PitchAnalysis analysis = analysed();
  const CorrectedAudio first = tuned(tune_request(analysis));
  EXPECT_EQ(first.asset_id, analysis.asset_id);
  auto wav = corrected_audio(first.render_id);
  ASSERT_TRUE(std::holds_alternative<SharedBytes>(wav));
  expect_24_bit_wav(*std::get<SharedBytes>(wav), 1, 44100);

  // The capitals in the extension must neither conflict with the format "wav" nor be changed in
  // the path that comes back.
  const std::string destination = dir.path() + "/Take.WAV";
  EXPECT_EQ(json(request("export_audio", R"({"renderId":)" + text_json(first.render_id) +
                                             R"(,"destinationPath":)" + text_json(destination) +
                                             R"(,"format":"wav"})")),
            R"({"outputPath":)" + text_json(destination) + R"(,"renderId":)" + text_json(first.render_id) + "}");
  std::ifstream in(destination, std::ios::binary);
  // The exported file and the playback answer are the same bytes, so neither encodes the render in
  // its own way.
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), *std::get<SharedBytes>(wav));

  // The same settings again: a new render made wholly of the previous one's sections.
  const CorrectedAudio second = tuned(tune_request(analysis));
  EXPECT_NE(second.render_id, first.render_id);
  ASSERT_TRUE(second.processing.has_value());
  // Equal counts mean that no section was rendered anew. The byte comparison below then shows that
  // joining reused sections gives the same audio.
  EXPECT_EQ(second.processing->reused_sections, second.processing->sections);
  auto again = corrected_audio(second.render_id);
  ASSERT_TRUE(std::holds_alternative<SharedBytes>(again));
  EXPECT_EQ(*std::get<SharedBytes>(again), *std::get<SharedBytes>(wav));

  // The replaced render is no longer reachable by playback or export.
  auto stale = corrected_audio(first.render_id);
  ASSERT_TRUE(std::holds_alternative<AppError>(stale));
  EXPECT_EQ(std::get<AppError>(stale), AppError::not_loaded());
  auto stale_export = request("export_audio", R"({"renderId":)" + text_json(first.render_id) +
                                                  R"(,"destinationPath":)" + text_json(dir.path() + "/b.wav") +
                                                  R"(,"format":"wav"})");
  ASSERT_TRUE(std::holds_alternative<AppError>(stale_export));
  EXPECT_EQ(std::get<AppError>(stale_export), AppError::not_loaded());
  // The refused export must leave the gate free as well.
  EXPECT_FALSE(state.busy->load());
}

TEST_F(AudioCommandsTest, PreviewNoteAnswersTheWindowStartAndItsWav) {
  const PitchAnalysis analysis = analysed();
  const auto& note = analysis.notes.at(1);
  // Cuts from "settings" to the end of the tune request, which includes the outer closing brace.
  // The requests built from this piece therefore add no brace of their own.
  const std::string settings = tune_request(analysis).substr(tune_request(analysis).find(R"("settings")"));
  auto preview = request("preview_note", R"({"analysisId":)" + text_json(analysis.analysis_id) +
                                             R"(,"noteId":)" + text_json(note.id) + "," + settings);
  // The message on the right is evaluated only when the assertion fails, so a successful preview
  // does not reach the get for an error.
  ASSERT_TRUE(std::holds_alternative<SharedBytes>(preview)) << std::get<AppError>(preview).message;
  const Bytes& bytes = *std::get<SharedBytes>(preview);
  ASSERT_GT(bytes.size(), 8u);
  double start = 0;
  // The answer is one block of bytes: eight for the start time as a double in the machine's own
  // byte order, then a complete WAV.
  std::memcpy(&start, bytes.data(), 8);
  // The window opens 0.12 seconds before the note. The tolerance is one sample at 44100, since a
  // start can only fall on a whole sample.
  EXPECT_NEAR(start, note.start_seconds - 0.12, 1.0 / 44100);
  expect_24_bit_wav(Bytes(bytes.begin() + 8, bytes.end()), 1, 44100);

  // Without noteId the request still reads. It is answered like a note that is gone, not like a
  // malformed request.
  auto missing = request("preview_note", R"({"analysisId":)" + text_json(analysis.analysis_id) + "," + settings);
  ASSERT_TRUE(std::holds_alternative<AppError>(missing));
  EXPECT_EQ(std::get<AppError>(missing).message, "A selected note is no longer in the current analysis.");
}

TEST_F(AudioCommandsTest, CancelEndsARunningRenderAndThePreviousRenderStays) {
  const PitchAnalysis analysis = analysed();
  const CorrectedAudio kept = tuned(tune_request(analysis));
  auto kept_wav = corrected_audio(kept.render_id);
  ASSERT_TRUE(std::holds_alternative<SharedBytes>(kept_wav));

  holder.hold("tune_audio");
  // An amount of 0.3 instead of 0.8 makes this a different correction from the one that is kept.
  auto running = send(Call{"tune_audio", JsonArgs{R"({"request":)" + tune_request(analysis, 0.3) + "}"}, {}});
  holder.wait_until_held();

  // A second correction is refused at once, even with a stale analysis id.
  PitchAnalysis stale;
  // With this id an accepted call could not find its analysis. Getting busy instead shows that the
  // gate is asked before the id is looked up.
  stale.analysis_id = "analysis-0";
  auto second = request("tune_audio", tune_request(stale));
  ASSERT_TRUE(std::holds_alternative<AppError>(second));
  EXPECT_EQ(std::get<AppError>(second), AppError::busy());
  // Playback and the ungated note commands answer meanwhile.
  auto playing = corrected_audio(kept.render_id);
  ASSERT_TRUE(std::holds_alternative<SharedBytes>(playing));
  EXPECT_EQ(json(request("resolve_note_timing", tune_request(analysis))), "[]");

  // Sent while the job is stopped at the hook, so the flag is up before the job can go on.
  run(Call{"cancel_job", JsonArgs{"{}"}, {}});
  holder.release();
  auto cancelled = running.get();
  ASSERT_TRUE(std::holds_alternative<AppError>(cancelled));
  EXPECT_EQ(std::get<AppError>(cancelled), AppError::cancelled());

  auto still = corrected_audio(kept.render_id);
  ASSERT_TRUE(std::holds_alternative<SharedBytes>(still));
  // Playback is answered from the stored render itself, never from a copy.
  EXPECT_EQ(std::get<SharedBytes>(still)->data(), std::get<SharedBytes>(kept_wav)->data());
  // The cancel does not outlive its operation: the next correction runs.
  EXPECT_FALSE(tuned(tune_request(analysis, 0.3)).render_id.empty());
}

TEST_F(AudioCommandsTest, ACancelSentWhileNothingRunsEndsNothingThatComesLater) {
  const PitchAnalysis analysis = analysed();
  EXPECT_EQ(json(run(Call{"cancel_job", JsonArgs{"{}"}, {}})), "null");
  // A flag left up here could end the preview or the correction that follows.
  EXPECT_FALSE(state.cancelled->load());
  const std::string settings = tune_request(analysis).substr(tune_request(analysis).find(R"("settings")"));
  auto preview = request("preview_note", R"({"analysisId":)" + text_json(analysis.analysis_id) +
                                             R"(,"noteId":)" + text_json(analysis.notes.at(0).id) + "," + settings);
  EXPECT_TRUE(std::holds_alternative<SharedBytes>(preview));
  EXPECT_FALSE(tuned(tune_request(analysis)).render_id.empty());
}

TEST_F(AudioCommandsTest, ACancelSentWhileTheOperationWaitsForAWorkerEndsIt) {
  const PitchAnalysis analysis = analysed();
  const std::string singer = dir.write("singer.wav", sung_phrase_wav());
  // Two operations on the lead vocal and one that adds a singer. Each has to notice a cancel that
  // came before its job started.
  const std::pair<const char*, std::string> operations[] = {
      {"analyse_audio", R"({"assetId":)" + text_json(analysis.asset_id) + "}"},
      {"tune_audio", tune_request(analysis)},
      {"import_vocal_track", R"({"id":"alto","sourcePath":)" + text_json(singer) + "}"},
  };
  for (const auto& [command, body] : operations) {
    SCOPED_TRACE(command);
    // The one worker is taken, so the operation waits in the queue when the cancel comes.
    JobPool one{1};
    // A second dispatcher over the same state: it sees the analysis made above, but its jobs run
    // on the pool with one worker.
    Dispatcher waiting{state, host, one, holder.hooks()};
    std::promise<void> free_worker;
    // Occupies the worker until free_worker is set. The future is shared because a plain future
    // cannot be copied, and a job's callable may have to be.
    one.submit([taken = free_worker.get_future().share()] { taken.wait(); });
    auto queued = send_to(waiting, Call{command, JsonArgs{R"({"request":)" + body + "}"}, {}});
    // The get returns while the only worker is blocked, so cancel_job is answered without waiting
    // for a worker.
    EXPECT_EQ(json(send_to(waiting, Call{"cancel_job", JsonArgs{"{}"}, {}}).get()), "null");
    // Only now may the queued operation start, with the cancel already behind it. No ASSERT stands
    // before this line in the loop body, so the worker is always set free.
    free_worker.set_value();
    auto answer = queued.get();
    ASSERT_TRUE(std::holds_alternative<AppError>(answer));
    EXPECT_EQ(std::get<AppError>(answer), AppError::cancelled());
    EXPECT_FALSE(state.busy->load());
  }
  // Nothing was stored, and the cancel does not outlive them: the next correction runs.
  {
    // The lock lasts to the end of this block, so the render slot is free again before the tracks
    // are locked. The two stars go through the result and then the lock to the stored pointer.
    auto render = state.render_slot->lock("test");
    ASSERT_TRUE(render.ok());
    EXPECT_EQ(**render, nullptr);
  }
  {
    auto tracks = state.vocal_tracks_map->lock("test");
    ASSERT_TRUE(tracks.ok());
    EXPECT_TRUE((*tracks)->empty());
  }
  EXPECT_FALSE(tuned(tune_request(analysis)).render_id.empty());
}

TEST_F(AudioCommandsTest, CloseAppCancelsTheRunningRenderAndAQueuedJobNeverDoesItsWork) {
  const PitchAnalysis analysis = analysed();
  // One worker, so the second job waits in the queue behind the held render.
  JobPool one{1};
  // Jobs on this dispatcher run one at a time, in a pool apart from the one that made the
  // analysis.
  Dispatcher closing{state, host, one, holder.hooks()};
  holder.hold("tune_audio");
  auto running = send_to(closing, Call{"tune_audio", JsonArgs{R"({"request":)" + tune_request(analysis) + "}"}, {}});
  holder.wait_until_held();
  // folded_pitch is not refused while the correction holds the gate, so it joins the queue. That
  // makes it the job that must end without doing its work.
  auto queued = send_to(closing, Call{"folded_pitch", JsonArgs{R"({"request":{"analysisId":)" +
                                                               text_json(analysis.analysis_id) + "}}"}, {}});

  auto close = send_to(closing, Call{"close_app", JsonArgs{"{}"}, {}});
  // The answer comes while the only worker is held, so close_app cannot be waiting for running
  // jobs. That wait belongs to close_and_wait.
  EXPECT_EQ(json(close.get()), "null");
  EXPECT_TRUE(state.exit_approved->load());
  // What the shell does once its loop has ended; it waits for the held render.
  auto ended = std::async(std::launch::async, [&] { closing.close_and_wait(); });
  // A job that begins its operation after the close clears the flag: the wait sets it again.
  state.cancelled->store(false);
  // Looks every 10 ms, at most 500 times, so a failure shows after about five seconds instead of a
  // hang. The store above may land after close_and_wait has first raised the flag, and then only
  // raising it again lets this pass.
  for (int i = 0; i < 500 && !state.cancelled->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(state.cancelled->load());
  holder.release();
  // Joins the closing thread. It can return only after the release above, because the wait covers
  // the held correction.
  ended.get();

  // Both have answered by the time the wait returns, and nothing of theirs was stored.
  ASSERT_EQ(running.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  ASSERT_EQ(queued.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  // Pointers, because futures cannot be copied into the list.
  for (auto* answer : {&running, &queued}) {
    auto got = answer->get();
    ASSERT_TRUE(std::holds_alternative<AppError>(got));
    EXPECT_EQ(std::get<AppError>(got), AppError::cancelled());
  }
  {
    // One slot lock at a time: an analysis job takes analysis before render.
    auto render = state.render_slot->lock("test");
    ASSERT_TRUE(render.ok());
    EXPECT_EQ(**render, nullptr);
  }
  auto stored = state.analysis_slot->lock("test");
  ASSERT_TRUE(stored.ok());
  // Closing throws away unfinished work only: the analysis made before it is still the stored one.
  EXPECT_EQ((**stored)->analysis_id, analysis.analysis_id);
  EXPECT_FALSE(state.busy->load());
}

TEST_F(AudioCommandsTest, AnExtraSingerIsFoundByItsIdsAndANewLeadImportDropsIt) {
  const PitchAnalysis lead = analysed();
  const CorrectedAudio lead_render = tuned(tune_request(lead));

  synth::Phrase sung;
  sung.notes = {{0.3, 0.9, 57, -20}, {1.0, 1.6, 59, 25}};
  // The import is called directly here and needs a cancel flag; this one stays down. Going past
  // the dispatcher also keeps the lead in place, since import_audio would replace it.
  CancelFlag never{false};
  auto singer = import::run(
      ImportRequest{dir.write("alto.wav", wav_fixture::wav({1, false, 1, 44100, 16}, synth::render(sung).interleaved))},
      never);
  ASSERT_TRUE(singer.ok());
  // Copied before the import result is moved into the track below, after which its metadata can no
  // longer be relied on.
  const std::string singer_asset = singer->metadata.asset_id;
  {
    // The block limits the lock to the insertion, so the commands sent afterwards can take the map
    // themselves.
    auto tracks = state.vocal_tracks_map->lock("test");
    ASSERT_TRUE(tracks.ok());
    (*tracks)->emplace("alto", new_track_state(state, std::make_shared<const AudioAsset>(std::move(*singer)), nullptr, nullptr));
  }

  auto alto = json::read_text<PitchAnalysis>(json(request("analyse_audio", R"({"assetId":)" + text_json(singer_asset) + "}")));
  ASSERT_TRUE(alto.ok());
  // Two notes against the lead's three show which recording was analysed. The request gave only
  // the asset id and no name of a singer.
  EXPECT_EQ(alto->notes.size(), 2u);
  const CorrectedAudio alto_render = tuned(tune_request(*alto));
  EXPECT_EQ(alto_render.asset_id, singer_asset);

  // Each vocal keeps its own analysis and render.
  auto lead_holder = state_holding(state, IdKind::Analysis, lead.analysis_id);
  ASSERT_TRUE(lead_holder.ok());
  // Compares the slots themselves and not their content: the lead's analysis id must lead to the
  // main state and not to the singer's.
  EXPECT_EQ(lead_holder->analysis_slot, state.analysis_slot);
  for (const auto& id : {lead_render.render_id, alto_render.render_id}) {
    auto wav = corrected_audio(id);
    ASSERT_TRUE(std::holds_alternative<SharedBytes>(wav)) << id;
    expect_24_bit_wav(*std::get<SharedBytes>(wav), 1, 44100);
  }
  EXPECT_EQ(json::parse(json(request("note_levels", tune_request(*alto))))->as_array().size(), 2u);

  import(dir.write("new-lead.wav", sung_phrase_wav()));
  // The singer's recording was not touched, yet its render is gone, because a new lead drops the
  // extra tracks with all they hold.
  auto gone = corrected_audio(alto_render.render_id);
  ASSERT_TRUE(std::holds_alternative<AppError>(gone));
  EXPECT_EQ(std::get<AppError>(gone), AppError::not_loaded());
}

TEST_F(AudioCommandsTest, PhraseMovesAreKeptPerRecordingAndQuantizationAndABadTempoKeepsNothing) {
  const PitchAnalysis analysis = analysed();
  // Written as the record writer writes it, so the cache key holds this very text.
  const std::string quantization = R"({"enabled":false,"bpm":300.0,"phaseSeconds":0.0,"subdivision":4,"strength":0.0})";
  // Puts the quantization in front of "profile", which makes it the first member of settings:
  // {"quantization":{...},"profile":...
  auto with = [&](const std::string& q) {
    std::string tune = tune_request(analysis);
    return tune.insert(tune.find(R"("profile")"), R"("quantization":)" + q + ",");
  };
  // A grid that is not enabled is accepted even at 300 BPM, outside the 40 to 240 that the enabled
  // one below is held to.
  EXPECT_EQ(json(request("resolve_note_timing", with(quantization))), "[]");
  const std::string key = analysis.asset_id + ":" + quantization;
  // Returns a copy of the key and drops the lock on return, so the next command can use the cache.
  // An empty text stands for an empty cache or a failed lock.
  auto cached = [&] {
    auto cache = state.moves_cache->lock("test");
    return cache.ok() && **cache ? (**cache)->first : std::string();
  };
  EXPECT_EQ(cached(), key);

  auto refused = request("resolve_note_timing",
                         with(R"({"enabled":true,"bpm":300,"phaseSeconds":0,"subdivision":4,"strength":0.5})"));
  ASSERT_TRUE(std::holds_alternative<AppError>(refused));
  // The error names tune_audio although resolve_note_timing was called, so callers cannot tell the
  // command from it.
  EXPECT_EQ(std::get<AppError>(refused),
            AppError::make(ErrorCode::InvalidInput, "tune_audio",
                           "Choose a tempo from 40–240 BPM, a valid beat grid, and strength from 0–100%."));
  // The old entry is still there, so the tempo is refused before anything in the cache is
  // replaced.
  EXPECT_EQ(cached(), key);
}

TEST_F(AudioCommandsTest, WriteExportRefusesHeadersThatAreNotCanonicalBase64BeforeTheGate) {
  const std::string destination = base64(dir.path() + "/mix.wav");
  // Makes sure that the base text is whole groups of four, so that each case below fails for its
  // own fault only.
  ASSERT_EQ(destination.size() % 4, 0u);
  struct Case {
    const char* proves;
    Headers headers;
  };
  // Each row has one fault. "/tmp/a.wav" is 10 bytes, so its base64 is 16 characters ending in
  // "=="; the first 14 lack just the padding. In "QR==" the R is 17, binary 010001, and its last
  // four bits belong to no byte, so they must be zero. The byte C3 opens a pair in UTF-8, but 28
  // cannot continue it. An empty render id is allowed and means that no render is named.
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
    // One answer for every header fault, so the caller does not learn which header was wrong. It
    // names export_audio, not write_export.
    EXPECT_EQ(std::get<AppError>(answer),
              AppError::make(ErrorCode::InvalidInput, "export_audio", "The export request is incomplete."));
  }
  // Valid headers with JSON arguments in place of bytes get a message of their own, separate from
  // the header faults.
  auto no_audio = run(Call{"write_export", JsonArgs{"{}"}, {{"x-destination", destination}, {"x-render-id", ""}}});
  ASSERT_TRUE(std::holds_alternative<AppError>(no_audio));
  EXPECT_EQ(std::get<AppError>(no_audio).message, "The export request carried no audio.");

  // Nothing above took the gate or touched the folder.
  holder.hold("write_export");
  auto held = send(write_export_call(destination, "", {1, 2, 3}));
  // Reaching the hook proves that the gate was free. Had a refused call kept it, this export would
  // be answered busy and the wait would not end.
  holder.wait_until_held();
  holder.release();
  // The path comes back decoded, and the empty render id is returned as it was given.
  EXPECT_EQ(json(held.get()), R"({"outputPath":)" + text_json(dir.path() + "/mix.wav") + R"(,"renderId":""})");
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/mix.wav"));
}

TEST_F(AudioCommandsTest, WriteExportChecksTheRenderItNamesAndTheBodyItCarries) {
  // A render id that is not empty must name a stored render, even though the audio itself comes in
  // the body. No render exists in this test.
  auto unknown = run(write_export_call(base64(dir.path() + "/a.mp3"), base64("render-9"), {1}));
  ASSERT_TRUE(std::holds_alternative<AppError>(unknown));
  EXPECT_EQ(std::get<AppError>(unknown), AppError::not_loaded());

  // An empty body is still a body of bytes, so it gets this message and not the one for a request
  // that carried no audio.
  auto empty = run(write_export_call(base64(dir.path() + "/a.mp3"), "", {}));
  ASSERT_TRUE(std::holds_alternative<AppError>(empty));
  EXPECT_EQ(std::get<AppError>(empty).message, "Nothing to export: the rendered audio is empty.");

  // WAV bytes under an .mp3 name: the body is written unchanged and is neither converted nor
  // checked against the extension.
  const Bytes wav_bytes = sung_phrase_wav();
  EXPECT_EQ(json(run(write_export_call(base64(dir.path() + "/a.mp3"), "", wav_bytes))),
            R"({"outputPath":)" + text_json(dir.path() + "/a.mp3") + R"(,"renderId":""})");
  std::ifstream in(dir.path() + "/a.mp3", std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), wav_bytes);
  EXPECT_FALSE(state.busy->load());
}

TEST_F(AudioCommandsTest, CancelDuringAHeldExportLeavesNoFile) {
  holder.hold("write_export");
  // Round brackets give 1000 bytes of value 7; braces would give a list of two bytes.
  auto running = send(write_export_call(base64(dir.path() + "/late.wav"), "", Bytes(1000, 7)));
  holder.wait_until_held();
  run(Call{"cancel_job", JsonArgs{"{}"}, {}});
  holder.release();
  auto answer = running.get();
  ASSERT_TRUE(std::holds_alternative<AppError>(answer));
  EXPECT_EQ(std::get<AppError>(answer), AppError::cancelled());
  // The test writes nothing else to this folder, so it must be empty: no finished export and no
  // partial or temporary file either.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_FALSE(state.busy->load());
}

}  // namespace
}  // namespace pelmora::commands
