// Voice conversion end to end through the dispatcher, on a model folder the test builds with
// Debian's python3 (a virtual environment on the system's torch and faiss, a stand-in runtime
// with a known transform): connect, convert, reuse, the model changed, a refused checkpoint or
// index, a runtime that lacks a module, and a cancel in the middle of a job.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "support/rvc_model.hpp"
#include "support/temp_dir.hpp"

namespace pelmora::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TempDir;

using rvc_model::FIR_TAP;
using rvc_model::INDEX_GAIN;
using rvc_model::mono_24bit;
// At this rate voice(5) is 80000 samples.
constexpr std::uint32_t RATE = 16000;

// These texts are compared whole with the answers, so a change of wording in the dispatcher has to
// be made here too.
constexpr std::string_view MODEL_CHANGED = "The connected RVC model changed. Select its voice again in Harmonies.";
constexpr std::string_view CHANGED_DURING = "The RVC model or runtime changed during rendering. Select it again.";
constexpr std::string_view REFUSED_MODEL_FILE = "An RVC model file is empty or invalid.";
constexpr std::string_view CANCELLED = "RVC rendering cancelled. Native harmony is available.";
constexpr std::string_view REGION_FAILED = "Local RVC region rendering failed. Native harmony is available.";
constexpr std::string_view DISCONNECTED = "RVC worker disconnected.";
constexpr std::string_view EXITED = "RVC worker exited. Select the voice again to retry.";
constexpr std::string_view FILES_FAILED = "The local RVC files could not be read or written.";

// Stands in for the application: it gives the dispatcher its folders and records the events it
// emits. Jobs emit while the test thread reads, so the mutex guards each access to events_.
class RvcHost : public Host {
 public:
  // The four folders share one root, so the tests can look for stored jobs and the worker log
  // under root/cache.
  RvcHost(const std::string& root) : folders_{root + "/data", root + "/cache", root + "/resources", root + "/config"} {}
  const AppFolders& folders() const override { return folders_; }
  void request_exit(int) override {}
  bool restart() override { return false; }
  void send_channel(std::uint64_t, std::uint64_t, std::string) override {}
  void emit_event(std::string_view name, std::string value) override {
    std::lock_guard lock(mutex_);
    // Name and JSON are joined by one space, which lets a test compare a whole event with a single
    // string.
    events_.push_back(std::string(name) + " " + value);
  }
  std::vector<std::string> take_events() {
    std::lock_guard lock(mutex_);
    // Leaves the list empty, so the next call returns only what was emitted since this one.
    return std::exchange(events_, {});
  }
  // Counts without draining: the cancel test polls this and still compares the full list
  // afterwards.
  std::size_t event_count() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

 private:
  AppFolders folders_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

std::vector<double> voice(double seconds) { return rvc_model::voice(seconds, RATE); }
Bytes request_body(const std::vector<double>& samples) { return rvc_model::request_body(samples, RATE); }

// Shares one built model folder across the suite, while each test gets its own temp folder, host,
// pool and dispatcher. Cached jobs and inference counts therefore start from nothing in each test.
// A test that alters the model must work on a copy.
class RvcFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    models_ = new TempDir("rvc-models");
    ASSERT_TRUE(rvc_model::build(fs::path(models_->path()) / "model"));
  }
  static void TearDownTestSuite() { delete models_; }

  RvcFixture() : temp_("rvc-fixture"), host_(temp_.path()), pool_(2), dispatcher_(AudioState::fresh(), host_, pool_) {
    dispatcher_.rvc().any_folder->store(true);
    log_ = fs::path(temp_.path()) / "standin.log";
    ::setenv("PELMORA_RVC_STANDIN_LOG", log_.c_str(), 1);
  }
  ~RvcFixture() override {
    // Runs before the variables are unset and the members destroyed, since running jobs still use
    // the host and the pool. The two variables are set by single tests and cleared here, so a test
    // that returns early can't pass them on to the next.
    dispatcher_.close_and_wait();
    ::unsetenv("PELMORA_RVC_STANDIN_TOUCH");
    ::unsetenv("PELMORA_RVC_STANDIN_HOLD");
  }

  static fs::path model() { return fs::path(models_->path()) / "model"; }

  // Dispatches and blocks until the answer arrives. The callback holds the promise by reference,
  // which works because this frame stays alive while it waits.
  Answer call(std::string name, std::string args) {
    std::promise<Answer> answer;
    dispatcher_.dispatch(Call{std::move(name), JsonArgs{std::move(args)}, {}},
                         [&](Answer a) { answer.set_value(std::move(a)); });
    return answer.get_future().get();
  }
  std::string connect(const fs::path& folder) {
    // The path goes into the JSON unescaped, so it must hold no quote or backslash.
    const Answer answer = call("configure_rvc", R"({"request":{"path":")" + folder.native() + R"("}})");
    const auto* reply = std::get_if<JsonReply>(&answer);
    // An error answer becomes an empty key instead of a failure here; the caller's later checks
    // have to catch it.
    if (reply == nullptr) return {};
    return json::parse(reply->text)->as_object().find("modelKey")->as_string();
  }
  std::future<Answer> convert(Bytes body, const std::string& job, const std::string& model_key) {
    // Unlike call, this returns before the answer comes, so the callback shares ownership of the
    // promise to keep it alive.
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    dispatcher_.dispatch(Call{"rvc_harmony", std::move(body), {{"x-rvc-job", job}, {"x-rvc-model", model_key}}},
                         [answer](Answer a) { answer->set_value(std::move(a)); });
    return future;
  }
  std::size_t inference_calls() const {
    std::ifstream in(log_);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }
  // Any answer that isn't an AppError reads as "ok", so tests can compare a success and a failure
  // in the same way.
  static std::string message(const Answer& answer) {
    const auto* error = std::get_if<AppError>(&answer);
    return error == nullptr ? "ok" : error->message;
  }

  static TempDir* models_;
  // The order matters: the dispatcher is built from the host and the pool, so it is declared after
  // them and destroyed before them.
  TempDir temp_;
  RvcHost host_;
  JobPool pool_;
  Dispatcher dispatcher_;
  fs::path log_;
};
TempDir* RvcFixture::models_ = nullptr;

