// The harmony commands through the dispatcher: the native voice with its disk cache, memory
// entries, statistics message and log lines, and the imported voice with its kept analyses.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "commands.hpp"
#include "harmony_disk_cache.hpp"
#include "json/record.hpp"
#include "processing/import.hpp"
#include "processing/common/number_text.hpp"
#include "records/ids.hpp"
#include "records/render_codec.hpp"
#include "records/requests_codec.hpp"
#include "support/no_host.hpp"
#include "support/synth.hpp"
#include "support/temp_dir.hpp"
#include "support/voice_fixture.hpp"
#include "support/wav_fixture.hpp"

namespace pelmora::commands {
namespace {

namespace fs = std::filesystem;
namespace disk = harmony_disk_cache;
using test_support::NoHost;
using test_support::TempDir;

// The prefix "__CHANNEL__:" is part of what the page passes as `stats`. A message's target comes
// back without it, here as "7", so only_stats puts the prefix back before comparing.
constexpr std::string_view CHANNEL = "__CHANNEL__:7";

// Built on the first call and then shared by the tests of this process. Because each Core starts
// from these same bytes and this same analysis, audio rendered by one Core can be compared byte
// for byte with audio rendered by another.
const voice_fixture::Voice& lead() {
  static const voice_fixture::Voice voice = [] {
    synth::Phrase p;
    p.notes = {{0.3, 1.3, 69}, {1.6, 2.6, 72}};
    p.sample_rate = 22050;
    p.duration_seconds = 3.0;
    return voice_fixture::voice(p);
  }();
  return voice;
}

// Pairs an answer with the number of messages counted inside the answer callback. Counting after
// call() returned could not tell a message sent before the answer from one sent just after it.
struct Reply {
  Answer answer;
  std::size_t messages_before = 0;  // what had reached the page when the answer came
};

// One running core: its state, its host (with the cache folder given, empty for none) and its
// dispatcher.
class Core {
 public:
  explicit Core(std::string cache) : host(std::move(cache)) {}

  // Turns the dispatcher's callback into a blocking call. The callback refers to the local
  // promise, so the function must stay here until the answer has come, and get() does that. It
  // waits without a time limit, so a command given here has to lead to an answer.
  Reply call(Call call) {
    std::promise<Reply> promise;
    auto future = promise.get_future();
    EXPECT_TRUE(dispatcher.dispatch(std::move(call), [&](Answer answer) {
      promise.set_value(Reply{std::move(answer), host.messages().size()});
    }));
    return future.get();
  }

  // Holds the lead recording and an analysis of it, as an import and analysis would leave
  // them; `reopened` gives both new ids, as opening a saved session does. Answers the
  // analysis id.
  std::string load_lead(bool reopened = false) {
    // The asset is shared as it is, while the analysis is copied into a changeable object because
    // its two ids may be rewritten below before it goes into the slot.
    auto asset = std::make_shared<const AudioAsset>(lead().asset);
    auto analysis = std::make_shared<PitchAnalysis>(lead().analysis);
    if (reopened) {
      CancelFlag never{false};
      // Decoding the same bytes again yields an asset with a fresh id but an unchanged source
      // digest. The analysis must then be pointed at that new asset id, or the two slots would no
      // longer belong together.
      asset = std::make_shared<const AudioAsset>(import::decode(lead().asset.bytes, "lead.wav", never).value());
      analysis->analysis_id = next_id("analysis");
      analysis->asset_id = asset->metadata.asset_id;
    }
    **state.asset_slot->lock("test") = asset;
    **state.analysis_slot->lock("test") = analysis;
    return analysis->analysis_id;
  }

  // Copies the keys out while the cache is locked, in the container's own order. Tests that
  // compare the whole list therefore also depend on that order.
  std::vector<std::string> memory_keys() {
    std::vector<std::string> keys;
    for (const auto& [key, _] : **state.harmony_caches->lock("test")) keys.push_back(key);
    return keys;
  }

