// The plugin host helper on real test bundles: scan, chain render (latency, parallel paths,
// sidechain, mix, bypass, sections), single-plugin render and the lines failures leave.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "support/plugin_host.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_fixture.hpp"

// Slots name the options they set; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace pelmora::test_support {
namespace {

constexpr std::uint32_t RATE = 48000;
// Not a multiple of any block size, so the last block is a short one.
constexpr std::size_t FRAMES = 48000 + 37;

// Amplitude rather than power decibels: -6 dB gives about 0.501 and -60 dB gives 0.001.
double db_factor(double db) { return std::pow(10.0, db / 20.0); }

// Interleaved left and right, with the right at half the left's level. Swapped channels or a mono
// mix would therefore show up in a comparison sample by sample.
std::vector<double> stereo_sine(double amplitude, double hz, std::size_t frames) {
  std::vector<double> samples;
  for (std::size_t i = 0; i < frames; ++i) {
    const double value = amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / RATE);
    samples.push_back(value);
    samples.push_back(value * 0.5);
  }
  return samples;
}

// A linear congruential generator with a fixed seed, so each call yields the same samples.
// Unsigned overflow supplies the modulus of 2^32. The upper 24 bits divided by 2^24 give [0, 1),
// which becomes [-0.4, 0.4) after the shift and scaling. Unlike a sine, noise does not line up
// with a delayed copy of itself, so a path that is late by a few frames leaves a large error.
std::vector<double> stereo_noise(std::size_t frames) {
  std::vector<double> samples;
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < 2 * frames; ++i) {
    state = state * 1664525u + 1013904223u;
    samples.push_back((static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.8);
  }
  return samples;
}

// In a WAV header format tag 3 means IEEE float, here with 32 bits per sample. The samples reach
// the helper without the rounding of an integer format, which keeps error limits near 1e-6
// meaningful.
std::vector<std::uint8_t> float_wav(const std::vector<double>& interleaved, std::uint16_t channels) {
  return wav_fixture::wav({3, false, channels, RATE, 32}, interleaved);
}

// One helper run as the tests see it. The output stays empty when read_wav gets nothing from the
// job folder, which is what the failure tests expect.
struct Rendered {
  HelperExit exit;
  std::string log_line;
  std::optional<FloatWav> output;
};

// Runs one chain through the job folder: the input, an optional key and the graph go in as files,
// and the log and output.wav come back out. The graph text is written unchecked, so a test can
// hand over a damaged one. The folder belongs to this call, so what the caller needs is copied
// into the result before returning.
Rendered render_chain(const std::string& graph, const std::vector<double>& input,
                      const std::optional<std::vector<double>>& key = std::nullopt) {
  TempDir job("quillmere-job");
  job.write("input.wav", float_wav(input, 2));
  if (key) job.write("key.wav", float_wav(*key, 2));
  job.write("graph.json", std::vector<std::uint8_t>(graph.begin(), graph.end()));
  const std::string log = job.path() + "/host.log";
  Rendered rendered;
  rendered.exit = run_helper({"render-chain", job.path()}, log);
  rendered.log_line = last_line(log);
  rendered.output = read_wav(job.path() + "/output.wav");
  return rendered;
}

// The largest difference between output and factor × input over [first, last) frames.
double largest_error(const FloatWav& output, const std::vector<double>& input, double factor, std::size_t first,
                     std::size_t last) {
  // Frames are turned into interleaved indices, so both channels are compared. The output must
  // hold at least `last` stereo frames, which the callers check first through
  // expect_stereo_float_of_input_length. An empty range gives 0.
  double worst = 0.0;
  for (std::size_t i = 2 * first; i < 2 * last; ++i) {
    worst = std::max(worst, std::fabs(static_cast<double>(output.samples[i]) - factor * input[i]));
  }
  return worst;
}

// The order matters: the status means something only after a normal exit, and the file's
// properties only once there is a file. A frame count of exactly 48037 shows that neither plugin
// latency nor the short last block lengthened or cut the output.
void expect_stereo_float_of_input_length(const Rendered& rendered) {
  ASSERT_TRUE(rendered.exit.exited);
  ASSERT_EQ(rendered.exit.status, 0) << rendered.log_line;
  ASSERT_TRUE(rendered.output.has_value());
  EXPECT_TRUE(rendered.output->is_float);
  EXPECT_EQ(rendered.output->channels, 2);
  EXPECT_EQ(rendered.output->sample_rate, RATE);
  ASSERT_EQ(rendered.output->frames(), FRAMES);
}

