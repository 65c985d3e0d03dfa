/*
 * Launches a separate helper process, watches it until it exits, exceeds its time limit or the
 * application closes, and handles the files around such a run: a temporary job folder, whole-file
 * reads and writes, and the line quoted from a log. Job folders carry the id of the process that
 * made them, which lets a later run recognise and remove those whose owner is gone; that sweep
 * must come before this process makes its first folder. run_helper and the file functions hand
 * system failures as text to the caller's IoError, which makes the error they return.
 */
#include "vst3/helper.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>

#include "process_ids.hpp"
#include "utf8.hpp"
#include "vst3/messages.hpp"

extern char** environ;

namespace pelmora::vst3 {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t QUOTE_CHARACTERS = 500;
constexpr std::string_view JOB_FOLDER_PREFIX = "pelmora-vst3-";
constexpr std::size_t JOB_FOLDER_RANDOM = 6;  // mkdtemp's

std::string system_text(int error) { return std::strerror(error); }

// Loops over short writes, so success means that all size bytes were accepted. A failure leaves
// the partly written file behind.
AppResult<void> write_all(const fs::path& path, const void* data, std::size_t size, const IoError& io) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return io(system_text(errno));
  const auto* at = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t wrote = ::write(fd, at, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      // Saved first, because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return io(system_text(error));
    }
    at += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  // Some file systems report a delayed write error only at close, so its result counts too.
  if (::close(fd) != 0) return io(system_text(errno));
  return {};
}

// Without the wait the killed child would stay behind as a zombie; an interrupted wait is
// repeated.
void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The process id in a job folder's name; nothing for any other name.
std::optional<pid_t> job_folder_owner(std::string_view name) {
  if (!name.starts_with(JOB_FOLDER_PREFIX)) return std::nullopt;
  name.remove_prefix(JOB_FOLDER_PREFIX.size());
  return tagged_process_id(name, JOB_FOLDER_RANDOM);
}

// The environment the helper starts with: this one, with this process's id as its parent's.
std::vector<std::string> helper_environment() {
  std::vector<std::string> entries;
  // The equals sign belongs to the compared text, so a longer variable name that merely begins the
  // same is kept. Dropping the inherited entry leaves the variable in the list once.
  const std::string own = std::string(PARENT_VARIABLE) + "=";
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with(own)) entries.emplace_back(*entry);
  }
  entries.push_back(own + std::to_string(::getpid()));
  return entries;
}

}  // namespace

AppResult<fs::path> vst3_helper_path(const fs::path& resources) {
  if (resources.empty()) {
    return AppError::make(ErrorCode::Io, OPERATION,
                          std::string(FAILED_PREFIX) + "the application's resource folder is unknown");
  }
  fs::path helper = resources / "vst3" / "quillmere";
  std::error_code error;
  // With an error code the check does not throw; a failed lookup counts as a missing helper.
  if (!fs::is_regular_file(helper, error)) {
    return AppError::make(ErrorCode::InvalidInput, OPERATION, HELPER_MISSING);
  }
  return helper;
}