  NoHost host;
  AudioState state = AudioState::fresh();
  JobPool pool{2};
  // Declared after the state, host and pool it is given, so it is built last and destroyed first.
  // Moving it above them would hand it members that are not yet constructed.
  Dispatcher dispatcher{state, host, pool};
};

// The musical key is the same for all calls made through this helper, so two requests differ just
// in the analysis, the interval and whether the audio is meant as voice-conversion input.
Call render_call(const std::string& analysis_id, std::int32_t steps = 2, bool rvc_input = false) {
  HarmonyRenderRequest request;
  request.rvc_input = rvc_input;
  request.harmony.analysis_id = analysis_id;
  request.harmony.key = MusicalKey{PitchClass::A, Scale::Major};
  request.harmony.steps = steps;
  // The arguments are one JSON object joined as text. The request goes in as write_text produced
  // it, and the channel can be quoted by hand because it holds no character that JSON would need
  // escaped.
  return Call{"render_harmony",
              JsonArgs{R"({"request":)" + json::write_text(request) + R"(,"stats":")" + std::string(CHANNEL) + "\"}"},
              {}};
}

// Gives a reference into the bytes held by the reply, so the reply must outlive its use; a caller
// passing a temporary has to copy the result in the same statement. Any other answer records a
// failure with the error's text and gives an empty list, which the callers' emptiness checks then
// catch.
const Bytes& bytes_of(const Reply& reply) {
  static const Bytes none;
  EXPECT_TRUE(std::holds_alternative<SharedBytes>(reply.answer))
      << (std::holds_alternative<AppError>(reply.answer) ? std::get<AppError>(reply.answer).message : "");
  return std::holds_alternative<SharedBytes>(reply.answer) ? *std::get<SharedBytes>(reply.answer) : none;
}

// The statistics message of a call that sent exactly one, checked to have reached the page
// before the answer.
HarmonyRenderStats only_stats(const Core& core, const Reply& reply) {
  const auto messages = core.host.messages();
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(reply.messages_before, 1u) << "the statistics came after the answer";
  // The size check above records a failure but does not stop the function, so an empty list has to
  // leave here before messages[0] is read.
  if (messages.empty()) return {};
  EXPECT_EQ(messages[0].kind, "channel");
  EXPECT_EQ("__CHANNEL__:" + messages[0].target, CHANNEL);
  EXPECT_EQ(messages[0].index, 0u);
  return json::read_text<HarmonyRenderStats>(messages[0].payload).value();
}

// Builds the complete log line with its newline. Comparing it with the whole captured text
// therefore also shows that nothing else was logged, and the counts come from the statistics, so
// the log and the message must agree.
std::string rendered_line(const HarmonyRenderStats& stats) {
  return "native harmony: " + std::to_string(stats.reused_sections) + " of " + std::to_string(stats.sections) +
         " regions reused; " + number_text::fixed(stats.processed_seconds, 3) + "s processed\n";
}

// A folder that cannot be listed counts as zero entries, so a test expecting one or two entries
// fails on it instead of throwing.
std::size_t entries_in(const fs::path& root) { return disk::list_harmony_entries(root).value_or(std::vector<disk::Listed>{}).size(); }

TEST(HarmonyCommands, AReopenedSessionIsAnsweredFromDiskAndEachOutputKindHasItsEntry) {
  const TempDir dir("harmony-commands");
  const fs::path root = fs::path(dir.path()) / disk::ROOT_NAME;
  // The source is named by the digest of the recording's bytes, not by its asset id. That is what
  // lets a session with new ids find the entry made before.
  const std::string source = disk::sha256_hex(lead().asset.bytes);

  Core first(dir.path());
  const std::string analysis_id = first.load_lead();
  testing::internal::CaptureStderr();
  const Reply rendered = first.call(render_call(analysis_id));
  const std::string rendered_log = testing::internal::GetCapturedStderr();
  const HarmonyRenderStats made = only_stats(first, rendered);
  ASSERT_FALSE(bytes_of(rendered).empty());
  EXPECT_FALSE(made.cache_hit);
  EXPECT_EQ(made.source_key, source);
  EXPECT_GT(made.sections, 0u);
  EXPECT_GT(made.processed_seconds, 0.0);
  // The log must consist of this one line, so a failed cache write, which logs a line of its own,
  // would show up here too.
  EXPECT_EQ(rendered_log, rendered_line(made));
  EXPECT_EQ(first.memory_keys(), std::vector<std::string>{analysis_id + "|2|false|false"});
  EXPECT_EQ(entries_in(root), 1u);

  Core reopened(dir.path());
  const std::string new_id = reopened.load_lead(true);
  // Guards the point of the test: with equal ids, a hit could come from a key built on the
  // analysis id and would prove nothing about reopening.
  ASSERT_NE(new_id, analysis_id);
  testing::internal::CaptureStderr();
  const Reply restored = reopened.call(render_call(new_id));
  const std::string restored_log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(bytes_of(restored), bytes_of(rendered));
  // For a disk hit both section counts equal the count of the first render, the processed seconds
  // are zero and the hit flag is set. The new Core has rendered nothing, so the section count must
  // have come from the stored entry.
  EXPECT_EQ(only_stats(reopened, restored), (HarmonyRenderStats{made.sections, made.sections, 0.0, source, true}));
  EXPECT_EQ(restored_log, "native harmony: restored completed audio from disk; no regions processed\n");
  EXPECT_TRUE(reopened.memory_keys().empty()) << "a disk hit leaves the memory entries alone";

  Core converting(dir.path());
  // Same recording and interval as before, with just the conversion flag changed. The folder
  // already holds the ordinary entry, so a lookup that ignored the flag would answer this call
  // with the wrong kind of audio.
  const Reply float_input = converting.call(render_call(converting.load_lead(true), 2, true));
  EXPECT_FALSE(only_stats(converting, float_input).cache_hit);
  EXPECT_NE(bytes_of(float_input), bytes_of(rendered));
  EXPECT_EQ(entries_in(root), 2u) << "a voice-conversion input is an entry of its own";
}

// A forged entry: any text in place of the audio, and its digest written into the entry. The
// voice is rendered again instead of the text answered as a hit, and the render's own audio
// takes the entry's place.
TEST(HarmonyCommands, AForgedEntryIsRenderedAgainAndReplaced) {
  const TempDir dir("harmony-commands");
  const fs::path root = fs::path(dir.path()) / disk::ROOT_NAME;
  Core first(dir.path());
  const Bytes rendered = bytes_of(first.call(render_call(first.load_lead())));
  ASSERT_FALSE(rendered.empty());
  const auto listed = disk::list_harmony_entries(root);
  ASSERT_TRUE(listed && listed->size() == 1u);
  const fs::path entry = listed->front().folder;
  std::string forged;
  while (forged.size() < 310) forged += "Not a voice, only text with its digest in the entry. ";
  // The sentence has 53 characters, so the loop stops after six rounds at 318, and this cuts the
  // text to exactly 310.
  forged.resize(310);
  std::ofstream(entry / disk::AUDIO_FILE, std::ios::binary | std::ios::trunc) << forged;
  const std::string digest = disk::sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(forged.data()), forged.size()));
  // The key repeats the folder's name and the checksum fits the forged text, so the entry agrees
  // with itself. What gives it away is that its audio file holds no audio. The stream is a
  // temporary and closes at the end of the statement, so the text is on disk before the next Core
  // reads it.
  std::ofstream(entry / disk::ENTRY_FILE, std::ios::binary | std::ios::trunc)
      << R"({"key":")" << entry.filename().string() << R"(","checksum":")" << digest << R"(","sections":3})";

  Core reopened(dir.path());
  const Reply again = reopened.call(render_call(reopened.load_lead(true)));
  // Equality with the first render needs rendering to be repeatable: the same recording and
  // settings must give the same bytes, even in another Core with new ids.
  EXPECT_EQ(bytes_of(again), rendered);
  EXPECT_FALSE(only_stats(reopened, again).cache_hit);

  // A third Core has empty memory entries, so its hit can come just from the folder, and its bytes
  // show what now lies there.
  Core later(dir.path());
  const Reply restored = later.call(render_call(later.load_lead(true)));
  EXPECT_EQ(bytes_of(restored), rendered);
  EXPECT_TRUE(only_stats(later, restored).cache_hit) << "the new render replaced the forged entry";
}