// Scans the bundles into a file with one JSON value per line. The helper's exit is not looked at,
// because a bundle may bring the scan down, and the lines written until then are what the tests
// examine.
std::vector<json::Value> scan_lines(const std::vector<std::string>& bundles) {
  TempDir folder("quillmere-scan");
  std::vector<std::string> args{"scan", folder.path() + "/scan.jsonl"};
  args.insert(args.end(), bundles.begin(), bundles.end());
  run_helper(args, "/dev/null");
  std::vector<json::Value> lines;
  std::string text = read_file_text(folder.path() + "/scan.jsonl");
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    // Without a final newline `end` is npos. The length is then larger than what is left, and
    // substr stops at the end of the text, so a last line cut short by a crash is still parsed.
    auto parsed = json::parse(std::string_view(text).substr(at, end - at));
    EXPECT_TRUE(parsed.ok());
    if (parsed.ok()) lines.push_back(parsed.value());
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// A missing key and a value that is not a string both give an empty string, so a comparison fails
// with a readable message instead of a null access. The value passed in must be an object.
std::string text_of(const json::Value& object, std::string_view key) {
  const json::Value* value = object.as_object().find(key);
  return value != nullptr && value->kind() == json::Value::Kind::String ? value->as_string() : "";
}

TEST(QuillmereScan, ListsEachBundlesClassesAfterItsLoadingLine) {
  struct Case {
    TestBundle bundle;
    const char* sub_categories;
  };
  const std::vector<Case> cases{{TEST_GAIN, "Fx"}, {TEST_DUCKER, "Fx|Dynamics"}, {TEST_TONE, "Instrument|Synth"}};
  std::vector<std::string> paths;
  for (const Case& c : cases) paths.push_back(test_bundle_path(c.bundle));
  paths.push_back(test_bundle_path(TEST_EMPTY));
  const auto lines = scan_lines(paths);
  ASSERT_EQ(lines.size(), 2 * paths.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].bundle.name);
    EXPECT_EQ(text_of(lines[2 * i], "path"), paths[i]);
    EXPECT_EQ(text_of(lines[2 * i], "status"), "loading");
    const json::Value& result = lines[2 * i + 1];
    EXPECT_EQ(text_of(result, "path"), paths[i]);
    EXPECT_EQ(text_of(result, "status"), "ok");
    const auto& classes = result.as_object().find("classes")->as_array();
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(text_of(classes[0], "classId"), cases[i].bundle.class_id);
    EXPECT_EQ(text_of(classes[0], "name"), cases[i].bundle.name);
    EXPECT_EQ(text_of(classes[0], "vendor"), "Pelmora Tests");
    EXPECT_EQ(text_of(classes[0], "subCategories"), cases[i].sub_categories);
    EXPECT_EQ(text_of(classes[0], "version"), "1.0.0");
  }
  const json::Value& empty = lines.back();
  EXPECT_EQ(text_of(empty, "status"), "failed");
  EXPECT_FALSE(text_of(empty, "error").empty());
}

TEST(QuillmereScan, ABundleThatAbortsOnLoadIsLeftInProgress) {
  const auto lines = scan_lines({test_bundle_path(TEST_GAIN), test_bundle_path(TEST_CRASH), test_bundle_path(TEST_DUCKER)});
  // The first bundle leaves two lines and the crashing one leaves its loading line alone. The
  // third bundle is not reached, so a loading line without a result names the bundle that ended
  // the scan.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(text_of(lines[1], "status"), "ok");
  EXPECT_EQ(text_of(lines[2], "path"), test_bundle_path(TEST_CRASH));
  EXPECT_EQ(text_of(lines[2], "status"), "loading");
}

TEST(QuillmereRender, GainAtMinusSixDbMeasuresSoWithTheInputsFrameCount) {
  struct Case {
    const char* name;
    double state_db;
    double slot_gain;
  };
  const Case cases[] = {
      {"the plugin's own gain", -6.0, 1.0},
      {"the slot's output level", 0.0, db_factor(-6.0)},
  };
  const auto input = stereo_sine(0.5, 1000.0, FRAMES);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rendered = render_chain(
        host_graph({graph_slot(TEST_GAIN, {.id = "g", .gain = c.slot_gain, .state = test_plugin_state(TEST_GAIN, c.state_db)})},
                   1.0, {}, {}, {}),
        input);
    expect_stereo_float_of_input_length(rendered);
    const auto out = *rendered.output;
    FloatWav in{2, RATE, true, std::vector<float>(input.begin(), input.end())};
    // The RMS ratio fixes the level but hardly notices a delay. The comparison by sample below
    // does: 64 frames are one and a third periods of 1 kHz, which would leave an error near 0.43
    // against the limit of 1e-6.
    const double db = 20.0 * std::log10(channel_rms(out, 0, 0, FRAMES) / channel_rms(in, 0, 0, FRAMES));
    EXPECT_NEAR(db, -6.0, 0.01);
    EXPECT_LT(largest_error(out, input, db_factor(-6.0), 0, FRAMES), 1e-6) << "64 frames of latency not compensated";
  }
}

