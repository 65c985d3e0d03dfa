// Offline chain renders against a scripted helper: the request framing and audio limits, the
// checks of the helper's output, its failures and time-out, the job folders, the gate, and the
// chain audio of a stored render with its last result.

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "support/plugin_fixture.hpp"
#include "vst3/helper.hpp"
#include "vst3_chain/render.hpp"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using test_support::float_wav;
using test_support::pcm_wav;
using Bytes = std::vector<std::uint8_t>;

// One unbypassed slot of class G, well formed, so a request built on it reaches the audio, key and
// helper stages.
const std::string GAIN_CHAIN =
    R"({"pre":[{"id":"g","classId":"G","bypass":false,"mix":1,"gain":1,"state":null}],"dry":{"gain":1,"slots":[]},"lanes":[],"post":[]})";
// Parses as a chain but has no slot in any section and no lane, so it is refused for having no
// plugins and not as invalid.
const std::string EMPTY_CHAIN = R"({"pre":[],"dry":{"gain":1,"slots":[]},"lanes":[],"post":[]})";
const std::string NOT_LOADED = "This recording, analysis or render is no longer loaded.";

// Appends the low byte first whatever the machine's own byte order: 300 becomes 2C 01 00 00.
void put_le32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Builds a request body: chain length, chain, audio length, audio, then the optional sidechain
// key. The key has no length of its own, so whatever follows the audio is read as the key and a
// single extra byte already counts as one. `key` is ignored unless `with_key` is set.
Bytes framed(const std::string& chain, const Bytes& audio, const Bytes& key = {}, bool with_key = false) {
  Bytes body;
  put_le32(body, static_cast<std::uint32_t>(chain.size()));
  body.insert(body.end(), chain.begin(), chain.end());
  put_le32(body, static_cast<std::uint32_t>(audio.size()));
  body.insert(body.end(), audio.begin(), audio.end());
  if (with_key) body.insert(body.end(), key.begin(), key.end());
  return body;
}

// Each test gets its own plugin root, catalog and job state, while all renders within one test
// share them. That sharing is what lets tests observe the gate and the kept result across calls.
class ChainRender : public ::testing::Test {
 protected:
  // Blocks until the render is answered or refused, so tests that need to act during a render call
  // it from another thread.
  AppResult<Bytes> render(const Bytes& body) {
    return vst3_chain::vst3_chain_render(plugins.places, catalog, jobs, body);
  }
  // The helper writes this file as its output.
  void answer_with(const Bytes& output) {
    // The output is stored outside the job folder and copied in by the script, so the same answer
    // serves any number of runs. The helper's second argument is the job folder, where the render
    // looks for output.wav.
    const std::string path = plugins.write("output.wav", output);
    plugins.install("cp '" + path + "' \"$2/output.wav\"");
  }
  // The ASSERT keeps error() from being read on a success, but it returns from this function only:
  // the calling test goes on to its next row.
  void expect_refused(const AppResult<Bytes>& result, const std::string& message, const std::string& what) {
    ASSERT_FALSE(result.ok()) << what;
    EXPECT_EQ(result.error().message, message) << what;
  }
  // Holds after failures as well as successes. With no folder listed the loop checks nothing, so
  // it means something only after a render that reached the helper.
  void expect_no_folder_left() {
    for (const auto& folder : plugins.folders()) EXPECT_FALSE(fs::exists(folder)) << folder;
  }

  test_support::PluginRoot plugins;
  vst3_chain::CatalogState catalog = vst3_chain::CatalogState::fresh();
  // Holds the render gate and the last chain audio result. Assigning a fresh state makes a test
  // forget that result.
  vst3_chain::ChainAudioState jobs = vst3_chain::ChainAudioState::fresh();
};

