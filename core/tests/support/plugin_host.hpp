#pragma once
// Driving the plugin host helper from tests and benchmarks: runs it on a job folder with a
// bound, builds host graphs over the test bundles, and reads its float output back.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmora::test_support {

// The test bundles built beside the tests and their classes.
struct TestBundle {
  const char* bundle;  // folder name
  const char* class_id;
  const char* name;
};
inline constexpr TestBundle TEST_GAIN{"PelmoraTestGain.vst3", "50454C4D4F524154455354010000C0DE", "Pelmora Test Gain"};
inline constexpr TestBundle TEST_DUCKER{"PelmoraTestDucker.vst3", "50454C4D4F524154455354020000C0DE",
                                        "Pelmora Test Ducker"};
inline constexpr TestBundle TEST_TONE{"PelmoraTestTone.vst3", "50454C4D4F524154455354030000C0DE", "Pelmora Test Tone"};
inline constexpr TestBundle TEST_ABORT{"PelmoraTestAbort.vst3", "50454C4D4F524154455354040000C0DE", "Pelmora Test Abort"};
inline constexpr TestBundle TEST_STALL{"PelmoraTestStall.vst3", "50454C4D4F524154455354050000C0DE", "Pelmora Test Stall"};
inline constexpr TestBundle TEST_EMPTY{"PelmoraTestEmpty.vst3", "00000000000000000000000000000002", "Empty Test"};
inline constexpr TestBundle TEST_SLEEP{"PelmoraTestSleep.vst3", "00000000000000000000000000000003", "Sleeping Test"};
inline constexpr TestBundle TEST_CRASH{"PelmoraTestCrash.vst3", "00000000000000000000000000000001", "Crashing Test"};

std::string test_bundle_path(const TestBundle& bundle);

// The test plugins' state text for a level in dB (the gain's gain, the ducker's depth).
std::string test_plugin_state(const TestBundle& bundle, double level_db);
// The level a test plugin state text holds; nothing when it is not one.
std::optional<double> test_plugin_level(const std::string& state_text);

// A temporary HOME whose plugin folder holds the single-plugin bundle, made of a test
// plugin's module.
class SinglePluginHome {
 public:
  explicit SinglePluginHome(const TestBundle& plugin);
  ~SinglePluginHome();
  SinglePluginHome(const SinglePluginHome&) = delete;
  SinglePluginHome& operator=(const SinglePluginHome&) = delete;
  // The "HOME=…" environment entry.
  std::string environment() const { return "HOME=" + path_; }

 private:
  std::string path_;
};

struct SlotOptions {
  std::string id;
  bool bypass = false;
  double mix = 1.0;
  double gain = 1.0;
  std::optional<std::string> state;
  bool sidechain = false;
};
std::string graph_slot(const TestBundle& bundle, const SlotOptions& options);
// A lane; sections_json is the whole sections object text, or empty for none.
std::string graph_lane(const std::string& id, double send, double gain, const std::vector<std::string>& slots,
                       const std::string& sections_json = "");
std::string host_graph(const std::vector<std::string>& pre, double dry_gain, const std::vector<std::string>& dry,
                       const std::vector<std::string>& lanes, const std::vector<std::string>& post);

struct HelperExit {
  bool exited = false;  // false: it was still running at the bound and was killed
  int status = -1;
};

class HelperProcess {
 public:
  // Starts the helper with these arguments; its standard error goes to log_path, and
  // environment entries "NAME=value" are added to (or replace) the test's own.
  HelperProcess(const std::vector<std::string>& arguments, const std::string& log_path,
                const std::vector<std::string>& environment = {});
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  // Waits for the exit, at most `bound`; past it the helper is killed.
  HelperExit wait(std::chrono::milliseconds bound);

 private:
  int pid_ = -1;
};

HelperExit run_helper(const std::vector<std::string>& arguments, const std::string& log_path,
                      const std::vector<std::string>& environment = {},
                      std::chrono::milliseconds bound = std::chrono::seconds(120));

struct FloatWav {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  bool is_float = false;
  std::vector<float> samples;  // interleaved
  std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};
// Reads a 32-bit float or 16/24-bit PCM WAV file; nothing when it is not one.
std::optional<FloatWav> read_wav(const std::string& path);
std::string read_file_text(const std::string& path);

// The last line of a text file, without its line break.
std::string last_line(const std::string& path);

// The processes this test process started and has not waited for, running or ended.
std::vector<int> unreaped_children();

// RMS of one channel of interleaved audio over [first, last) frames.
double channel_rms(const FloatWav& audio, int channel, std::size_t first, std::size_t last);

}  // namespace pelmora::test_support