TEST(QuillmereRender, DryAndLatentLanesSumWithoutCombFiltering) {
  const auto gain = [](const std::string& id) { return graph_slot(TEST_GAIN, {.id = id}); };
  struct Case {
    const char* name;
    std::string graph;
    double factor;
  };
  // The factors are sums of the parallel paths. In the second case the dry path gives 0.5, lane a
  // 1.0 and lane b 0.5, together 2.0. To add up sample by sample the dry path must wait another 64
  // frames and lane b 128, while the slots before and after add their latency to all paths alike.
  const Case cases[] = {
      {"dry beside a lane of 64 frames", host_graph({}, 1.0, {}, {graph_lane("a", 1.0, 1.0, {gain("a1")})}, {}), 2.0},
      {"pre and post around a dry path of 64 and lanes of 128 and 0",
       host_graph({gain("p")}, 0.5, {gain("d")},
                  {graph_lane("a", 1.0, 1.0, {gain("a1"), gain("a2")}), graph_lane("b", 0.5, 1.0, {})}, {gain("q")}),
       2.0},
  };
  const auto input = stereo_noise(FRAMES);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rendered = render_chain(c.graph, input);
    expect_stereo_float_of_input_length(rendered);
    EXPECT_LT(largest_error(*rendered.output, input, c.factor, 0, FRAMES), 1e-5);
  }
}

TEST(QuillmereRender, DuckerCutsOnlyWhereTheKeyIsLoud) {
  const auto input = stereo_sine(0.5, 440.0, FRAMES);
  // A key loud on its right channel alone from 0.4 s to 0.6 s, quiet elsewhere.
  std::vector<double> key(2 * FRAMES, 0.01);
  for (std::size_t i = 19200; i < 28800; ++i) key[2 * i + 1] += 0.8 * std::sin(2.0 * M_PI * 100.0 * i / RATE);
  struct Case {
    const char* name;
    bool sidechain;
    double keyed_db;
  };
  // The key file is supplied in both cases, so the second shows that its presence alone changes
  // nothing. With the sidechain on, both output channels must drop by 20 dB although the key is
  // loud on the right alone.
  const Case cases[] = {{"listening to the key", true, -20.0}, {"without the sidechain", false, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rendered = render_chain(
        host_graph({graph_slot(TEST_DUCKER, {.id = "duck", .sidechain = c.sidechain})}, 1.0, {}, {}, {}), input, key);
    expect_stereo_float_of_input_length(rendered);
    FloatWav in{2, RATE, true, std::vector<float>(input.begin(), input.end())};
    for (int channel = 0; channel < 2; ++channel) {
      SCOPED_TRACE(channel);
      // Input and output are measured over the same frames, so the level of the test tone cancels
      // out and the gain remains.
      const auto level = [&](std::size_t first, std::size_t last) {
        return 20.0 * std::log10(channel_rms(*rendered.output, channel, first, last) /
                                 channel_rms(in, channel, first, last));
      };
      EXPECT_NEAR(level(0, 19200), 0.0, 0.01) << "before the key";
      // The key's sine needs a few frames from its zero crossing to pass the threshold.
      EXPECT_NEAR(level(19200 + 480, 28800), c.keyed_db, 0.01) << "under the key";
      // 0.3 s after the key the ducker's 50 ms release has long let go.
      EXPECT_NEAR(level(43200, FRAMES), 0.0, 0.01) << "after the key";
    }
  }
}

TEST(QuillmereRender, MixBypassAndSectionLevelsShapeTheirSlotOrLane) {
  const std::string quiet = test_plugin_state(TEST_GAIN, -60.0);
  const std::string lane_gain = graph_slot(TEST_GAIN, {.id = "l"});
  struct Case {
    const char* name;
    std::string graph;
    double before;  // factor before 0.5 s
    double after;   // factor from 0.5 s on
  };
  // With the plugin at -60 dB, half mix gives 0.5 × 1 + 0.5 × 0.001 = 0.5005. Bypass must drop the
  // slot's gain of 2 as well as the plugin. The section cases set the dry path to 0, so the lane
  // alone is heard. In the last case the point at -1 s already sets 1 when the audio begins, and
  // the lane's own 2.0 does not show in the result.
  const Case cases[] = {
      {"bypass passes the whole slot by",
       host_graph({graph_slot(TEST_GAIN, {.id = "g", .bypass = true, .gain = 2.0, .state = quiet})}, 1.0, {}, {}, {}), 1.0,
       1.0},
      {"half mix blends the aligned dry share",
       host_graph({graph_slot(TEST_GAIN, {.id = "g", .mix = 0.5, .state = quiet})}, 1.0, {}, {}, {}), 0.5005, 0.5005},
      {"a send section", host_graph({}, 0.0, {}, {graph_lane("a", 1.0, 1.0, {lane_gain}, R"({"points":[[0.5,0.25]],"target":"send"})")}, {}),
       1.0, 0.25},
      {"return sections in any order",
       host_graph({}, 0.0, {}, {graph_lane("a", 1.0, 2.0, {lane_gain}, R"({"points":[[0.5,0],[-1,1]],"target":"return"})")}, {}),
       1.0, 0.0},
  };
  const auto input = stereo_noise(FRAMES);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rendered = render_chain(c.graph, input);
    expect_stereo_float_of_input_length(rendered);
    // The step must fall exactly on output frame 24000, with no ramp across it, although the
    // lane's plugin delays its audio by 64 frames.
    EXPECT_LT(largest_error(*rendered.output, input, c.before, 0, RATE / 2), 1e-5);
    EXPECT_LT(largest_error(*rendered.output, input, c.after, RATE / 2, FRAMES), 1e-5);
  }
}

