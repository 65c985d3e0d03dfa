// The plugin commands with the real helper on the test bundles: the catalog of a temporary
// home, a chain render through the headless runner, and plugins that abort or hang.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "support/invoke_process.hpp"
#include "support/plugin_host.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_fixture.hpp"
#include "vst3/helper.hpp"
#include "vst3_chain/catalog.hpp"
#include "vst3_chain/render.hpp"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

// The framed body of `vst3_chain_render`: the chain's text, then the audio.
std::vector<std::uint8_t> chain_request(const std::string& chain, const std::vector<std::uint8_t>& audio) {
  std::vector<std::uint8_t> body;
  auto put = [&](std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) body.push_back(static_cast<std::uint8_t>(value >> shift));
  };
  put(static_cast<std::uint32_t>(chain.size()));
  body.insert(body.end(), chain.begin(), chain.end());
  put(static_cast<std::uint32_t>(audio.size()));
  body.insert(body.end(), audio.begin(), audio.end());
  return body;
}

// A chain of one slot of this bundle's class; `state` is the JSON text of the slot's state.
std::string one_slot_chain(const TestBundle& bundle, const std::string& state = "null") {
  return R"({"pre":[{"id":"g","classId":")" + std::string(bundle.class_id) + R"(","bypass":false,"mix":1,"gain":1,"state":)" +
         state + R"(}],"dry":{"gain":1,"slots":[]},"lanes":[],"post":[]})";
}

// A home whose plugin folder links the test bundles.
class RealHelper : public ::testing::Test {
 protected:
  RealHelper() {
    fs::create_directories(root.path() + "/home/.vst3");
    for (const auto& bundle : {TEST_GAIN, TEST_DUCKER, TEST_TONE, TEST_CRASH, TEST_EMPTY}) {
      fs::create_directory_symlink(test_bundle_path(bundle), root.path() + "/home/.vst3/" + bundle.bundle);
    }
  }
  std::string link(const TestBundle& bundle) const { return root.path() + "/home/.vst3/" + bundle.bundle; }

  TempDir root{"vst3-real"};
};

TEST_F(RealHelper, CatalogsTheTestBundlesAndAttributesTheCrash) {
  vst3::PluginPlaces places;
  places.resources = executable_folder();
  places.config = root.path() + "/config";
  places.home = root.path() + "/home";
  places.system_folders = {};
  auto state = vst3_chain::CatalogState::fresh();
  const auto entries = vst3_chain::scan_plugin_catalog(places, state, false);
  ASSERT_TRUE(entries.ok()) << entries.error().message;
  std::vector<std::pair<std::string, std::string>> listed;
  for (const auto& entry : *entries) listed.emplace_back(entry.info.name, entry.info.class_id);
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{{TEST_DUCKER.name, TEST_DUCKER.class_id},
                                                                      {TEST_GAIN.name, TEST_GAIN.class_id}}));
  const auto file = vst3_chain::read_catalog_file(places.config / "vst3-catalog.json");
  ASSERT_EQ(file.size(), 5u);
  EXPECT_EQ(file.at(link(TEST_CRASH)).error.value_or(""), "The plugin stopped the scanner while loading.");
  EXPECT_FALSE(file.at(link(TEST_EMPTY)).ok);
  EXPECT_TRUE(file.at(link(TEST_TONE)).ok);
  EXPECT_TRUE(file.at(link(TEST_TONE)).classes.empty()) << "an instrument is not listed";
}

TEST_F(RealHelper, RendersAChainThroughTheRunner) {
  constexpr std::uint32_t rate = 48000;
  constexpr std::size_t frames = 24000;
  std::vector<double> sine(frames);
  for (std::size_t i = 0; i < frames; ++i) sine[i] = 0.5 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / rate);
  const auto audio = wav_fixture::wav({3, false, 1, rate, 32}, sine);
  std::string state;
  json::append_string(state, test_plugin_state(TEST_GAIN, -6.0));
  const std::string body_file = root.write("body.bin", chain_request(one_slot_chain(TEST_GAIN, state), audio));
  const std::string output = root.path() + "/out.wav";

  InvokeProcess invoke({"HOME=" + root.path() + "/home", "XDG_CONFIG_HOME=" + root.path() + "/config"});
  const std::string answer = invoke.call(R"({"command":"vst3_chain_render","bodyFile":)" + json_string(body_file) +
                                         R"(,"saveBytes":)" + json_string(output) + "}");
  ASSERT_TRUE(ok_value(answer)) << answer;
  const auto rendered = read_wav(output);
  ASSERT_TRUE(rendered);
  EXPECT_TRUE(rendered->is_float);
  EXPECT_EQ(rendered->channels, 2);
  EXPECT_EQ(rendered->frames(), frames);
  const FloatWav in{1, rate, true, std::vector<float>(sine.begin(), sine.end())};
  const double db = 20.0 * std::log10(channel_rms(*rendered, 0, 0, frames) / channel_rms(in, 0, 0, frames));
  EXPECT_NEAR(db, -6.0, 0.01);
  EXPECT_TRUE(fs::exists(root.path() + "/config/local.pelmora.app/vst3-catalog.json"));
  EXPECT_EQ(invoke.finish(), 0);
}

