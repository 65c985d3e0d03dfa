/*
 * Runs the Python worker as a child process and talks to it in lines of JSON. start_rvc_worker
 * fills a temporary folder, spawns the child and starts a reader thread, which parses the child's
 * output into a LineChannel. run_rvc_job writes one job to the child's input and takes lines from
 * the channel until the job ends. reuse_rvc_worker keeps a live worker with the same key for the
 * next job; destroying an RvcWorker kills the child and removes its folder.
 */
#include "rvc/worker.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "utf8.hpp"
#include "rvc/keys.hpp"
#include "rvc/messages.hpp"
#include "rvc/script.hpp"
#include "rvc/worker_log.hpp"

extern char** environ;

namespace pelmora::rvc {
namespace fs = std::filesystem;

// A queue from the reader thread to the thread that runs a job. Both hold it through a shared
// pointer, and each side can close its own end without waiting for the other.
class LineChannel {
 public:
  // False when the receiving end is gone.
  bool send(json::Value value) {
    std::lock_guard lock(mutex_);
    if (receiver_gone_) return false;
    values_.push_back(std::move(value));
    arrived_.notify_one();
    return true;
  }
  void close_sender() {
    std::lock_guard lock(mutex_);
    sender_done_ = true;
    arrived_.notify_one();
  }
  void close_receiver() {
    std::lock_guard lock(mutex_);
    // From here on send returns false, which tells the reader thread to stop.
    receiver_gone_ = true;
    values_.clear();
  }
  enum class Wait { Value, Timeout, Disconnected };
  Wait receive(json::Value& out, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The condition is tested under the lock, so a value that arrived before the wait is seen at
    // once and a false wake-up goes back to waiting.
    arrived_.wait_for(lock, timeout, [&] { return !values_.empty() || sender_done_; });
    // Queued values come before the end of the stream: a last line sent just before the worker
    // closed is still delivered.
    if (!values_.empty()) {
      out = std::move(values_.front());
      values_.pop_front();
      return Wait::Value;
    }
    return sender_done_ ? Wait::Disconnected : Wait::Timeout;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<json::Value> values_;
  bool sender_done_ = false;
  bool receiver_gone_ = false;
};

namespace {

constexpr std::size_t READ_BUFFER = 8 * 1024;

// The reader thread's body: one parsed value per line, lines that are not JSON skipped.
void read_rvc_worker_lines(int output, std::shared_ptr<LineChannel> lines) {
  // Holds the start of a line whose end has not arrived; a read may stop in the middle of a line.
  std::string pending;
  std::vector<char> buffer(READ_BUFFER);
  bool open = true;
  while (open) {
    const ssize_t got = ::read(output, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer.data(), static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; open && (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string_view line(pending.data() + start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      // Text that is not UTF-8 ends the whole stream, unlike a line that is merely not JSON. The
      // job then sees a disconnected worker.
      if (!utf8::valid(line)) {
        open = false;
        break;
      }
      if (auto value = json::parse(line); value.ok()) open = lines->send(std::move(value).value());
    }
    // Drops the finished lines and keeps the rest: after "{}\n{\"id" the next read continues from
    // {"id. An unfinished line at the end of the stream is not sent.
    pending.erase(0, start);
  }
  ::close(output);
  // Wakes a waiting job with Disconnected; without it the job would have to wait out its step.
  lines->close_sender();
}

// All of bytes; short writes continue and interrupted ones are retried.
bool write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool write_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = write_all(fd, bytes);
  // The file is closed in either case, and an error from close counts as a failed write.
  return ::close(fd) == 0 && written;
}

// Writes to a pipe whose reader may be gone: the broken pipe is a failed write, never a signal
// that ends the application.
bool write_pipe(int fd, std::string_view bytes) {
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // Blocked for this thread alone. The old mask is put back at the end, so a caller that had the
  // signal blocked keeps it so.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  const bool written = write_all(fd, bytes);
  // The failed write may have left a SIGPIPE pending. It is taken off here with a zero timeout, as
  // it would otherwise strike when the mask is restored.
  if (!written) {
    const timespec now{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &now) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return written;
}

// Has no destructor: its owner must close both ends. The value -1 marks an end that is not open,
// so close_all also works after a failed open.
struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void close_all() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
    read = write = -1;
  }
};

}  // namespace

// Takes over the child, the write end of its input pipe and its folder; the destructor releases
// all three.
RvcWorker::RvcWorker(pid_t pid, int input, std::shared_ptr<LineChannel> lines, std::string key, fs::path folder)
    : pid_(pid), input_(input), lines_(std::move(lines)), key_(std::move(key)), folder_(std::move(folder)) {}

RvcWorker::~RvcWorker() {
  // Once reaped, the pid may already name another process.
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    // Waits for the killed child so that it does not stay behind as a zombie; an interrupted wait
    // is repeated.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (input_ >= 0) ::close(input_);
  lines_->close_receiver();
  // Must come before the folder is removed, since the log file lies in it.
  keep_worker_log(folder_);
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

std::optional<bool> RvcWorker::exited() {
  if (reaped_) return true;
  // Does not block: 0 means still running and the pid means ended and now reaped. The result is
  // remembered because a second wait for a reaped child would fail.
  const pid_t answer = ::waitpid(pid_, nullptr, WNOHANG);
  if (answer < 0) return std::nullopt;
  reaped_ = answer == pid_;
  return reaped_;
}

AppResult<WorkerSlot> start_rvc_worker(const Setup& setup, const std::string& key, const fs::path& cache) {
  PELMORA_TRY(const fs::path folder, make_temporary_folder(cache));
  // Until the RvcWorker exists nobody else owns the folder, so each failure from here on has to
  // remove it.
  auto fail = [&](AppError error) -> AppResult<WorkerSlot> {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return error;
  };
  const fs::path script = folder / "worker.py";
  const fs::path setup_file = folder / "setup.json";
  if (!write_file(script, worker_script()) || !write_file(setup_file, setup_json(setup)) ||
      !write_file(folder / LOG_FILE, {})) {
    return fail(files_failed());
  }
  // Opened for appending, so each write by the child goes to the end of the log.
  const int log = ::open((folder / LOG_FILE).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  Pipe input, output;
  if (log < 0 || !input.open() || !output.open()) {
    if (log >= 0) ::close(log);
    input.close_all();
    output.close_all();
    return fail(files_failed());
  }
  const std::string program = (setup.root / INTERPRETER).native();
  // argv points into these strings, so the vector must stay unchanged until the spawn is done.
  std::vector<std::string> arguments = {program, script.native(), "--server", "--setup", setup_file.native()};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The child gets the three streams and nothing else of this process.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipes and the log are close-on-exec, but the copies made by dup2 are not, so the child
  // keeps exactly these as its streams.
  posix_spawn_file_actions_adddup2(&actions, input.read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t pid = -1;
  // Returns the error number itself instead of setting errno, and that number goes to the failure
  // report.
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  // The parent then closes its copies of the child's ends. If it kept output.write open, the
  // reader thread would not see the end of the stream after the child had gone.
  posix_spawn_file_actions_destroy(&actions);
  ::close(log);
  ::close(input.read);
  ::close(output.write);
  if (spawned != 0) {
    ::close(input.write);
    ::close(output.read);
    report_start_failure(program, spawned);
    return fail(invalid(CANNOT_START));
  }
  auto lines = std::make_shared<LineChannel>();
  // The detached thread owns the read end and shares the channel, so it may outlive the RvcWorker.
  // It ends when the stream closes or a send is refused.
  std::thread(read_rvc_worker_lines, output.read, lines).detach();
  return std::make_unique<RvcWorker>(pid, input.write, std::move(lines), key, folder);
}

AppResult<void> reuse_rvc_worker(WorkerSlot& slot, const Setup& setup, const std::string& key, const fs::path& cache) {
  // A worker with another key was started for a different model or runtime and is replaced even if
  // it still runs.
  if (slot && slot->key() == key) {
    const auto exited = slot->exited();
    if (!exited) return files_failed();
    if (!*exited) return {};
  }
  // The old worker is ended before the new one starts, so two never run side by side. If the start
  // fails, the slot stays empty.
  slot.reset();
  PELMORA_TRY(slot, start_rvc_worker(setup, key, cache));
  return {};
}

AppResult<void> run_rvc_job(RvcWorker& worker, const json::Value& job, const CancelFlag& cancelled,
                            const std::function<void(const json::Value&)>& progress, std::chrono::milliseconds limit) {
  if (worker.input_ < 0) return invalid(WORKER_CLOSED);
  // The newline ends the job, as the protocol is one JSON value per line.
  if (!write_pipe(worker.input_, json::write_text(job) + "\n")) return files_failed();
  const json::Value* id = job.kind() == json::Value::Kind::Object ? job.as_object().find("id") : nullptr;
  const auto started = std::chrono::steady_clock::now();
  while (true) {
    // Cancel and time limit are checked once per round, also while lines keep coming. Without
    // lines, either is noticed after at most about one STEP.
    if (cancelled.load()) return cancelled_error();
    if (std::chrono::steady_clock::now() - started > limit) return invalid(TOO_LONG);
    json::Value line;
    switch (worker.lines_->receive(line, STEP)) {
      case LineChannel::Wait::Disconnected:
        return invalid(DISCONNECTED);
      // Silence alone is no failure: as long as the process lives, the loop goes on until the time
      // limit.
      case LineChannel::Wait::Timeout: {
        const auto exited = worker.exited();
        if (!exited) return files_failed();
        if (*exited) return invalid(EXITED);
        continue;
      }
      case LineChannel::Wait::Value:
        break;
    }
    if (line.kind() != json::Value::Kind::Object) continue;
    const json::Object& fields = line.as_object();
    const json::Value* line_id = fields.find("id");
    // A job that was cancelled or timed out returns without stopping the worker here, so its late
    // lines may still arrive; the id keeps them apart from this job's.
    if (line_id == nullptr || id == nullptr || !(*line_id == *id)) continue;
    if (fields.find("error") != nullptr) {
      const json::Value* reason = fields.find("reason");
      // Just the fixed reason is compared. The worker's own error text is not passed on to the
      // user.
      const bool refused = reason != nullptr && reason->kind() == json::Value::Kind::String &&
                           reason->as_string() == MODEL_FILE_REFUSED;
      return invalid(refused ? EMPTY_MODEL_FILE : REGION_FAILED);
    }
    // Handled before `complete`, so a line that carries both still reports its progress.
    if (const json::Value* value = fields.find("progress")) progress(*value);
    const json::Value* complete = fields.find("complete");
    // Needs a real true: a false or a value of another kind keeps the loop waiting.
    if (complete != nullptr && complete->kind() == json::Value::Kind::Bool && complete->as_bool()) return {};
  }
}

}  // namespace pelmora::rvc
