/*
 * Converts one WAV input, answering from a job folder when the same bytes were converted before
 * and otherwise through the worker. rvc_harmony reads body and headers, registers the job, waits
 * for the turn, locks the worker and calls render_rvc_job. That method derives the job key, tries
 * stored_result, and on a miss writes the input to a temporary folder, runs the worker on it,
 * checks the output and passes it to store_result. The cancel flag is read between stages, and the
 * model and runtime keys are computed again before anything is stored.
 */
#include "rvc/job.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "json/writer.hpp"
#include "processing/common/siphash.hpp"
#include "rvc/keys.hpp"
#include "rvc/messages.hpp"
#include "rvc/worker_log.hpp"

namespace pelmora::rvc {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view JOB_HEADER = "x-rvc-job";
constexpr std::string_view MODEL_HEADER = "x-rvc-model";
constexpr std::string_view INPUT_FILE = "input.wav";
constexpr std::string_view OUTPUT_FILE = "output.wav";
constexpr std::string_view WORKER_REPORT = "output.report.json";
constexpr std::string_view REPORT_FILE = "report.json";

bool write_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the stream's buffer, so a full disk may only show here. The state is therefore
  // read after the close; a file that never opened fails the same test.
  out.close();
  return !out.fail();
}

// Whether the file holds exactly these bytes. Read a piece at a time: a stored input is as large
// as the harmony itself, and a repeat must not hold a second copy of it.
bool file_holds(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  // The size is compared first, so an input of another length is turned down without reading it.
  if (error || size != bytes.size()) return false;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> piece(std::size_t{1} << 20);
  for (std::size_t at = 0; at < bytes.size();) {
    // Pieces are at most 1 MiB: an input of 2.5 MiB is compared as 1, 1 and 0.5 MiB, and the last
    // count keeps the read within the span.
    const std::size_t count = std::min(piece.size(), bytes.size() - at);
    if (!in.read(piece.data(), static_cast<std::streamsize>(count)) ||
        std::memcmp(piece.data(), bytes.data() + at, count) != 0) {
      return false;
    }
    at += count;
  }
  // Bytes beyond the expected end mean that the file grew after its size was taken, so it no
  // longer matches.
  return in.peek() == std::ifstream::traits_type::eof();
}