// Plugin places on the real helper whose plugin folder holds these test bundles only.
vst3::PluginPlaces places_with(const TempDir& root, std::initializer_list<TestBundle> bundles) {
  vst3::PluginPlaces places;
  places.resources = executable_folder();
  places.config = root.path() + "/config";
  places.home = root.path() + "/home";
  places.system_folders = {};
  fs::create_directories(*places.home / ".vst3");
  for (const auto& bundle : bundles) {
    fs::create_directory_symlink(test_bundle_path(bundle), *places.home / ".vst3" / bundle.bundle);
  }
  return places;
}

// A plugin that aborts or stalls in its first block takes only the helper down: the abort is a
// clear error that names the plugin, the stall ends at the render's limit with its time-out
// text, and no helper is left running either way.
TEST(HelperFaults, APluginThatAbortsOrStallsWhileProcessingEndsOnlyItsRender) {
  const TempDir root("vst3-faults");
  vst3::PluginPlaces places = places_with(root, {TEST_ABORT, TEST_STALL});
  // Room to load and start the plugin on a loaded machine; the product allows 900 s.
  places.limits.render_chain = std::chrono::seconds(5);
  const auto catalog = vst3_chain::CatalogState::fresh();
  const auto jobs = vst3_chain::ChainAudioState::fresh();
  const std::vector<double> silence(4800, 0.0);
  const auto audio = wav_fixture::wav({3, false, 1, 48000, 32}, silence);
  const struct {
    TestBundle plugin;
    std::string message;
  } cases[] = {
      {TEST_ABORT,
       "The vocal chain could not render: Pelmora Test Abort stopped the plugin host while processing. Your source "
       "audio is unchanged."},
      {TEST_STALL, "Rendering the vocal chain timed out. Your source audio is unchanged."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin.name);
    const auto rendered = vst3_chain::vst3_chain_render(places, catalog, jobs, chain_request(one_slot_chain(c.plugin), audio));
    ASSERT_FALSE(rendered.ok());
    EXPECT_EQ(rendered.error().code, ErrorCode::InvalidInput);
    EXPECT_EQ(rendered.error().message, c.message);
    EXPECT_EQ(unreaped_children(), std::vector<int>{}) << "the helper is killed and waited for";
  }
}

// A bundle that never finishes loading holds the scan up to its limit only: it is recorded as
// the bundle that stopped the scanner, and the bundles after it are scanned in a run of their own.
TEST(HelperFaults, ABundleThatHangsOnLoadIsCutOffAtTheScanLimit) {
  const TempDir root("vst3-faults");
  vst3::PluginPlaces places = places_with(root, {TEST_GAIN, TEST_SLEEP, TEST_TONE});
  places.limits.scan = std::chrono::seconds(3);
  auto state = vst3_chain::CatalogState::fresh();
  const auto entries = vst3_chain::scan_plugin_catalog(places, state, false);
  ASSERT_TRUE(entries.ok()) << entries.error().message;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().info.class_id, TEST_GAIN.class_id);
  const auto file = vst3_chain::read_catalog_file(places.config / "vst3-catalog.json");
  const std::string home = *places.home / ".vst3" / "";
  ASSERT_EQ(file.size(), 3u);
  EXPECT_EQ(file.at(home + TEST_SLEEP.bundle).error.value_or(""), "The plugin stopped the scanner while loading.");
  EXPECT_TRUE(file.at(home + TEST_TONE.bundle).ok) << "scanned after the hang";
  EXPECT_EQ(unreaped_children(), std::vector<int>{});
}

}  // namespace
}  // namespace pelmora
