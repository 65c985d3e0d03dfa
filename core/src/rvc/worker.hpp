#pragma once
// The one long-lived worker process: the model folder's Python running the worker script,
// taking one job at a time as a JSON line on its standard input and answering JSON lines on
// its standard output, which a reader thread of its own turns into values.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "json/value.hpp"
#include "records/cancel.hpp"
#include "records/error.hpp"
#include "rvc/settings.hpp"

namespace pelmora::rvc {

inline constexpr std::chrono::seconds JOB_LIMIT{3600};
inline constexpr std::chrono::milliseconds STEP{50};
inline constexpr std::string_view LOG_FILE = "worker.log";
// What the script adds to an error line when the runtime refused a model file that holds more
// than tensors and plain data.
inline constexpr std::string_view MODEL_FILE_REFUSED = "model-file";

// The parsed lines of one worker's output, fed by its reader thread.
class LineChannel;

// Dropping it kills the process and waits for it (unless it was reaped already), keeps the end
// of its log beside the worker folders and removes its worker folder.
class RvcWorker {
 public:
  RvcWorker(pid_t pid, int input, std::shared_ptr<LineChannel> lines, std::string key, std::filesystem::path folder);
  RvcWorker(const RvcWorker&) = delete;
  RvcWorker& operator=(const RvcWorker&) = delete;
  ~RvcWorker();

  const std::string& key() const { return key_; }
  const std::filesystem::path& folder() const { return folder_; }
  pid_t pid() const { return pid_; }
  // Whether the process has ended, asked without waiting; none when the question fails.
  std::optional<bool> exited();

 private:
  friend AppResult<void> run_rvc_job(RvcWorker&, const json::Value&, const CancelFlag&,
                                     const std::function<void(const json::Value&)>&, std::chrono::milliseconds);
  pid_t pid_;
  int input_;
  std::shared_ptr<LineChannel> lines_;
  std::string key_;
  std::filesystem::path folder_;
  bool reaped_ = false;
};

using WorkerSlot = std::unique_ptr<RvcWorker>;

AppResult<WorkerSlot> start_rvc_worker(const Setup& setup, const std::string& key, const std::filesystem::path& cache);

// Keeps the slot's worker when it has this key and still runs; otherwise starts a new one.
AppResult<void> reuse_rvc_worker(WorkerSlot& slot, const Setup& setup, const std::string& key,
                                 const std::filesystem::path& cache);

// One job's exchange: writes the job line, then follows the worker's lines for this job in
// 50 ms steps until it completes, fails, is cancelled or passes the time limit.
AppResult<void> run_rvc_job(RvcWorker& worker, const json::Value& job, const CancelFlag& cancelled,
                            const std::function<void(const json::Value&)>& progress,
                            std::chrono::milliseconds limit = JOB_LIMIT);

}  // namespace pelmora::rvc