// Requests are checked in stages: framing, chain, audio, key. Each row breaks one stage and
// expects that stage's message, or passes them all and gets the helper's own line back.
TEST_F(ChainRender, FramingAndAudioLimitsTable) {
  // A helper that fails with a known line shows that a request passed every check before it.
  plugins.install("echo 'passed the checks' >&2; exit 1");
  const std::string passed = "The vocal chain could not render: passed the checks. Your source audio is unchanged.";
  const std::string incomplete = "The plugin chain request is incomplete.";
  const Bytes mono = pcm_wav(8000, 100);
  // The body is cut right after the audio length, at 4 + chain + 4 bytes, and the last four bytes
  // are set to FF. The declared length is then 4,294,967,295 with no audio behind it, a value that
  // would wrap if an offset were added to it in 32 bits.
  Bytes huge_length = framed(GAIN_CHAIN, mono);
  huge_length.resize(GAIN_CHAIN.size() + 8);
  huge_length[GAIN_CHAIN.size() + 4] = huge_length[GAIN_CHAIN.size() + 5] = huge_length[GAIN_CHAIN.size() + 6] =
      huge_length[GAIN_CHAIN.size() + 7] = 0xFF;
  // Low byte first: 1 + 16 × 65,536 + 3 × 16,777,216. Only two bytes of chain text follow, so the
  // declared length runs far past the body.
  Bytes long_chain_length = {0x01, 0x00, 0x10, 0x03, '{', '}'};  // 51,380,225
  // One byte is dropped from the end, so the declared audio length is one more than what is there.
  const Bytes cut = [&] {
    Bytes body = framed(GAIN_CHAIN, mono);
    body.pop_back();
    return body;
  }();
  // Limits are tested on both sides. Rates of 8,000 and 192,000 Hz pass, one less or one more does
  // not. At 8,000 Hz, 600 s is 4,800,000 frames, and a single frame more is refused. A key may be
  // shorter than the audio, empty or of another channel count, but 101 frames against 100 are too
  // many.
  const struct {
    const char* name;
    Bytes body;
    std::string message;
  } cases[] = {
      {"3 bytes", {1, 0, 0}, incomplete},
      {"chain length 51,380,225", long_chain_length, incomplete},
      {"ends inside the audio", cut, incomplete},
      {"audio length 2^32-1 in a short body", huge_length, incomplete},
      {"chain length 0", framed("", mono), "Invalid plugin chain."},
      {"chain text not a chain", framed(R"({"pre":[]})", mono), "Invalid plugin chain."},
      {"empty chain before broken audio", framed(EMPTY_CHAIN, {1, 2, 3}), "The plugin chain has no plugins."},
      {"audio not a WAV", framed(GAIN_CHAIN, {1, 2, 3}), "The audio for the plugin chain is not a valid WAV file."},
      {"mono at 8,000 Hz", framed(GAIN_CHAIN, mono), passed},
      {"stereo at 192,000 Hz", framed(GAIN_CHAIN, pcm_wav(192000, 10, 2)), passed},
      {"7,999 Hz", framed(GAIN_CHAIN, pcm_wav(7999, 10)), "Plugin chains render mono or stereo audio up to ten minutes long."},
      {"192,001 Hz", framed(GAIN_CHAIN, pcm_wav(192001, 10)), "Plugin chains render mono or stereo audio up to ten minutes long."},
      {"3 channels", framed(GAIN_CHAIN, pcm_wav(8000, 10, 3)), "Plugin chains render mono or stereo audio up to ten minutes long."},
      {"no frame", framed(GAIN_CHAIN, pcm_wav(8000, 0)), "Plugin chains render mono or stereo audio up to ten minutes long."},
      {"exactly 600 s", framed(GAIN_CHAIN, pcm_wav(8000, 4'800'000)), passed},
      {"600 s and a frame", framed(GAIN_CHAIN, pcm_wav(8000, 4'800'001)), "Plugin chains render mono or stereo audio up to ten minutes long."},
      {"one byte of key", framed(GAIN_CHAIN, mono, {0}, true), "The sidechain audio is not a valid WAV file."},
      {"key at another rate", framed(GAIN_CHAIN, mono, pcm_wav(16000, 10), true), "The sidechain audio does not match the audio it keys."},
      {"key a frame longer", framed(GAIN_CHAIN, mono, pcm_wav(8000, 101), true), "The sidechain audio does not match the audio it keys."},
      {"key exactly as long", framed(GAIN_CHAIN, mono, pcm_wav(8000, 100), true), passed},
      {"stereo key, shorter", framed(GAIN_CHAIN, mono, pcm_wav(8000, 50, 2), true), passed},
      {"empty key", framed(GAIN_CHAIN, mono, pcm_wav(8000, 0), true), passed},
  };
  // Rows that pass the checks end in an error too, because the helper exits with 1, so one
  // expectation fits the whole table.
  for (const auto& test : cases) expect_refused(render(test.body), test.message, test.name);
  expect_no_folder_left();
}

