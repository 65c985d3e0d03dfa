// Voice conversion through the headless runner on the test model folder: its test-only switch
// in place of the folder dialog, the converted voice and its progress lines, and the reuse.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "support/invoke_process.hpp"
#include "support/rvc_model.hpp"
#include "support/temp_dir.hpp"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using test_support::InvokeProcess;
using test_support::TempDir;
constexpr std::uint32_t RATE = 16000;

// An unreadable path gives an empty vector rather than an error, so comparing two missing files
// would pass. Here the earlier fs::file_size call throws if "first.wav" was never saved.
std::vector<std::uint8_t> contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The JSON writer adds the surrounding quotes and escapes the path, so the result is spliced into
// a request line as it is, without quotes of its own.
std::string quoted(const fs::path& path) { return json::write_text(json::Value::string(path.native())); }

std::string configure_line(const fs::path& folder) {
  return R"({"command":"configure_rvc","args":{"request":{"path":)" + quoted(folder) + "}}}";
}

TEST(RvcInvoke, ConfigureConvertAndReuse) {
  const TempDir dir("rvc-invoke");
  const fs::path root = dir.path();
  ASSERT_TRUE(rvc_model::build(root / "model"));
  // Both runner processes get the same data and cache folders below the temporary one, which keeps
  // the settings and cached audio of a real user out of the test.
  const std::vector<std::string> environment = {"XDG_DATA_HOME=" + (root / "data").native(),
                                                "XDG_CACHE_HOME=" + (root / "cache").native()};
  {
    // Without the switch only a folder picked in the folder dialog may be connected.
    InvokeProcess unpicked(environment);
    EXPECT_EQ(unpicked.call(configure_line(root / "model")),
              R"({"error":{"code":"invalid_input","message":"Choose the local RVC folder in the folder dialog.","operation":"rvc_harmony"}})");
    // A null status after the refusal shows that the failed configure left no connection behind
    // for the next process.
    EXPECT_EQ(unpicked.call(R"({"command":"rvc_status"})"), R"({"ok":null})");
  }
  InvokeProcess invoke(environment, {"--rvc-any-folder"});
  const auto configured = json::parse(invoke.call(configure_line(root / "model")));
  ASSERT_TRUE(configured.ok());
  // The key is read from the answer because the convert requests must name this model in their
  // "x-rvc-model" header.
  const std::string key = configured->as_object().find("ok")->as_object().find("modelKey")->as_string();
  EXPECT_EQ(invoke.call(R"({"command":"rvc_status"})"),
            R"({"ok":{"modelKey":")" + key + R"(","modelName":"Local trained voice"}})");

  const auto samples = rvc_model::voice(3, RATE);
  const auto body = rvc_model::request_body(samples, RATE, R"({"layoutKey":"lead|h1","markers":[1.9]})");
  std::ofstream(root / "body.bin", std::ios::binary).write(reinterpret_cast<const char*>(body.data()),
                                                         static_cast<std::streamsize>(body.size()));
  // Both jobs send the same body file and model key and differ only in job id and target path,
  // which is what lets the second one hit the cache.
  auto convert = [&](const std::string& job, const fs::path& saved) {
    return invoke.call(R"({"command":"rvc_harmony","bodyFile":)" + quoted(root / "body.bin") +
                       R"(,"headers":{"x-rvc-job":")" + job + R"(","x-rvc-model":")" + key +
                       R"("},"saveBytes":)" + quoted(saved) + "}");
  };
  const std::string first = convert("job-1", root / "first.wav");
  EXPECT_EQ(first, R"({"ok":{"bytes":)" + std::to_string(fs::file_size(root / "first.wav")) + "}}");
  EXPECT_EQ(invoke.pushed(), (std::vector<std::string>{
      R"({"event":"rvc-progress","payload":{"jobId":"job-1","progress":{"done":1,"rendered":1,"reused":0,"silent":0,"total":2}}})",
      R"({"event":"rvc-progress","payload":{"jobId":"job-1","progress":{"done":2,"rendered":2,"reused":0,"silent":0,"total":2}}})"}));
  const auto converted = rvc_model::mono_24bit(contents(root / "first.wav"));
  ASSERT_EQ(converted.size(), samples.size());
  // Half a second, 8000 samples, is left out at both ends. The bound is written as a sum because
  // size() - RATE / 2 would wrap around for a shorter result. In between, a converted sample is
  // the input scaled by the two gains of the test model.
  for (std::size_t i = RATE / 2; i + RATE / 2 < samples.size(); ++i) {
    ASSERT_NEAR(converted[i], samples[i] * rvc_model::FIR_TAP * rvc_model::INDEX_GAIN, 2e-3) << i;
  }

  convert("job-2", root / "second.wav");
  // The list holds just the line of job-2, so the earlier pushed() call must have taken the lines
  // of job-1 away. A hit reports one step of one as reused instead of the two rendered before.
  EXPECT_EQ(invoke.pushed(), (std::vector<std::string>{
      R"({"event":"rvc-progress","payload":{"jobId":"job-2","progress":{"cacheHit":true,"done":1,"rendered":0,"reused":1,"silent":0,"total":1}}})"}));
  EXPECT_EQ(contents(root / "second.wav"), contents(root / "first.wav"));
  EXPECT_EQ(invoke.finish(), 0);
}

}  // namespace
}  // namespace pelmora