TEST(HarmonyCommands, WithoutAUsableCacheFolderEveryCallRendersAndStillNamesTheSource) {
  const TempDir dir("harmony-commands");
  // A path to an ordinary file is used as the cache folder. Creating anything below it fails in
  // the file system with "Not a directory", which gives a write failure without changing
  // permissions.
  const std::string not_a_folder = dir.write("file", {1, 2, 3});
  struct Case {
    const char* proves;
    std::string cache;
    std::string write_failure;  // the reason logged, empty for none
  };
  const Case cases[] = {
      {"no cache folder", "", ""},
      {"a cache folder that cannot be made", not_a_folder, "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    Core core(c.cache);
    const std::string analysis_id = core.load_lead();
    testing::internal::CaptureStderr();
    const Reply first = core.call(render_call(analysis_id));
    const Reply second = core.call(render_call(analysis_id));
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(bytes_of(first).empty());
    EXPECT_EQ(bytes_of(second), bytes_of(first));
    const auto messages = core.host.messages();
    ASSERT_EQ(messages.size(), 2u);
    // Two messages had arrived by the second answer: the one from the first call and its own. A
    // count of one would mean the second statistics came late.
    EXPECT_EQ(second.messages_before, 2u);
    const auto again = json::read_text<HarmonyRenderStats>(messages[1].payload).value();
    EXPECT_FALSE(again.cache_hit);
    EXPECT_EQ(again.source_key, disk::sha256_hex(lead().asset.bytes));
    EXPECT_EQ(again.reused_sections, again.sections) << "the memory entry served the second call";
    const std::string failed = "native harmony cache could not be written: ";
    // Compares two truths: the failure text is in the log exactly when the case names a reason.
    // With no cache folder at all, nothing is attempted and nothing may be logged.
    EXPECT_EQ(log.find(failed) != std::string::npos, !c.write_failure.empty()) << log;
    if (!c.write_failure.empty()) {
      EXPECT_NE(log.find(failed + c.write_failure + "\n"), std::string::npos) << log;
    }
    EXPECT_NE(log.find(rendered_line(again)), std::string::npos) << log;
  }
}

TEST(HarmonyCommands, AFailedRenderSendsNoStatisticsAndLeavesBothCachesAsTheyWere) {
  const TempDir dir("harmony-commands");
  Core core(dir.path());
  const std::string analysis_id = core.load_lead();
  // One good render first fills the memory and the disk and sends one message. The checks below
  // compare with that state, so a failure that cleared or added something would be noticed.
  ASSERT_FALSE(bytes_of(core.call(render_call(analysis_id))).empty());
  struct Case {
    const char* proves;
    Call call;
    AppError expected;
  };
  // The two calls fail at different depths. An interval of 0 belongs to a known analysis and is
  // refused by the renderer, while the unknown analysis is refused by the lookup, as the differing
  // operation names show.
  const Case cases[] = {
      {"the renderer refuses the interval", render_call(analysis_id, 0),
       AppError::make(ErrorCode::InvalidInput, "render_harmony", "Choose a harmony interval up to two octaves away.")},
      {"no vocal holds the analysis", render_call("analysis-unknown"),
       AppError::make(ErrorCode::InvalidInput, "vocal_tracks", "This recording, analysis or render is no longer loaded.")},
  };
  for (const Case& c : cases) {
    const Reply failed = core.call(c.call);
    ASSERT_TRUE(std::holds_alternative<AppError>(failed.answer)) << c.proves;
    EXPECT_EQ(std::get<AppError>(failed.answer), c.expected) << c.proves;
    EXPECT_EQ(core.host.messages().size(), 1u) << c.proves;
  }
  EXPECT_EQ(core.memory_keys(), std::vector<std::string>{analysis_id + "|2|false|false"});
  EXPECT_EQ(entries_in(fs::path(dir.path()) / disk::ROOT_NAME), 1u);
}

TEST(HarmonyCommands, MemoryEntriesFollowTheIntervalAndTheVocalsCurrentAnalysisAndIgnoreCancel) {
  Core core("");
  const std::string analysis_id = core.load_lead();
  // The cancel flag belongs to the busy operations: a harmony render runs to its end.
  core.state.cancelled->store(true);
  for (std::int32_t steps : {3, -3}) ASSERT_FALSE(bytes_of(core.call(render_call(analysis_id, steps))).empty());
  // The entry for -3 is listed first although it was rendered second, because '-' sorts before '3'
  // in byte order.
  EXPECT_EQ(core.memory_keys(), (std::vector<std::string>{analysis_id + "|-3|false|false",
                                                          analysis_id + "|3|false|false"}));

  // The new analysis takes the place of the old one in the lead's slot. The next render then drops
  // both entries of the old analysis, including the one for the same interval of 3.
  const std::string new_analysis = core.load_lead(true);
  ASSERT_FALSE(bytes_of(core.call(render_call(new_analysis, 3))).empty());
  EXPECT_EQ(core.memory_keys(), std::vector<std::string>{new_analysis + "|3|false|false"});
}

TEST(HarmonyCommands, ArgumentsThatCannotBeReadAreRefusedWithTheShellsTexts) {
  Core core("");
  // A default request is enough, since these calls are refused over `stats` before anything is
  // rendered.
  const std::string request = json::write_text(HarmonyRenderRequest{});
  const std::string unreadable = "invalid args `stats` for command `render_harmony`: expected a channel the page opened";
  // An absent key has its own text. A number, a prefix with nothing after it and a text without
  // the prefix share another, so the page cannot tell those three apart.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"request":)" + request + "}", "command render_harmony missing required key stats"},
      {R"({"request":)" + request + R"(,"stats":7})", unreadable},
      {R"({"request":)" + request + R"(,"stats":"__CHANNEL__:"})", unreadable},
      {R"({"request":)" + request + R"(,"stats":"channel 7"})", unreadable},
  };
  for (const auto& [args, text] : cases) {
    const Reply refused = core.call(Call{"render_harmony", JsonArgs{args}, {}});
    ASSERT_TRUE(std::holds_alternative<Rejection>(refused.answer)) << args;
    EXPECT_EQ(std::get<Rejection>(refused.answer).text, text);
  }
  EXPECT_TRUE(core.host.messages().empty());
}