// The output must be stereo float at the input's rate and with exactly its frame count, even for a
// mono input. Samples that are not finite get a message of their own, apart from the one for a
// wrong shape.
TEST_F(ChainRender, OutputChecksTable) {
  // Mono integer audio, so an output that merely echoed the input's format would be refused.
  const Bytes input = pcm_wav(8000, 100);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    Bytes output;
    std::string message;  // empty: answered
  } cases[] = {
      {"stereo float", float_wav(8000, 100), ""},
      {"mono", float_wav(8000, 100, 1), "The plugin chain returned an incompatible render."},
      {"integer PCM", pcm_wav(8000, 100, 2), "The plugin chain returned an incompatible render."},
      {"a frame short", float_wav(8000, 99), "The plugin chain returned an incompatible render."},
      {"a frame long", float_wav(8000, 101), "The plugin chain returned an incompatible render."},
      {"another rate", float_wav(16000, 100), "The plugin chain returned an incompatible render."},
      {"NaN", float_wav(8000, 100, 2, nan), "The plugin chain returned invalid audio."},
      {"infinite", float_wav(8000, 100, 2, std::numeric_limits<float>::infinity()),
       "The plugin chain returned invalid audio."},
  };
  for (const auto& test : cases) {
    answer_with(test.output);
    const auto result = render(framed(GAIN_CHAIN, input));
    if (test.message.empty()) {
      ASSERT_TRUE(result.ok()) << test.name << ": " << result.error().message;
      // The helper's file is answered byte for byte, header included, not decoded and written
      // anew.
      EXPECT_EQ(*result, test.output) << test.name;
    } else {
      expect_refused(result, test.message, test.name);
    }
  }
  expect_no_folder_left();
}

// What the user reads is the last line of the helper's error output that is not blank. Its own
// leading and trailing spaces stay, and a fixed sentence stands in when nothing was written.
TEST_F(ChainRender, HelperFailuresQuoteItsLog) {
  const Bytes body = framed(GAIN_CHAIN, pcm_wav(8000, 10));
  // 600 characters against a limit of 500: the message must hold exactly the first 500.
  const std::string long_line(600, 'x');
  // Only the last row exits with 0. The render then fails on the absent output.wav, which is a
  // file error (Io) carrying the system's text, while a failing exit is reported as InvalidInput.
  const struct {
    const char* name;
    std::string script;
    ErrorCode code;
    std::string message;
  } cases[] = {
      {"last non-blank line, blanks kept", "printf 'first\\n  last one  \\n \\n\\n' >&2; exit 1", ErrorCode::InvalidInput,
       "The vocal chain could not render:   last one  . Your source audio is unchanged."},
      {"a line cut to 500 characters", "printf '" + long_line + "\\r\\n' >&2; exit 3", ErrorCode::InvalidInput,
       "The vocal chain could not render: " + long_line.substr(0, 500) + ". Your source audio is unchanged."},
      {"nothing written", "exit 1", ErrorCode::InvalidInput,
       "The vocal chain could not render: The plugin host stopped unexpectedly.. Your source audio is unchanged."},
      {"success without output", "exit 0", ErrorCode::Io, "Plugin chain: No such file or directory"},
  };
  for (const auto& test : cases) {
    plugins.install(test.script);
    const auto result = render(body);
    ASSERT_FALSE(result.ok()) << test.name;
    EXPECT_EQ(result.error().code, test.code) << test.name;
    EXPECT_EQ(result.error().operation, "vst3_chain") << test.name;
    EXPECT_EQ(result.error().message, test.message) << test.name;
  }
  expect_no_folder_left();
}