TEST(QuillmereRender, FailuresEndTheLogWithTheReason) {
  struct Case {
    const char* name;
    std::string graph;
    std::string line;
  };
  const Case cases[] = {
      {"a plugin that aborts on load", host_graph({graph_slot(TEST_CRASH, {.id = "c"})}, 1.0, {}, {}, {}),
       "Crashing Test stopped the plugin host while loading"},
      {"settings of another plugin",
       host_graph({graph_slot(TEST_GAIN, {.id = "g", .state = test_plugin_state(TEST_DUCKER, 0.0)})}, 1.0, {}, {}, {}),
       "The settings of Pelmora Test Gain belong to another plugin"},
      {"a damaged graph", "{\"dry\":{}}", "The plugin chain's graph is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rendered = render_chain(c.graph, stereo_noise(64));
    // Even when a plugin aborts, the helper itself has to exit normally with a nonzero status, and
    // the reason must be the very last line of its log. The damaged graph is well-formed JSON that
    // lacks the expected parts.
    ASSERT_TRUE(rendered.exit.exited);
    EXPECT_NE(rendered.exit.status, 0);
    EXPECT_EQ(rendered.log_line, c.line);
    EXPECT_FALSE(rendered.output.has_value());
  }
}

TEST(QuillmereSingle, RendersTheNamedBundleWithItsStateToStereoFloat) {
  SinglePluginHome home(TEST_GAIN);
  TempDir job("quillmere-single");
  std::vector<double> mono;
  for (std::size_t i = 0; i < FRAMES; ++i) mono.push_back(0.5 * std::sin(2.0 * M_PI * 1000.0 * i / RATE));
  job.write("input.wav", wav_fixture::wav({1, false, 1, RATE, 24}, mono));
  const std::string state = test_plugin_state(TEST_GAIN, -6.0);
  job.write("state.json", std::vector<std::uint8_t>(state.begin(), state.end()));
  const auto exit = run_helper({"render", job.path(), "0", "0"}, job.path() + "/host.log", {home.environment()});
  ASSERT_TRUE(exit.exited);
  ASSERT_EQ(exit.status, 0) << last_line(job.path() + "/host.log");
  const auto output = read_wav(job.path() + "/output.wav");
  ASSERT_TRUE(output.has_value());
  EXPECT_TRUE(output->is_float);
  ASSERT_EQ(output->channels, 2);
  ASSERT_EQ(output->frames(), FRAMES);
  const auto input = read_wav(job.path() + "/input.wav");
  for (int channel = 0; channel < 2; ++channel) {
    // The input is mono, so both output channels are measured against its one channel. This also
    // shows that the mono signal reaches left and right at the same level.
    EXPECT_NEAR(20.0 * std::log10(channel_rms(*output, channel, 0, FRAMES) / channel_rms(*input, 0, 0, FRAMES)), -6.0,
                0.01);
  }
}

TEST(QuillmereSingle, WithoutTheBundleItFailsWithALine) {
  TempDir home("quillmere-empty-home");
  TempDir job("quillmere-single");
  job.write("input.wav", float_wav(stereo_noise(64), 2));
  // HOME points at an empty folder, so the bundle cannot be found there. The job has no state.json
  // either, yet the line must name the missing bundle.
  const auto exit = run_helper({"render", job.path(), "0", "0"}, job.path() + "/host.log", {"HOME=" + home.path()});
  ASSERT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 1);
  EXPECT_EQ(last_line(job.path() + "/host.log"), "The plugin bundle Nectar 4.vst3 is not installed");
}

}  // namespace
}  // namespace pelmora::test_support