// The framed body of an imported voice: u32 J, the request, u32 W, the WAV.
Bytes framed(const ImportedHarmonyRequest& request, const Bytes& wav) {
  const std::string json = json::write_text(request);
  Bytes body;
  const auto put_u32 = [&](std::size_t n) {
    // Writes the lowest byte first: 300, which is 0x12C, becomes 2C 01 00 00. Lengths are counted
    // in bytes, so the JSON length is that of its encoded text.
    for (int i = 0; i < 4; ++i) body.push_back(std::uint8_t(n >> (8 * i)));
  };
  put_u32(json.size());
  body.insert(body.end(), json.begin(), json.end());
  put_u32(wav.size());
  body.insert(body.end(), wav.begin(), wav.end());
  return body;
}

// A harmony recorded elsewhere: stereo at another rate than the lead's.
const Bytes& voice_wav() {
  static const Bytes wav = [] {
    synth::Phrase p;
    p.notes = {{0.3, 1.3, 64}, {1.6, 2.6, 67}};
    p.sample_rate = 16000;
    p.channels = 2;
    p.duration_seconds = 3.0;
    // The channel count and rate repeated here must match the phrase above, because the samples
    // are already interleaved for two channels at 16000.
    return wav_fixture::wav({1, false, 2, 16000, 16}, synth::render(p).interleaved);
  }();
  return wav;
}

