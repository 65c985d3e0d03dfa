// The helper's plugin window under Xvfb (CTest runs it on a display of its own): the test gain has no
// view of its own, so its parameter panel opens; accept hands back the edited state, which
// renders differently, and closing hands back nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "support/plugin_host.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_fixture.hpp"

namespace pelmora::test_support {
namespace {

constexpr std::uint32_t RATE = 48000;
constexpr std::size_t FRAMES = 4800;

std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  return out;
}

// The id of the visible window with this exact title, waiting for it at most `bound`.
std::string wait_for_window(const std::string& title, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string id = command_output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
    if (!id.empty()) return id.substr(0, id.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

// A job folder over a temporary HOME that holds the single-plugin bundle.
class EditJob {
 public:
  explicit EditJob(const TestBundle& plugin = TEST_GAIN) : plugin_(plugin), home_(plugin), job_("quillmere-edit") {
    std::vector<double> mono;
    for (std::size_t i = 0; i < FRAMES; ++i) mono.push_back(0.5 * std::sin(2.0 * M_PI * 1000.0 * i / RATE));
    job_.write("input.wav", wav_fixture::wav({1, false, 1, RATE, 24}, mono));
  }
  void set_state(const std::string& state) const {
    job_.write("state.json", std::vector<std::uint8_t>(state.begin(), state.end()));
  }
  std::string path(const std::string& name) const { return job_.path() + "/" + name; }
  std::vector<std::string> environment() const { return {home_.environment(), "NO_AT_BRIDGE=1"}; }
  const std::string& folder() const { return job_.path(); }
  const TestBundle& plugin() const { return plugin_; }

 private:
  TestBundle plugin_;
  SinglePluginHome home_;
  TempDir job_;
};

// Edits with the given keys typed into the window; answers the exit.
HelperExit edit_with_keys(const EditJob& job, const std::string& keys) {
  HelperProcess helper({"edit", job.folder(), "12.5", "1"}, job.path("host.log"), job.environment());
  const std::string window = wait_for_window(job.plugin().name, std::chrono::seconds(30));
  EXPECT_FALSE(window.empty()) << "no window; host.log: " << last_line(job.path("host.log"));
  if (window.empty()) return {};
  command_output("xdotool windowfocus " + window + " key --delay 50 " + keys);
  return helper.wait(std::chrono::seconds(30));
}

double rendered_db(const EditJob& job) {
  const auto exit = run_helper({"render", job.folder(), "0", "0"}, job.path("host.log"), job.environment());
  EXPECT_TRUE(exit.exited && exit.status == 0) << last_line(job.path("host.log"));
  const auto output = read_wav(job.path("output.wav"));
  const auto input = read_wav(job.path("input.wav"));
  if (!output || !input) return 0.0;
  return 20.0 * std::log10(channel_rms(*output, 0, 0, FRAMES) / channel_rms(*input, 0, 0, FRAMES));
}

TEST(QuillmereEditWindow, AcceptReturnsTheEditedStateWhichChangesTheRender) {
  EditJob job;
  job.set_state(test_plugin_state(TEST_GAIN, -6.0));
  EXPECT_NEAR(rendered_db(job), -6.0, 0.01);
  // Home moves the focused gain slider to its lowest value, -60 dB.
  const auto exit = edit_with_keys(job, "Home alt+a");
  ASSERT_TRUE(exit.exited);
  ASSERT_EQ(exit.status, 0) << last_line(job.path("host.log"));
  const std::string result = read_file_text(job.path("result.json"));
  ASSERT_EQ(test_plugin_level(result), -60.0) << result;
  EXPECT_NE(result.find(TEST_GAIN.class_id), std::string::npos);
  job.set_state(result);
  EXPECT_NEAR(rendered_db(job), -60.0, 0.01);
}

TEST(QuillmereEditWindow, EditsInASeparateControllerReachTheSavedComponentState) {
  EditJob job(TEST_DUCKER);
  const auto exit = edit_with_keys(job, "Home alt+a");
  ASSERT_TRUE(exit.exited);
  ASSERT_EQ(exit.status, 0) << last_line(job.path("host.log"));
  const std::string result = read_file_text(job.path("result.json"));
  // The processor learns the depth only from the parameter change the window hands on.
  EXPECT_EQ(test_plugin_level(result), -60.0) << result;
  EXPECT_NE(result.find(TEST_DUCKER.class_id), std::string::npos);
  EXPECT_NE(result.find("\"controller\":\"Q1RMMQ==\""), std::string::npos) << "the controller's own state";
}

TEST(QuillmereEditWindow, ClosingWithoutAcceptExitsWithTwoAndNoResult) {
  EditJob job;
  const auto exit = edit_with_keys(job, "Home Escape");
  ASSERT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 2);
  EXPECT_FALSE(std::filesystem::exists(job.path("result.json")));
}

}  // namespace
}  // namespace pelmora::test_support