AppResult<TempFolder> TempFolder::make(const IoError& io) {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return io(error.message());
  // mkdtemp replaces the six X's in place, so process 412 gets a name such as
  // pelmora-vst3-412-aB3xYz, the form job_folder_owner() reads back.
  std::string pattern = (base / (std::string(JOB_FOLDER_PREFIX) + std::to_string(::getpid()) + "-XXXXXX")).native();
  if (::mkdtemp(pattern.data()) == nullptr) return io(system_text(errno));
  return TempFolder(fs::path(pattern));
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void remove_stale_job_folders() {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return;
  // A failure to list the directory ends the sweep quietly, while a folder that cannot be removed
  // does not stop it.
  for (fs::directory_iterator entry(base, error), end; !error && entry != end; entry.increment(error)) {
    const auto owner = job_folder_owner(entry->path().filename().native());
    // This process has made no folder yet, so one under its own id is an earlier run's.
    if (!owner || another_process_runs(*owner)) continue;
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link with a fitting name is left alone, as
    // are the folders of other users.
    if (::lstat(entry->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
    std::error_code ignored;
    fs::remove_all(entry->path(), ignored);
  }
}

AppResult<HelperExit> run_helper(const HelperRun& run, const IoError& io) {
  std::vector<std::string> arguments{run.program.native()};
  arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
  // argv and envp hold pointers into the strings of the vectors before them, so those vectors must
  // stay unchanged until the spawn. Both lists end with a null pointer.
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = helper_environment();
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string error_target = run.log ? run.log->native() : std::string("/dev/null");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // There is no O_CREAT, so a log passed in has to exist already or the start fails. O_APPEND
  // keeps what it holds.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_target.c_str(), O_WRONLY | O_APPEND, 0);
  // Comes after the opens and closes everything from descriptor 3 up, leaving the helper just its
  // three standard streams.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t pid = -1;
  const auto started = std::chrono::steady_clock::now();
  const int spawned = ::posix_spawn(&pid, run.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno.
  if (spawned != 0) return io(system_text(spawned));
  for (;;) {
    int status = 0;
    // WNOHANG answers 0 while the helper runs, which leaves each round free to look at the closing
    // flag and the limit before it sleeps.
    const pid_t answer = ::waitpid(pid, &status, WNOHANG);
    if (answer < 0 && errno == EINTR) continue;
    if (answer < 0) {
      const int error = errno;
      kill_and_reap(pid);
      return io(system_text(error));
    }
    // Tested before closing and the limit, so a helper found finished is reported as such even
    // when its time is up. Death by a signal has no exit code and gives -1 with the first field
    // false; a timeout sets that field true.
    if (answer == pid) return HelperExit{false, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    if (run.closing && run.closing->load()) {
      kill_and_reap(pid);
      return io("the application is closing");
    }
    if (std::chrono::steady_clock::now() - started > run.limit) {
      kill_and_reap(pid);
      return HelperExit{true, -1};
    }
    std::this_thread::sleep_for(run.poll);
  }
}

AppResult<std::optional<Bytes>> read_file_within(const fs::path& path, std::uint64_t limit, const IoError& io) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return io(system_text(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return io(system_text(error));
  }
  // Too large is not an error: the result is ok and holds an empty optional.
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    ::close(fd);
    return std::optional<Bytes>();
  }
  Bytes bytes;
  std::size_t total = 0;
  for (;;) {
    // The reported size is a first guess. A file of 1000 bytes gets 1001, so the read that meets
    // the end still has room; with none it would return 0 and look like the end. A file reporting
    // 0 starts with one byte and grows by 65536.
    if (total == bytes.size()) bytes.resize(bytes.size() + (bytes.empty() ? static_cast<std::size_t>(info.st_size) + 1 : 65536));
    const ssize_t n = ::read(fd, bytes.data() + total, bytes.size() - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return io(system_text(error));
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    // Tested again because the file may have grown since fstat.
    if (total > limit) {
      ::close(fd);
      return std::optional<Bytes>();
    }
  }
  ::close(fd);
  bytes.resize(total);
  return std::optional<Bytes>(std::move(bytes));
}

AppResult<Bytes> read_file(const fs::path& path, const IoError& io) {
  auto bytes = read_file_within(path, std::numeric_limits<std::uint64_t>::max(), io);
  if (!bytes.ok()) return std::move(bytes).error();
  // No size exceeds the largest limit, so the optional is filled here.
  return std::move(bytes->value());
}

AppResult<void> write_file(const fs::path& path, std::span<const std::uint8_t> bytes, const IoError& io) {
  return write_all(path, bytes.data(), bytes.size(), io);
}

AppResult<void> write_file(const fs::path& path, std::string_view text, const IoError& io) {
  return write_all(path, text.data(), text.size(), io);
}

// A missing, unreadable or malformed file gives the same answer as an empty one.
std::string text_or_empty(const fs::path& path) {
  auto bytes = read_file(path, [](std::string_view) { return AppError::internal(OPERATION); });
  if (!bytes.ok()) return {};
  std::string text(bytes->begin(), bytes->end());
  return utf8::valid(text) ? text : std::string();
}

std::string quoted_log_line(const fs::path& log, LogLine which) {
  const std::string text = text_or_empty(log);
  std::vector<std::string_view> lines;
  // The collected lines are views into text, which has to outlive them.
  std::string_view rest = text;
  while (!rest.empty()) {
    // A final newline ends the last line instead of starting an empty one: "a\r\nb\n" gives "a"
    // and "b".
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  std::optional<std::string_view> chosen;
  // Searches from the end. For "error\n\n", LogLine::Last takes the blank last line, while the
  // other choice goes back to "error".
  for (auto line = lines.rbegin(); line != lines.rend() && !chosen; ++line) {
    const bool blank = line->find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
    if (which == LogLine::Last || !blank) chosen = *line;
  }
  // HOST_STOPPED stands in when no line was chosen. The cut counts code points, so the result can
  // exceed 500 bytes.
  return std::string(utf8::prefix(chosen.value_or(HOST_STOPPED), QUOTE_CHARACTERS));
}

}  // namespace pelmora::vst3