// The arguments travel as a binary body and not as JsonArgs. The command refuses the JSON form,
// which a later test relies on.
Call imported_call(const std::string& analysis_id, const std::string& voice_key) {
  ImportedHarmonyRequest request;
  request.analysis_id = analysis_id;
  request.voice_key = voice_key;
  return Call{"render_imported_harmony", framed(request, voice_wav()), {}};
}

// How many identifiers the process has handed out so far.
std::uint64_t ids_used() {
  // Reading the counter uses up an identifier itself, so callers have to allow for the probe. The
  // number is taken from behind the last '-'.
  const std::string probe = next_id("probe");
  return std::stoull(probe.substr(probe.rfind('-') + 1));
}

TEST(HarmonyCommands, AnImportedVoiceIsAnalysedOncePerKeyAndComesBackAtItsOwnRateAndChannels) {
  Core core("");
  const std::string analysis_id = core.load_lead();
  std::vector<std::uint64_t> ids_taken;
  Bytes first;
  for (int call = 0; call < 2; ++call) {
    const std::uint64_t before = ids_used();
    const Reply reply = core.call(imported_call(analysis_id, "take 1"));
    // Subtracts the closing probe as well. If `before` is 10 and the call takes two ids, the next
    // probe reads 13, and 13 - 10 - 1 gives 2.
    ids_taken.push_back(ids_used() - before - 1);
    if (call == 0) first = bytes_of(reply);
    else EXPECT_EQ(bytes_of(reply), first);
  }
  // The first call decodes and analyses the voice; the second only decodes it.
  EXPECT_EQ(ids_taken, (std::vector<std::uint64_t>{2, 1}));
  EXPECT_EQ(core.state.voice_analyses->lock("test").value()->size(), 1u);

  CancelFlag never{false};
  const AudioAsset moved = import::decode(first, "moved.wav", never).value();
  // The lead is at 22050, so a result at 16000 with two channels shows that the voice's own format
  // was kept and not the lead's.
  EXPECT_EQ(moved.metadata.sample_rate_hz, 16000u);
  EXPECT_EQ(moved.metadata.channels, 2u);
  EXPECT_EQ(moved.metadata.bit_depth, 24u);
  EXPECT_TRUE(core.host.messages().empty());
}

