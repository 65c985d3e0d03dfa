#pragma once
// Runs of the plugin host helper, a child process per job that never shares the core's
// address space with a plugin, and the files it exchanges with the core: a fresh temporary
// folder per run, its log of standard error, and the last line of that log quoted back.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/error.hpp"
#include "vst3/helper_parent.hpp"

namespace pelmora::vst3 {

using Bytes = std::vector<std::uint8_t>;
// Wraps an operating-system or library text into the caller's own io error.
using IoError = std::function<AppError(std::string_view text)>;

// The helper program: "vst3/quillmere" in the resource folder, which must be a regular file.
AppResult<std::filesystem::path> vst3_helper_path(const std::filesystem::path& resources);

// A folder of its own in the system's temporary folder, "pelmora-vst3-", the process id, "-"
// and six random characters, removed with its content when the holder goes away, whatever
// happened in it.
class TempFolder {
 public:
  static AppResult<TempFolder> make(const IoError& io);
  TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  TempFolder& operator=(TempFolder&&) = delete;
  ~TempFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// At start-up, before any run: removes the job folders that a run of the core which has ended
// left behind (killed, it removes nothing), the folders of a core that still runs excepted.
// Best effort, and only the user's own folders.
void remove_stale_job_folders();

struct HelperRun {
  std::filesystem::path program;
  std::vector<std::string> arguments;        // after the program's own name
  std::optional<std::filesystem::path> log;  // standard error; none: discarded
  std::chrono::milliseconds limit;
  std::chrono::milliseconds poll;
  std::shared_ptr<const std::atomic<bool>> closing;  // none: the run is never cut short
};

struct HelperExit {
  bool timed_out = false;  // killed and waited for at the limit
  int code = 0;            // the exit code; -1 for an end by a signal
};

// Starts the helper with nothing on standard input and output and this process's id in
// PARENT_VARIABLE, and polls it from this thread.
// A failed start or status query is the caller's io error, and so is a run the closing
// application ends.
AppResult<HelperExit> run_helper(const HelperRun& run, const IoError& io);

// The whole file, or the operating system's description of the failure.
AppResult<Bytes> read_file(const std::filesystem::path& path, const IoError& io);
// The same, but none without reading it when the file is larger than `limit` bytes.
AppResult<std::optional<Bytes>> read_file_within(const std::filesystem::path& path, std::uint64_t limit,
                                                 const IoError& io);
AppResult<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                           const IoError& io);
AppResult<void> write_file(const std::filesystem::path& path, std::string_view text, const IoError& io);

// A file's UTF-8 text; empty when it cannot be read or is not UTF-8.
std::string text_or_empty(const std::filesystem::path& path);

enum class LogLine {
  Last,          // the last line, which may be empty; a final line break starts none
  LastNonBlank,  // the last line holding something besides white space
};
// The line of the helper's log a failure quotes, without its line break and cut to 500
// characters; HOST_STOPPED when there is none.
std::string quoted_log_line(const std::filesystem::path& log, LogLine which);

}  // namespace pelmora::vst3