TEST_F(ChainRender, AHelperPastItsLimitIsKilledAndWaitedFor) {
  // Far below the script's 30 s sleep, so the render can end only by the limit.
  plugins.places.limits.render_chain = std::chrono::milliseconds(200);
  // `exec` replaces the shell with sleep under the same process id, so the id in the file is that
  // of the process the render must kill. Without it, sleep would be a child that could outlive the
  // killed shell.
  plugins.install("echo $$ > '" + plugins.file("pid") + "'; exec sleep 30");
  const auto result = render(framed(GAIN_CHAIN, pcm_wav(8000, 10)));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Rendering the vocal chain timed out. Your source audio is unchanged.");
  // Stays 0 if the script wrote nothing. The check below then stops the test before kill, where an
  // id of 0 would mean the test's own process group.
  int pid = 0;
  std::ifstream(plugins.file("pid")) >> pid;
  ASSERT_GT(pid, 0);
  // Signal 0 only asks whether the process exists. A killed process that has not been waited for
  // still exists as a zombie, so ESRCH shows that it was reaped as well as killed.
  EXPECT_EQ(::kill(pid, 0), -1) << "the helper was reaped";
  EXPECT_EQ(errno, ESRCH);
  expect_no_folder_left();
}

TEST_F(ChainRender, ClosingTheApplicationEndsARunningHelper) {
  // Shared with the plugin places, so the store below is seen by the render already running on the
  // other thread.
  auto closing = std::make_shared<std::atomic<bool>>(false);
  plugins.places.closing = closing;
  const std::string pid_file = plugins.file("pid");
  // The id is written under another name and then moved into place. A rename is atomic, so once
  // the file exists it holds the whole id, and the wait below cannot see it half written.
  plugins.install("echo $$ > '" + pid_file + ".new'; mv '" + pid_file + ".new' '" + pid_file + "'; exec sleep 30");
  auto running = std::async(std::launch::async, [&] { return render(framed(GAIN_CHAIN, pcm_wav(8000, 10))); });
  // Waiting for the pid file makes sure that the flag ends a running helper and does not merely
  // stop one from starting. If the file never appears, the pid check at the end fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(pid_file) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  closing->store(true);
  // Ten seconds is well short of the helper's 30 s sleep, so a ready result means the helper was
  // cut off.
  ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto result = running.get();
  ASSERT_FALSE(result.ok());
  // Closing is reported as Io, so it can be told from a time-out by its code as well as its text.
  EXPECT_EQ(result.error().code, ErrorCode::Io);
  EXPECT_EQ(result.error().message, "Plugin chain: the application is closing");
  int pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), -1) << "the helper was reaped";
  expect_no_folder_left();
}

TEST_F(ChainRender, RendersTakeTurnsAtTheGate) {
  const std::string order = plugins.file("order");
  const std::string output = plugins.write("output.wav", float_wav(8000, 10));
  // The 0.3 s pause leaves room for the other render to write its own start line. Without the gate
  // the log could read start, start, end, end.
  plugins.install("echo start >> '" + order + "'; sleep 0.3; echo end >> '" + order + "'; cp '" + output +
                  "' \"$2/output.wav\"");
  const Bytes body = framed(GAIN_CHAIN, pcm_wav(8000, 10));
  // Both threads pass the same job state and so meet at the same gate. Which one goes first does
  // not matter, since their lines are alike.
  auto first = std::async(std::launch::async, [&] { return render(body); });
  auto second = std::async(std::launch::async, [&] { return render(body); });
  EXPECT_TRUE(first.get().ok());
  EXPECT_TRUE(second.get().ok());
  std::ifstream in(order);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "start\nend\nstart\nend\n");
}