TEST_F(RvcFixture, ConvertsWithTheStandInTransformThenReusesTheJob) {
  const std::string key = connect(model());
  ASSERT_EQ(key.size(), 21u);
  const auto samples = voice(5);
  const Answer first = convert(request_body(samples), "job-1", key).get();
  ASSERT_EQ(message(first), "ok");
  const auto converted = mono_24bit(*std::get<SharedBytes>(first));
  ASSERT_EQ(converted.size(), samples.size());
  // Skips one second at each end: for 80000 samples it checks 16000 to 63999, where the transform
  // is the plain product of the two gains.
  for (std::size_t i = RATE; i + RATE < samples.size(); ++i) {
    ASSERT_NEAR(converted[i], samples[i] * FIR_TAP * INDEX_GAIN, 2e-3) << i;
  }
  const auto events = host_.take_events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events.back(),
            R"(rvc-progress {"jobId":"job-1","progress":{"done":3,"rendered":3,"reused":0,"silent":0,"total":3}})");
  const std::size_t calls = inference_calls();
  EXPECT_EQ(calls, 3u);

  // Same audio under another job id: the result must come from the cache, byte for byte, with one
  // cacheHit event and no new inference. The lookup thus doesn't depend on the id.
  const Answer again = convert(request_body(samples), "job-2", key).get();
  ASSERT_EQ(message(again), "ok");
  EXPECT_EQ(*std::get<SharedBytes>(again), *std::get<SharedBytes>(first));
  EXPECT_EQ(host_.take_events(), std::vector<std::string>{
      R"(rvc-progress {"jobId":"job-2","progress":{"cacheHit":true,"done":1,"rendered":0,"reused":1,"silent":0,"total":1}})"});
  EXPECT_EQ(inference_calls(), calls);
  const fs::path cache = fs::path(temp_.path()) / "cache" / "rvc-v2";
  std::size_t job_folders = 0;
  for (const auto& entry : fs::directory_iterator(cache)) {
    // Job folders are told apart by their 16-character names. The worker log in the same folder,
    // last-worker.log, has 15 and is passed over.
    if (entry.path().filename().native().size() == 16) {
      ++job_folders;
      EXPECT_TRUE(fs::exists(entry.path() / "report.json"));
    }
  }
  EXPECT_EQ(job_folders, 1u);

  // A job folder whose stored input differs from the request, damaged or under a colliding
  // key, is never answered from: the job converts again.
  for (const auto& entry : fs::directory_iterator(cache)) {
    if (entry.path().filename().native().size() != 16) continue;
    std::fstream input(entry.path() / "input.wav", std::ios::in | std::ios::out | std::ios::binary);
    // One byte in the middle is overwritten and the file keeps its length, so a check of size
    // alone would not notice. Opening for both reading and writing keeps the rest of the content.
    input.seekp(static_cast<std::streamoff>(fs::file_size(entry.path() / "input.wav") / 2));
    input.put('\x7f');
  }
  const Answer third = convert(request_body(samples), "job-3", key).get();
  ASSERT_EQ(message(third), "ok");
  EXPECT_EQ(*std::get<SharedBytes>(third), *std::get<SharedBytes>(first));
  const auto converted_again = host_.take_events();
  ASSERT_FALSE(converted_again.empty());
  EXPECT_EQ(converted_again.back().find("cacheHit"), std::string::npos) << converted_again.back();
}

