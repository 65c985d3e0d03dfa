// The worker process and its exchange, with a scripted shell program in place of Python: what
// it prints decides how the job ends.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "rvc/keys.hpp"
#include "rvc/messages.hpp"
#include "rvc/state.hpp"
#include "rvc/worker.hpp"
#include "rvc/worker_log.hpp"
#include "support/temp_dir.hpp"

namespace pelmora::rvc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TempDir;

// What a failed job tells the user, word for word.
constexpr std::string_view CANNOT_START = "The local RVC Python runtime could not start.";
constexpr std::string_view CANCELLED = "RVC rendering cancelled. Native harmony is available.";
constexpr std::string_view TOO_LONG = "RVC took too long.";
constexpr std::string_view REGION_FAILED = "Local RVC region rendering failed. Native harmony is available.";
// Tests in which the worker dies during a job accept this text or EXITED, because they do not fix
// which sign of its end is noticed first.
constexpr std::string_view DISCONNECTED = "RVC worker disconnected.";
constexpr std::string_view EXITED = "RVC worker exited. Select the voice again to retry.";
constexpr std::string_view EMPTY_MODEL_FILE = "An RVC model file is empty or invalid.";

// A model folder whose interpreter is a shell script: it reads the job line, then runs `body`.
struct FakeRuntime {
  // `read line` holds the script until a job line arrives, so nothing in `body` is printed before
  // a job has been sent. The script does not look at what it read, which is why the bodies spell
  // out the job id themselves.
  explicit FakeRuntime(const std::string& body) : temp("rvc-worker") {
    const fs::path python = fs::path(temp.path()) / "model" / INTERPRETER;
    fs::create_directories(python.parent_path());
    // The stream is a temporary and closes at the end of this statement. Linux refuses to execute
    // a file that is still open for writing.
    std::ofstream(python) << "#!/bin/sh\nread line\n" << body << "\n";
    fs::permissions(python, fs::perms::owner_all);
    cache = fs::path(temp.path()) / "rvc-v2";
    fs::create_directories(cache);
  }
  Setup setup() const { return Setup{fs::path(temp.path()) / "model"}; }
  // Unwraps the result unchecked, for tests in which the start has to succeed;
  // StartFailureLeavesNothing calls start_rvc_worker itself to see the error.
  WorkerSlot start(const std::string& key = "k|r") const { return start_rvc_worker(setup(), key, cache).value(); }

  TempDir temp;
  fs::path cache;
};

// The default id is the one the scripts echo, since replies under another id are ignored. It is
// pasted into the JSON unescaped, so it must hold no quote or backslash.
json::Value job_line(const std::string& id = "0123456789abcdef") {
  return json::parse(R"({"id":")" + id + R"(","input":"in.wav","output":"out.wav","setup":{}})").value();
}

struct Exchange {
  AppResult<void> result;
  std::vector<std::string> progress;
};

// Progress values are kept as JSON text in order of arrival, so a test can compare the whole list
// with plain strings.
Exchange run(RvcWorker& worker, const CancelFlag& cancelled = CancelFlag(), std::chrono::milliseconds limit = JOB_LIMIT) {
  Exchange out{{}, {}};
  out.result = run_rvc_job(worker, job_line(), cancelled,
                           [&](const json::Value& value) { out.progress.push_back(json::write_text(value)); }, limit);
  return out;
}

std::string message(const Exchange& r) { return r.result.ok() ? "ok" : r.result.error().message; }