// The test holds the gate itself, so an answer that arrives meanwhile shows that the chain and its
// plugins are checked before the render queues.
TEST_F(ChainRender, AnInvalidChainOrMissingPluginNeverWaitsAtTheGate) {
  answer_with(float_wav(8000, 10));
  // Kept behind a pointer so that it can be released early. The future of std::async waits for its
  // task when destroyed, so a render stuck at the gate would otherwise hang the failing test.
  auto held = std::make_unique<vst3_chain::OfflineRenderGate::Hold>(jobs.render_gate->acquire());
  // The class is the usual one; the space in the slot id is what makes the chain invalid.
  const std::string bad_slot =
      R"({"pre":[{"id":"a b","classId":"G","bypass":false,"mix":1,"gain":1,"state":null}],"dry":{"gain":1,"slots":[]},"lanes":[],"post":[]})";
  // Valid in form, but its class is not in the catalog.
  const std::string missing =
      R"({"pre":[{"id":"a","classId":"nowhere","bypass":false,"mix":1,"gain":1,"state":null}],"dry":{"gain":1,"slots":[]},"lanes":[],"post":[]})";
  for (const auto& chain : {bad_slot, missing}) {
    auto refused = std::async(std::launch::async, [&] { return render(framed(chain, pcm_wav(8000, 10))); });
    const bool answered = refused.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!answered) held.reset();  // let the stuck render end before the test does
    ASSERT_TRUE(answered) << chain;
    EXPECT_FALSE(refused.get().ok());
  }
  // Neither request got as far as starting the helper, although a working one was installed.
  EXPECT_EQ(plugins.runs(), 0u);
}

// Adds a stored render to the fixture, for jobs that name their audio by render id instead of
// carrying it in the request.
class ChainAudio : public ChainRender {
 protected:
  AppResult<SharedBytes> audio(const std::string& render_id, vst3::ChainSpec chain) {
    return vst3_chain::vst3_chain_audio_job(plugins.places, state, catalog, jobs, {render_id, std::move(chain)});
  }
  // The slot has the same id, class, bypass and mix as in GAIN_CHAIN. Changing `gain` alone gives
  // a different chain that is still valid.
  static vst3::ChainSpec gain_chain(double gain = 1.0) {
    return vst3::ChainSpec{{vst3::SlotSpec{"g", "G", false, 1.0, gain, std::nullopt, false}}, {1.0, {}}, {}, {}};
  }

  // Mono, 100 frames at 8,000 Hz, so an acceptable output is stereo float with the same rate and
  // frame count.
  AudioState state = test_support::state_with_render("render-1", pcm_wav(8000, 100));
};

TEST_F(ChainAudio, TheSameRenderAndChainRunTheHelperOnce) {
  const Bytes output = float_wav(8000, 100);
  answer_with(output);
  const auto first = audio("render-1", gain_chain());
  ASSERT_TRUE(first.ok()) << first.error().message;
  const auto again = audio("render-1", gain_chain());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(**again, output);
  // Compares addresses: both answers must share one buffer.
  EXPECT_EQ(again->get(), first->get()) << "the kept result is answered, not a copy of it";
  EXPECT_EQ(plugins.runs(), 1u);

  // A failed job with another setting keeps the earlier result.
  plugins.install("exit 1");
  // Gain 2.0 makes this another chain, so the kept result does not apply and the helper, now
  // failing, has to run.
  EXPECT_FALSE(audio("render-1", gain_chain(2.0)).ok());
  EXPECT_EQ(plugins.runs(), 2u);
  // The installed helper still fails, so this can succeed only from the kept result; the unchanged
  // run count confirms it.
  EXPECT_TRUE(audio("render-1", gain_chain()).ok());
  EXPECT_EQ(plugins.runs(), 2u);
}