TEST_F(RvcFixture, TouchedCheckpointIsAnotherModel) {
  const TempDir copy("rvc-copy");
  const fs::path folder = fs::path(copy.path()) / "model";
  // Works on a copy because the suite shares the original. Links are copied as links, so the
  // virtual environment still points at the system's files instead of duplicating them.
  fs::copy(model(), folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const std::string key = connect(folder);
  const fs::path checkpoint = folder / "checkpoints/best.pth";
  // The contents stay the same; the later write time alone must make the connected key stale,
  // before any inference runs.
  fs::last_write_time(checkpoint, fs::last_write_time(checkpoint) + 2s);
  const Answer answer = convert(request_body(voice(1)), "job", key).get();
  EXPECT_EQ(message(answer), MODEL_CHANGED);
  EXPECT_EQ(inference_calls(), 0u);
}

TEST_F(RvcFixture, ACheckpointReplacedDuringTheJobFailsItAndStopsTheWorker) {
  const TempDir copy("rvc-copy");
  const fs::path folder = fs::path(copy.path()) / "model";
  fs::copy(model(), folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const std::string key = connect(folder);
  ::setenv("PELMORA_RVC_STANDIN_TOUCH", (folder / "checkpoints/best.pth").c_str(), 1);
  // The variable is set before this call because a process gets its environment when it starts,
  // and the worker starts for the conversion, not on connect.
  const Answer answer = convert(request_body(voice(1)), "job", key).get();
  EXPECT_EQ(std::get<AppError>(answer).code, ErrorCode::InvalidInput);
  EXPECT_EQ(message(answer), CHANGED_DURING);
  // One inference ran, so the change was found after the work had begun and not by the check at
  // the start.
  EXPECT_EQ(inference_calls(), 1u);
  {
    // The slot is read under its lock, and the braces release it before the cache is inspected.
    auto slot = dispatcher_.rvc().worker->lock("test").value();
    EXPECT_FALSE(*slot) << "the worker of the old model is stopped";
  }
  for (const auto& entry : fs::directory_iterator(fs::path(temp_.path()) / "cache" / "rvc-v2")) {
    EXPECT_NE(entry.path().filename().native().size(), 16u) << "a job folder was stored: " << entry.path();
  }
}

TEST_F(RvcFixture, CheckpointCarryingCodeIsRefusedAndNeverRuns) {
  // A pickled callable, and a TorchScript archive, which torch runs even when asked for weights only.
  for (const std::string torchscript : {"", "checkpoints/best.pth"}) {
    SCOPED_TRACE(torchscript.empty() ? "pickled callable" : "TorchScript");
    const TempDir trapped("rvc-trap");
    const fs::path folder = fs::path(trapped.path()) / "model";
    // The trapped checkpoint would create this file if its code ran, so its absence is the proof
    // that nothing did.
    const fs::path marker = fs::path(trapped.path()) / "marker";
    ASSERT_TRUE(rvc_model::build(folder, marker, torchscript));
    const Answer answer = convert(request_body(voice(1)), "job", connect(folder)).get();
    ASSERT_TRUE(std::holds_alternative<AppError>(answer));
    EXPECT_EQ(std::get<AppError>(answer).code, ErrorCode::InvalidInput);
    EXPECT_EQ(message(answer), REFUSED_MODEL_FILE);
    EXPECT_FALSE(fs::exists(marker));
  }
}

TEST_F(RvcFixture, AModelFileDeclaringMoreThanItHoldsIsRefused) {
  // A weight placed far past its checkpoint's record once crashed the worker inside torch, and one
  // placed near it converted memory outside the file; an index claiming gigabytes from 93 bytes
  // had faiss allocate the claim.
  for (const std::string forgery : {"far", "near", "larger", "smaller", "index-2gib", "index-4tib"}) {
    SCOPED_TRACE(forgery);
    const TempDir forged("rvc-forged");
    const fs::path folder = fs::path(forged.path()) / "model";
    ASSERT_TRUE(rvc_model::build_forged(folder, forgery));
    const Answer answer = convert(request_body(voice(1)), "job-" + forgery, connect(folder)).get();
    ASSERT_TRUE(std::holds_alternative<AppError>(answer));
    EXPECT_EQ(std::get<AppError>(answer).code, ErrorCode::InvalidInput);
    EXPECT_EQ(message(answer), REFUSED_MODEL_FILE);
  }
  // The log is shared by all the forgeries in the loop, so zero here covers each of them.
  EXPECT_EQ(inference_calls(), 0u);
}

TEST_F(RvcFixture, ARuntimeWithoutAModuleKeepsTheMessageAndNamesTheModule) {
  const std::string key = connect(model());
  const fs::path kept = fs::path(temp_.path()) / "cache" / "rvc-v2" / "last-worker.log";
  struct Case {
    const char* module;
    // Holds each acceptable message, because the way a dying worker is noticed depends on timing.
    std::vector<std::string_view> messages;
  };
  const Case cases[] = {
      // Imported for the first region: the worker answers the job with its error line.
      {"torch", {REGION_FAILED}},
      // Imported before anything else: the worker dies at once. The job sees its output end or
      // its exit, whichever comes first, or, had it died before the job line was out, a failed
      // write.
      {"numpy", {DISCONNECTED, EXITED, FILES_FAILED}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    ::setenv("PELMORA_RVC_MISSING_MODULE", c.module, 1);
    // The failure line goes to this process's stderr, so the capture must span the whole
    // conversion, until its answer is in.
    testing::internal::CaptureStderr();
    const Answer answer = convert(request_body(voice(1)), std::string("job-") + c.module, key).get();
    const std::string errors = testing::internal::GetCapturedStderr();
    ::unsetenv("PELMORA_RVC_MISSING_MODULE");
    EXPECT_NE(std::find(c.messages.begin(), c.messages.end(), message(answer)), c.messages.end()) << message(answer);
    std::ifstream in(kept);
    const std::string log(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(log.find(std::string("ModuleNotFoundError: No module named '") + c.module + "'"), std::string::npos)
        << log;
    // Built from the message that actually came, so the line is checked exactly whichever ending
    // the job saw.
    EXPECT_EQ(errors, "pelmora: voice conversion failed: " + message(answer) + " The model folder's Python has no module \"" +
                          c.module + "\". Worker log: " + kept.native() + "\n");
  }
  EXPECT_EQ(inference_calls(), 0u);
}

TEST_F(RvcFixture, CancelInTheMiddleEndsTheJobAndTheWorker) {
  const std::string key = connect(model());
  // The worker's second region waits on this file, so only a job that stops its worker answers.
  struct Hold {
    fs::path file;
    // Also runs when an assertion returns early. The file then goes before the fixture's
    // destructor waits for the job, so a held worker can continue and the wait can end.
    ~Hold() { fs::remove(file); }
  } hold{fs::path(temp_.path()) / "hold"};
  std::ofstream(hold.file).close();
  ::setenv("PELMORA_RVC_STANDIN_HOLD", hold.file.c_str(), 1);
  auto answer = convert(request_body(voice(5)), "long-job", key);
  // The worker's runtime start comes first: slow on a machine loaded many times over.
  const auto deadline = std::chrono::steady_clock::now() + 180s;
  while (host_.event_count() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  // The first event comes after the first region, so from here the job is in the held second one.
  ASSERT_GT(host_.event_count(), 0u) << "the job never reported progress";
  ASSERT_EQ(std::get<JsonReply>(call("cancel_rvc", R"({"request":{"jobId":"long-job"}})")).text, "null");
  // The job sees its flag within one 50 ms step; the bound is only for a job that never does.
  ASSERT_EQ(answer.wait_for(60s), std::future_status::ready) << "the job waited for its held worker";
  const Answer result = answer.get();
  EXPECT_EQ(std::get<AppError>(result).code, ErrorCode::Cancelled);
  EXPECT_EQ(message(result), CANCELLED);
  // Exactly one event, 1 of 3 done: the cancelled region reported nothing.
  EXPECT_EQ(host_.take_events(),
            std::vector<std::string>{
                R"(rvc-progress {"jobId":"long-job","progress":{"done":1,"rendered":1,"reused":0,"silent":0,"total":3}})"})
      << "the job ended in its second region";
  {
    auto slot = dispatcher_.rvc().worker->lock("test").value();
    EXPECT_FALSE(*slot) << "the worker is stopped with its job";
  }
  const fs::path cache = fs::path(temp_.path()) / "cache" / "rvc-v2";
  for (const auto& entry : fs::directory_iterator(cache)) {
    // A cancelled job must also leave no half-written .tmp entry in the cache.
    EXPECT_FALSE(entry.path().filename().native().starts_with(".tmp")) << entry.path();
  }
}

}  // namespace
}  // namespace pelmora::commands