TEST(RvcWorker, ForeignAndUnreadableLinesAreIgnored) {
  // Four lines to pass over come first: text that is not JSON, a completion for another id, a
  // numeric id, and an array in place of an object. Taking the second would end the job without
  // progress. The closing sleep keeps the process alive, so the result comes from the lines and
  // not from an exit.
  const FakeRuntime runtime(R"(echo 'not json'
echo '{"id":"other","complete":true}'
echo '{"id":1,"error":"x"}'
echo '["0123456789abcdef"]'
echo '{"id":"0123456789abcdef","progress":{"done":1,"total":2}}'
echo '{"id":"0123456789abcdef","progress":{"done":2,"total":2},"complete":true}'
sleep 30)");
  auto worker = runtime.start();
  const Exchange r = run(*worker);
  EXPECT_EQ(message(r), "ok");
  // The last line carries progress and completion together, and its progress is still delivered
  // before the job ends: two entries, not one.
  EXPECT_EQ(r.progress, (std::vector<std::string>{R"({"done":1,"total":2})", R"({"done":2,"total":2})"}));
}

TEST(RvcWorker, ErrorLinesFailTheJob) {
  // The error outweighs `"complete":true` on the same line, and the user gets the fixed message
  // instead of the line's own text.
  const FakeRuntime plain(R"(echo '{"id":"0123456789abcdef","error":"Local RVC region rendering failed.","complete":true}'; sleep 30)");
  auto worker = plain.start();
  EXPECT_EQ(message(run(*worker)), REGION_FAILED);
  // Here the reason selects the message; the error text "x" has no part in it.
  const FakeRuntime refused(R"(echo '{"id":"0123456789abcdef","error":"x","reason":"model-file"}'; sleep 30)");
  auto refusing = refused.start();
  EXPECT_EQ(message(run(*refusing)), EMPTY_MODEL_FILE);
}

TEST(RvcWorker, KilledWorkerEndsTheJobAtOnce) {
  const FakeRuntime runtime(R"(echo '{"id":"0123456789abcdef","progress":{"done":0,"total":1}}'; sleep 30)");
  auto worker = runtime.start();
  // SIGKILL reaches the shell alone. A sleep it started can live on and hold the output pipe open,
  // so the job cannot count on end of file to learn of the death.
  const pid_t pid = worker->pid();
  // Killed once it has the job; a job that waited on for the worker would end at its limit.
  const AppResult<void> result = run_rvc_job(
      *worker, job_line(), CancelFlag(), [&](const json::Value&) { ::kill(pid, SIGKILL); }, 20s);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().message == DISCONNECTED || result.error().message == EXITED) << result.error().message;
}

TEST(RvcWorker, LimitAndCancelStopTheExchange) {
  const FakeRuntime runtime("sleep 30");
  auto worker = runtime.start();
  EXPECT_EQ(message(run(*worker, CancelFlag(), 150ms)), TOO_LONG);
  // Set before the job starts, so the second exchange on this worker must end as cancelled
  // although its limit is the long default.
  const CancelFlag cancelled(true);
  const Exchange r = run(*worker, cancelled);
  EXPECT_EQ(r.result.error().code, ErrorCode::Cancelled);
  EXPECT_EQ(message(r), CANCELLED);
}

TEST(RvcWorker, TheChildGetsOnlyItsThreeStreams) {
  const TempDir temp("rvc-fd");
  const int inherited = ::open(temp.path().c_str(), O_RDONLY);  // without close-on-exec
  // 0 to 2 are the streams the child is meant to have, so a descriptor among them would prove
  // nothing.
  ASSERT_GE(inherited, 3);
  // The script looks itself up under /proc/$$ and answers with an error if the parent's descriptor
  // number is open there too.
  const FakeRuntime runtime("echo oops >&2; if [ -e /proc/$$/fd/" + std::to_string(inherited) +
                            " ]; then echo '{\"id\":\"0123456789abcdef\",\"error\":\"fd\"}'; "
                            "else echo '{\"id\":\"0123456789abcdef\",\"complete\":true}'; fi; sleep 30");
  auto worker = runtime.start();
  EXPECT_EQ(message(run(*worker)), "ok");
  ::close(inherited);
  const fs::path folder = worker->folder();
  EXPECT_TRUE(fs::exists(folder / "worker.py"));
  EXPECT_TRUE(fs::exists(folder / "setup.json"));
  // The script writes "oops" before its reply, so the text is in the log by the time the job has
  // ended.
  std::ifstream log(folder / "worker.log");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), {}), "oops\n");
}

