// The single-plugin render and edit against a scripted helper.

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "support/plugin_fixture.hpp"
#include "vst3/single.hpp"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using test_support::float_wav;
using test_support::pcm_wav;
using Bytes = std::vector<std::uint8_t>;

// Runs whole render and edit jobs with a shell script in the helper's place, so each test decides
// what the helper writes, prints and exits with. The fixture's audio state knows the source as
// "render-1", and its plugin state lives through the whole test, which lets a repeated render be
// answered from an earlier one. The count of runs then shows whether a job reached the helper or
// was settled before it.
const std::string STATE = R"({"classId":"N","component":"c","controller":"d"})";

class SinglePlugin : public ::testing::Test {
 protected:
  // An empty folder of this name is enough for the bundle to count as installed.
  SinglePlugin() { fs::create_directories(*plugins.places.home / ".vst3" / "Nectar 4.vst3"); }

  vst3::Request request(std::optional<std::string> state = STATE, std::optional<double> position = std::nullopt) {
    return vst3::Request{"render-1", std::move(state), position, std::nullopt};
  }
  AppResult<Bytes> render(const vst3::Request& req) { return vst3::vst3_audio_job(plugins.places, audio, vst, req); }
  AppResult<std::optional<std::string>> edit(const vst3::Request& req) {
    return vst3::vst3_edit_job(plugins.places, audio, vst, req);
  }

  test_support::PluginRoot plugins;
  AudioState audio = test_support::state_with_render("render-1", pcm_wav(8000, 100));
  vst3::VstState vst = vst3::VstState::fresh();
};

TEST_F(SinglePlugin, ARepeatedRenderIsAnsweredWithoutTheHelperEvenWithoutTheBundle) {
  const Bytes output = float_wav(8000, 100);
  const std::string path = plugins.write("out.wav", output);
  // The script exits with 5 unless state.json holds the requested state, so a successful render
  // also proves that the state was passed on.
  plugins.install("[ \"$(cat \"$2/state.json\")\" = '" + STATE + "' ] || exit 5; cp '" + path + "' \"$2/output.wav\"");
  const auto first = render(request());
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(*first, output);
  fs::remove_all(*plugins.places.home / ".vst3" / "Nectar 4.vst3");
  const auto again = render(request());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, output);
  EXPECT_EQ(plugins.runs(), 1u);
  // One leading space leaves the JSON's meaning alone but changes its text. That is enough to miss
  // the earlier result, so the job looks for the bundle and finds it gone.
  const auto other = render(request(" " + STATE));
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().message, "Nectar 4 VST3 is not installed. Install it or bypass Nectar in Mix.");
}

TEST_F(SinglePlugin, RenderRefusalsTable) {
  // The files are written while the table is built, before any script runs. 268435456 is 256 *
  // 1024 * 1024: truncate grows a file with a header for no frames to exactly the limit, which
  // passes the size check and fails on its contents, while one byte more fails on size.
  const struct {
    const char* name;
    std::optional<std::string> state;
    std::string script;
    std::string message;
  } cases[] = {
      {"no state", std::nullopt, "exit 0", "Choose Nectar settings first."},
      {"state refused", "{}", "exit 0", "Incomplete Nectar settings."},
      {"exit 2 in render mode", STATE, "echo 'closed' >&2; exit 2",
       "Nectar could not finish: closed. Your source audio is unchanged."},
      {"last line empty", STATE, "printf 'one\\n\\n' >&2; exit 1", "Nectar could not finish: . Your source audio is unchanged."},
      {"empty log", STATE, "exit 1",
       "Nectar could not finish: The plugin host stopped unexpectedly.. Your source audio is unchanged."},
      {"24-bit output", STATE, "cp '" + plugins.write("pcm.wav", pcm_wav(8000, 100, 2)) + "' \"$2/output.wav\"",
       "Nectar returned an incompatible vocal render."},
      {"exactly 256 MiB, read and then refused for its shape", STATE,
       "cp '" + plugins.write("header.wav", float_wav(8000, 0)) + "' \"$2/output.wav\"; truncate -s 268435456 \"$2/output.wav\"",
       "Nectar returned an incompatible vocal render."},
      {"one byte over 256 MiB", STATE, "truncate -s 268435457 \"$2/output.wav\"",
       "Processed vocal exceeds the supported size."},
      {"NaN", STATE,
       "cp '" + plugins.write("nan.wav", float_wav(8000, 100, 2, std::numeric_limits<float>::quiet_NaN())) +
           "' \"$2/output.wav\"",
       "Nectar returned invalid audio."},
  };
  for (const auto& test : cases) {
    plugins.install(test.script);
    const auto result = render(request(test.state));
    ASSERT_FALSE(result.ok()) << test.name;
    EXPECT_EQ(result.error().operation, "vst3") << test.name;
    EXPECT_EQ(result.error().message, test.message) << test.name;
  }
  // Seven of the nine cases send the same request, yet each starts the helper, so a failed render
  // is not kept as an answer.
  EXPECT_EQ(plugins.runs(), 7u) << "the state checks come before any run";
}

TEST_F(SinglePlugin, EditAnswersTheNewStateOrNullWhenClosed) {
  // The script exits with 7 unless it gets 600 and 0 as its third and fourth arguments. This also
  // shows that 600 itself is allowed and that an edit, unlike a render, may start without a state.
  plugins.install("[ \"$3\" = 600 ] && [ \"$4\" = 0 ] || exit 7\nprintf '%s' '" + STATE + "' > \"$2/result.json\"");
  const auto accepted = edit(request(std::nullopt, 600.0));
  ASSERT_TRUE(accepted.ok()) << accepted.error().message;
  EXPECT_EQ(accepted->value_or("none"), STATE);

  // In an edit, exit code 2 means the window was closed and gives an empty success; the render
  // table expects a failure for the same code.
  plugins.install("exit 2");
  const auto closed = edit(request());
  ASSERT_TRUE(closed.ok()) << closed.error().message;
  EXPECT_FALSE(closed->has_value());

  plugins.install("echo '{}' > \"$2/result.json\"");
  const auto refused = edit(request());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Incomplete Nectar settings.");
  EXPECT_EQ(plugins.runs(), 3u);
}

TEST_F(SinglePlugin, APositionOutsideTenMinutesIsRefusedBeforeTheHelper) {
  plugins.install("exit 0");
  // 600.5 lies just past the limit. NaN is tried as well because every ordering comparison with it
  // is false, so a check for "too small or too large" alone would let it through.
  for (const double position : {600.5, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    const auto result = edit(request(std::nullopt, position));
    ASSERT_FALSE(result.ok()) << position;
    EXPECT_EQ(result.error().message, "Invalid preview position.") << position;
  }
  EXPECT_EQ(plugins.runs(), 0u);
}

}  // namespace
}  // namespace pelmora