TEST(HarmonyCommands, TheThirtyThirdVoiceKeyEmptiesTheKeptAnalysesFirst) {
  Core core("");
  const std::string analysis_id = core.load_lead();
  {
    // The inner block gives the lock back before the command runs, since the command has to store
    // its analysis in this same map.
    auto kept = core.state.voice_analyses->lock("test").value();
    for (int i = 0; i < 32; ++i) (*kept)["voice " + std::to_string(i)] = std::make_shared<const PitchAnalysis>();
  }
  ASSERT_FALSE(bytes_of(core.call(imported_call(analysis_id, "voice 32"))).empty());
  const auto kept = core.state.voice_analyses->lock("test").value();
  // A size of 33 would mean no limit, and 32 would mean that one old entry made room. One entry
  // means the map was emptied and then received the new voice.
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ(kept->begin()->first, "voice 32");
}

TEST(HarmonyCommands, AnImportedVoiceNeedsAudioAndALoadedAnalysis) {
  Core core("");
  core.load_lead();
  // The first call has no binary body at all. The second is well formed and carries real audio, so
  // just the unknown analysis can be the cause of its refusal.
  const std::pair<Call, AppError> cases[] = {
      {Call{"render_imported_harmony", JsonArgs{"{}"}, {}},
       AppError::make(ErrorCode::InvalidInput, "render_imported_harmony", "Expected the harmony's audio.")},
      {imported_call("analysis-unknown", "take 1"), AppError::not_loaded()},
  };
  for (const auto& [call, expected] : cases) {
    const Reply refused = core.call(call);
    ASSERT_TRUE(std::holds_alternative<AppError>(refused.answer));
    EXPECT_EQ(std::get<AppError>(refused.answer), expected);
  }
}

}  // namespace
}  // namespace pelmora::commands