TEST(RvcWorker, SameKeySameProcessOtherKeyNewOne) {
  const FakeRuntime runtime("sleep 30");
  WorkerSlot slot;
  ASSERT_TRUE(reuse_rvc_worker(slot, runtime.setup(), "a|r", runtime.cache).ok());
  const pid_t first = slot->pid();
  const fs::path first_folder = slot->folder();
  ASSERT_TRUE(reuse_rvc_worker(slot, runtime.setup(), "a|r", runtime.cache).ok());
  EXPECT_EQ(slot->pid(), first);
  // Another key stops the old worker and removes its folder before the slot holds the new one.
  ASSERT_TRUE(reuse_rvc_worker(slot, runtime.setup(), "b|r", runtime.cache).ok());
  EXPECT_NE(slot->pid(), first);
  EXPECT_NE(slot->folder(), first_folder);
  EXPECT_FALSE(fs::exists(first_folder));
  ::kill(slot->pid(), SIGKILL);
  const pid_t killed = slot->pid();
  // An exited worker is replaced by the next job that needs it.
  for (int i = 0; i < 100 && !slot->exited().value(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(reuse_rvc_worker(slot, runtime.setup(), "b|r", runtime.cache).ok());
  EXPECT_NE(slot->pid(), killed);
}

// Whether this process may choose the next pid: the kernel hands out the one after
// ns_last_pid, which only a privileged process may set.
bool can_choose_pids() {
  std::fstream last("/proc/sys/kernel/ns_last_pid");
  pid_t current = 0;
  // Writing back the value just read tests the permission without moving the counter. The flush
  // matters: a refused write shows in the stream state only once it reaches the kernel.
  return static_cast<bool>(last >> current) && static_cast<bool>(last << current << std::flush);
}

// Starts a process that takes this pid, which must be free; none when another process took it
// first.
std::optional<pid_t> take_pid(pid_t wanted) {
  // For a wanted pid of 4321 this writes 4320, and the next fork gets 4321 unless another process
  // starts in between.
  std::ofstream("/proc/sys/kernel/ns_last_pid") << wanted - 1 << std::flush;
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  if (child == wanted) return child;
  // A child with the wrong pid is killed and reaped here, so retries leave no processes behind. A
  // failed fork gives -1 and falls through to none.
  if (child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  return std::nullopt;
}

TEST(RvcWorker, StoppingAReapedWorkerLeavesTheNextOwnerOfItsPidAlone) {
  if (!can_choose_pids()) GTEST_SKIP() << "the next pid cannot be chosen here (that needs CAP_SYS_ADMIN)";
  const FakeRuntime runtime("exit 0");
  // A busy machine may start a process of its own on the freed pid first: then again.
  for (int attempt = 0; attempt < 20; ++attempt) {
    auto worker = runtime.start();
    const Exchange r = run(*worker);
    EXPECT_TRUE(message(r) == DISCONNECTED || message(r) == EXITED) << message(r);
    for (int i = 0; i < 500 && !worker->exited().value_or(false); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(worker->exited().value_or(false));
    // The pid becomes free only once the exited worker has been reaped; until then the kernel
    // keeps it for the zombie.
    const auto taker = take_pid(worker->pid());
    if (!taker) continue;
    worker.reset();
    // With WNOHANG, 0 means the child is still running; its pid would come back if stopping the
    // worker had killed it.
    EXPECT_EQ(::waitpid(*taker, nullptr, WNOHANG), 0) << "the process now holding the pid was killed";
    ::kill(*taker, SIGKILL);
    ::waitpid(*taker, nullptr, 0);
    return;
  }
  FAIL() << "another process took the freed pid every time";
}

// A worker's log goes with its folder; the end of it, from a whole line on, stays beside the
// worker folders until the next worker goes, and a failed job names its cause from it.
TEST(RvcWorker, AStoppedWorkersLogIsKeptAndNamesTheCause) {
  const std::string error_line = R"(echo '{"id":"0123456789abcdef","error":"x"}'; sleep 30)";
  // 10,000 lines of 32 to 35 bytes, 348,890 in all. The kept log must still begin with "warning ",
  // that is, at the start of a line.
  const std::string chatter = "i=0; while [ $i -lt 10000 ]; do echo \"warning $i from a chatty runtime\" >&2; i=$((i+1)); done; ";
  struct Case {
    const char* proves;
    std::string body;
    std::string log_start, log_end;  // of the kept log
    std::string cause;               // what the line on standard error says of it
  };
  // The tab and the blank last line are deliberate: the reported cause shows the tab as a space
  // and skips the blank line.
  const std::string traceback = "Traceback\nRuntimeError: out of\tmemory\n\n";
  const Case cases[] = {
      {"a missing module after much chatter", chatter + "echo \"ModuleNotFoundError: No module named 'torch.nn'\" >&2; " + error_line,
       "warning ", "ModuleNotFoundError: No module named 'torch.nn'\n", " The model folder's Python has no module \"torch.nn\"."},
      {"another failure, by its last line", "printf 'Traceback\\nRuntimeError: out of\\tmemory\\n\\n' >&2; " + error_line,
       traceback, traceback, " The worker's log ends with \"RuntimeError: out of memory\"."},
      {"an empty log", error_line, "", "", ""},
  };
  // Lends only its cache folder, shared by the cases so that they write the same kept log; each
  // case brings its own interpreter.
  const FakeRuntime runtime("");
  const fs::path kept = runtime.cache / "last-worker.log";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    const FakeRuntime failing(c.body);
    auto worker = start_rvc_worker(failing.setup(), "k|r", runtime.cache).value();
    const Exchange r = run(*worker);
    ASSERT_EQ(message(r), REGION_FAILED);
    const fs::path folder = worker->folder();
    worker.reset();
    EXPECT_FALSE(fs::exists(folder));
    // Each case's log replaces the one kept before it.
    std::ifstream in(kept);
    const std::string log(std::istreambuf_iterator<char>(in), {});
    EXPECT_LE(log.size(), KEPT_LOG_BYTES);
    EXPECT_TRUE(log.starts_with(c.log_start)) << log.substr(0, 40);
    EXPECT_TRUE(log.ends_with(c.log_end)) << log.substr(log.size() - std::min<std::size_t>(log.size(), 80));
    // starts_with("") holds for any text, so the empty log needs a comparison of its own.
    if (c.log_start.empty()) {
      EXPECT_EQ(log, "");
    }
    testing::internal::CaptureStderr();
    // The worker and its folder are gone by now, so the cause can come only from the kept log.
    report_worker_failure(runtime.cache, r.result.error());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pelmora: voice conversion failed: " + std::string(REGION_FAILED) + c.cause + " Worker log: " + kept.native() + "\n");
  }
}

TEST(RvcWorker, StartFailureLeavesNothing) {
  const FakeRuntime runtime("");
  fs::remove(runtime.setup().root / INTERPRETER);
  const auto started = start_rvc_worker(runtime.setup(), "k", runtime.cache);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message, CANNOT_START);
  EXPECT_TRUE(fs::is_empty(runtime.cache));
}

TEST(RvcWorker, CancelAllJobsStopsTheWorker) {
  const FakeRuntime runtime("sleep 30");
  const RvcState state = RvcState::fresh();
  auto registered = register_rvc_job(state, "job");
  ASSERT_TRUE(registered.ok());
  fs::path folder;
  {
    // The lock is held in this inner scope alone, so it is free again when cancel_all_jobs empties
    // the slot.
    auto slot = state.worker->lock(OPERATION).value();
    *slot = runtime.start();
    folder = (*slot)->folder();
  }
  cancel_all_jobs(state);
  EXPECT_TRUE(registered->cancelled->load());
  EXPECT_FALSE(*state.worker->lock(OPERATION).value());
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace pelmora::rvc
