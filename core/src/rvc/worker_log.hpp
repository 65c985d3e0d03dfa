#pragma once
// What a worker leaves behind about itself. Its log lives in its worker folder, which goes with
// the worker; the end of it is kept beside the worker folders until the next worker goes, since
// that log is the only record of why a model folder's runtime could not convert. A failed
// exchange names its cause on standard error.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/error.hpp"

namespace pelmora::rvc {

inline constexpr std::string_view KEPT_LOG = "last-worker.log";
// Enough for the tracebacks of several failed jobs; a chatty runtime's warnings before them
// are what is left out.
inline constexpr std::uintmax_t KEPT_LOG_BYTES = 256 * 1024;

// Replaces "last-worker.log" in the worker folder's parent with the end of the worker's log,
// from its first whole line on. Failures are ignored: the worker goes either way.
void keep_worker_log(const std::filesystem::path& worker_folder);

// The module that Python last reported missing in this log text, dotted as it named it.
std::optional<std::string> missing_module(std::string_view log);

// One line on standard error: the job's failure, its cause as the kept log tells it (the
// missing module, else the log's last line), and where that log is.
void report_worker_failure(const std::filesystem::path& cache, const AppError& failure);

// One line on standard error: the interpreter that could not be started, and why.
void report_start_failure(const std::filesystem::path& program, int error_number);

}  // namespace pelmora::rvc