TEST_F(ChainAudio, ANewerRenderOrAnotherChainIsNeverAnsweredFromTheKeptResult) {
  // The two outputs differ only in sample value and both pass the output checks, so comparing
  // bytes tells a kept answer from a new one.
  const Bytes kept = float_wav(8000, 100, 2, 0.25f);
  const Bytes fresh = float_wav(8000, 100, 2, 0.5f);
  const struct {
    const char* changed;
    std::string render_id;  // the vocal's render when it is asked for again
    // Each row changes either the render id or the gain and leaves the other as it was, so each
    // part of the match is tested alone.
    double gain;
  } cases[] = {{"the vocal was rendered again", "render-2", 1.0}, {"a slot setting", "render-1", 2.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.changed);
    // Every row starts with nothing kept and with render-1 loaded, independent of the row before.
    jobs = vst3_chain::ChainAudioState::fresh();
    state = test_support::state_with_render("render-1", pcm_wav(8000, 100));
    answer_with(kept);
    ASSERT_TRUE(audio("render-1", gain_chain()).ok());
    state = test_support::state_with_render(c.render_id, pcm_wav(8000, 100));
    answer_with(fresh);
    // Counted after the first job, so the check below sees only what the second one adds.
    const std::size_t runs = plugins.runs();
    const auto again = audio(c.render_id, gain_chain(c.gain));
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(**again, fresh);
    EXPECT_EQ(plugins.runs(), runs + 1);
  }
  // The kept result names render-1, which is no longer loaded.
  state = test_support::state_with_render("render-3", pcm_wav(8000, 100));
  // The last row kept a result for exactly this id and gain. The refusal shows that the render
  // must still be loaded before a kept result is answered.
  const auto gone = audio("render-1", gain_chain(2.0));
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().message, NOT_LOADED);
}

// The output checks match those of a direct render, but the messages speak of the vocal chain. No
// row succeeds, so no kept result can answer a later one.
TEST_F(ChainAudio, RefusalsTable) {
  const struct {
    const char* name;
    Bytes output;
    std::string render_id;
    vst3::ChainSpec chain;
    std::string message;
  } cases[] = {
      {"empty chain", float_wav(8000, 100), "render-1", vst3::ChainSpec{}, "The vocal chain has no plugins."},
      {"render not loaded", float_wav(8000, 100), "render-9", gain_chain(), NOT_LOADED},
      {"mono output of a mono render", float_wav(8000, 100, 1), "render-1", gain_chain(),
       "The vocal chain returned an incompatible render."},
      {"NaN", float_wav(8000, 100, 2, std::numeric_limits<float>::quiet_NaN()), "render-1", gain_chain(),
       "The vocal chain returned invalid audio."},
  };
  for (const auto& test : cases) {
    answer_with(test.output);
    const auto result = audio(test.render_id, test.chain);
    ASSERT_FALSE(result.ok()) << test.name;
    EXPECT_EQ(result.error().message, test.message) << test.name;
  }
  expect_no_folder_left();
}

TEST_F(ChainAudio, AnOutputOfHalfAGibibytePassesTheSizeCheckAndOneByteMoreIsRefusedUnread) {
  // A WAV header of no frames stretched with zeros: read and then refused for its shape, or,
  // past the limit, refused for its size before it is read.
  const std::string header = plugins.write("header.wav", float_wav(8000, 0));
  // 536,870,912 is 512 × 1,048,576 bytes, and the limit includes it. The two messages show which
  // check refused the file.
  const struct {
    std::uint64_t bytes;
    std::string message;
  } cases[] = {
      {536'870'912, "The vocal chain returned an incompatible render."},
      {536'870'913, "The processed vocal exceeds the supported size."},
  };
  for (const auto& test : cases) {
    // `truncate` lengthens the copied header to the exact size with zero bytes, so no large
    // fixture has to be written out first.
    plugins.install("cp '" + header + "' \"$2/output.wav\"; truncate -s " + std::to_string(test.bytes) + " \"$2/output.wav\"");
    // Both rows ask for the same render and chain. The second still runs the helper, because a
    // refused output is not kept as a result.
    const auto result = audio("render-1", gain_chain());
    ASSERT_FALSE(result.ok()) << test.bytes;
    EXPECT_EQ(result.error().message, test.message) << test.bytes;
  }
}

}  // namespace
}  // namespace pelmora