// A folder that goes when its owner does, whatever happens.
class RemovedFolder {
 public:
  explicit RemovedFolder(fs::path path) : path_(std::move(path)) {}
  RemovedFolder(const RemovedFolder&) = delete;
  RemovedFolder& operator=(const RemovedFolder&) = delete;
  // The error_code overload keeps a failed removal from throwing out of the destructor. A folder
  // that has been renamed away is no longer at this path, so nothing is removed then.
  ~RemovedFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

bool header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(),
                     [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// Names are matched as given, so they must be passed in lower case. A value with a control
// character or a non-ASCII byte gives null just like a missing header; an empty value is returned.
const std::string* header(const std::map<std::string, std::string>& headers, std::string_view name) {
  const auto found = headers.find(std::string(name));
  return found == headers.end() || !header_text(found->second) ? nullptr : &found->second;
}

json::Value reuse_record() {
  json::Object record;
  record.set("done", json::Value::from_unsigned(1));
  record.set("total", json::Value::from_unsigned(1));
  record.set("reused", json::Value::from_unsigned(1));
  record.set("rendered", json::Value::from_unsigned(0));
  record.set("silent", json::Value::from_unsigned(0));
  record.set("cacheHit", json::Value::boolean(true));
  return json::Value::object(std::move(record));
}

// The stored result of exactly this input, when its folder holds one that passes the checks.
std::optional<Bytes> stored_result(const fs::path& folder, std::span<const std::uint8_t> wav, WavShape shape) {
  // The folder name is only a 64-bit hash, so two inputs could share it. Comparing the whole input
  // ensures that a result is never answered for other audio.
  if (!file_holds(folder / INPUT_FILE, wav)) return std::nullopt;
  auto output = read_file(folder / OUTPUT_FILE);
  // A damaged output, or one whose shape differs from the input's, counts as a miss, so the job is
  // converted again and store_result replaces the file.
  if (!output || !read_rvc_output(*output, shape).ok()) return std::nullopt;
  return output;
}

AppResult<void> store_result(const fs::path& cache, const fs::path& job_folder, const fs::path& work,
                             std::span<const std::uint8_t> wav, std::span<const std::uint8_t> output) {
  std::error_code unreadable;
  if (!fs::exists(job_folder, unreadable)) {
    // A new job folder is filled under a temporary name inside the cache and renamed once
    // complete, so stored_result does not meet a half-written one. Staging within the cache also
    // keeps the rename on one file system in the usual case.
    PELMORA_TRY(const fs::path staging_path, make_temporary_folder(cache));
    const RemovedFolder staging(staging_path);
    if (!write_bytes(staging_path / INPUT_FILE, wav) || !write_bytes(staging_path / OUTPUT_FILE, output)) {
      return files_failed();
    }
    std::error_code ignored;
    // The worker's report is an extra: when it is missing or cannot be copied, the result is
    // stored without it.
    fs::copy_file(work / WORKER_REPORT, staging_path / REPORT_FILE, ignored);
    std::error_code error;
    fs::rename(staging_path, job_folder, error);
    return error ? AppResult<void>(files_failed()) : AppResult<void>();
  }
  // The folder belongs to another input with the same key, or its input is damaged. It is left as
  // it is and counts as success, so the caller still gets its result, just not stored. With a
  // matching input only the output is replaced.
  if (!file_holds(job_folder / INPUT_FILE, wav)) return {};
  const std::string_view bytes(reinterpret_cast<const char*>(output.data()), output.size());
  if (!replace_file(job_folder / OUTPUT_FILE, bytes)) return files_failed();
  return {};
}

}  // namespace

std::string progress_payload(std::string_view job_id, const json::Value& progress) {
  json::Object payload;
  payload.set("jobId", json::Value::string(std::string(job_id)));
  payload.set("progress", progress);
  return json::write_text(json::Value::object(std::move(payload)));
}

std::string rvc_job_key(std::string_view model_key, std::string_view runtime_key, std::string_view layout_key,
                        std::span<const std::uint8_t> wav) {
  siphash::Hasher13 hasher;
  feed_text(hasher, model_key);
  feed_text(hasher, runtime_key);
  feed_text(hasher, layout_key);
  // The length goes in ahead of the audio, as the three texts before it are each closed by
  // feed_text, so bytes cannot shift from one part to the next and give the same key.
  hasher.write_u64(wav.size());
  hasher.write(wav);
  return siphash::hex16(hasher.finish());
}

AppResult<Bytes> render_rvc_job(const Setup& setup, const std::string& expected_model, std::span<const std::uint8_t> wav,
                                const fs::path& cache, const CancelFlag& cancelled, const RegionHints& hints,
                                WorkerSlot& worker, const std::function<void(const json::Value&)>& progress,
                                std::chrono::milliseconds limit) {
  if (cancelled.load()) return cancelled_error();
  if (check_rvc_guides(hints)) return invalid(INVALID_TIMELINE);
  PELMORA_TRY(const std::string model_key, rvc_model_key(setup.root));
  // The page names the model it expects; a different key means the model files changed since, and
  // the job stops before any cache lookup.
  if (model_key != expected_model) return invalid(MODEL_CHANGED);
  PELMORA_TRY(const WavShape source, read_rvc_output(wav));
  // Rate and frame count of the input become the shape that both a stored and a fresh output are
  // checked against.
  const WavShape shape{source.rate, source.frames};
  PELMORA_TRY(const std::string runtime_key, rvc_runtime_key(setup.root));
  const std::string job_key = rvc_job_key(model_key, runtime_key, hints.layout_key, wav);
  std::error_code error;
  fs::create_directories(cache, error);
  if (error) return files_failed();
  const fs::path job_folder = cache / job_key;

  if (auto stored = stored_result(job_folder, wav, shape)) {
    // Checked again because comparing and reading a large stored result takes time. The time stamp
    // set next is best effort: its error is not looked at.
    if (cancelled.load()) return cancelled_error();
    // Reuse counts as use: pruning drops the least recently used job folders first.
    fs::last_write_time(job_folder, fs::file_time_type::clock::now(), error);
    progress(reuse_record());
    return std::move(*stored);
  }

  PELMORA_TRY(const fs::path work_path, make_temporary_folder(cache));
  // Declared right after the folder is made, so every return below removes the input and output
  // copies.
  const RemovedFolder work(work_path);
  if (!write_bytes(work_path / INPUT_FILE, wav)) return files_failed();
  // The worker is tied to model and runtime together, so a change in either one gives a different
  // identity.
  PELMORA_TRY_VOID(reuse_rvc_worker(worker, setup, model_key + "|" + runtime_key, cache));

  json::Object job_setup;
  job_setup.set("model", json::Value::string(expected_model));
  job_setup.set("algorithm", json::Value::string(runtime_key));
  // Regions are kept in a subfolder per runtime key, so those made by one runtime are not mixed
  // with those of another.
  job_setup.set("cache", json::Value::string((cache / REGIONS_FOLDER / runtime_key).native()));
  job_setup.set("hints", hints_value(hints));
  json::Object job;
  job.set("id", json::Value::string(job_key));
  job.set("input", json::Value::string((work_path / INPUT_FILE).native()));
  job.set("output", json::Value::string((work_path / OUTPUT_FILE).native()));
  job.set("setup", json::Value::object(std::move(job_setup)));
  if (auto ran = run_rvc_job(*worker, json::Value::object(std::move(job)), cancelled, progress, limit); !ran.ok()) {
    // After a failed or cancelled run the slot is emptied, so the next job does not continue with
    // a worker in an unknown state. Cancelling is a normal end and is not reported as a failure.
    worker.reset();
    if (ran.error().code != ErrorCode::Cancelled) report_worker_failure(cache, ran.error());
    return std::move(ran).error();
  }
  if (cancelled.load()) return cancelled_error();
  auto output = read_file(work_path / OUTPUT_FILE);
  if (!output) return files_failed();
  PELMORA_TRY_VOID(read_rvc_output(*output, shape));

  PELMORA_TRY(const std::string model_after, rvc_model_key(setup.root));
  PELMORA_TRY(const std::string runtime_after, rvc_runtime_key(setup.root));
  // The files changed while the worker ran, so the output cannot be attributed to either version.
  // It is dropped before store_result could file it under the old key, and the worker goes too.
  if (model_after != model_key || runtime_after != runtime_key) {
    worker.reset();
    return invalid(CHANGED_DURING);
  }
  PELMORA_TRY_VOID(store_result(cache, job_folder, work_path, wav, *output));
  prune_rvc_jobs(cache, job_folder);
  return std::move(*output);
}

AppResult<Bytes> rvc_harmony(const RvcApp& app, const Bytes* body, const std::map<std::string, std::string>& headers,
                             const RvcState& state) {
  if (body == nullptr) return invalid(NO_AUDIO);
  PELMORA_TRY(const RvcRequest request, read_rvc_request(*body));
  const std::string* job_id = header(headers, JOB_HEADER);
  const std::string* expected_model = header(headers, MODEL_HEADER);
  if (job_id == nullptr || expected_model == nullptr) return invalid(MISSING_IDENTITY);
  // Registered before the wait, so a job still in the queue can be cancelled.
  PELMORA_TRY(RegisteredJob registered, register_rvc_job(state, *job_id));
  std::unique_lock<std::mutex> turn(*state.job_turn, std::defer_lock);
  while (true) {
    if (registered.cancelled->load()) return cancelled_error();
    // Polling with try_lock instead of blocking lets the loop look at the cancel flag after every
    // STEP. The flag is read first, so a cancelled job does not take the turn.
    if (turn.try_lock()) break;
    std::this_thread::sleep_for(STEP);
  }
  if (app.cache_folder.empty()) return files_failed();
  const fs::path cache = fs::path(app.cache_folder) / CACHE_FOLDER;
  auto worker = state.worker->lock(OPERATION);
  if (!worker.ok()) return files_failed();
  // Loaded only once the turn has come, so settings changed during the wait apply to this job.
  PELMORA_TRY(const Setup setup, load_rvc_settings(app.data_folder));
  const auto progress = [&](const json::Value& value) { app.emit_progress(progress_payload(*job_id, value)); };
  return render_rvc_job(setup, *expected_model, request.wav, cache, *registered.cancelled, request.hints, **worker,
                        progress, state.job_limit);
}

}  // namespace pelmora::rvc
