#pragma once
// One conversion: `rvc_harmony` checks the request, registers the job for `cancel_rvc`, waits
// for its turn, and answers a stored result for exactly the same input, model and runtime,
// or has the worker convert it and stores the result in a job folder of "rvc-v2".

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "records/error.hpp"
#include "rvc/request.hpp"
#include "rvc/settings.hpp"
#include "rvc/state.hpp"

namespace pelmora::rvc {

using Bytes = std::vector<std::uint8_t>;

// What a conversion needs of the application: its folders and the way to the page.
struct RvcApp {
  std::string data_folder;
  std::string cache_folder;
  // Sends `rvc-progress` with this payload; a failure to send is ignored.
  std::function<void(std::string payload_json)> emit_progress;
};

// {jobId, progress}, the payload of `rvc-progress`.
std::string progress_payload(std::string_view job_id, const json::Value& progress);

// 16 hexadecimal digits over the model key, the runtime key, the layout key and the WAV bytes.
std::string rvc_job_key(std::string_view model_key, std::string_view runtime_key, std::string_view layout_key,
                        std::span<const std::uint8_t> wav);

// `body` is null when the call did not carry raw bytes; `headers` have lower-case names.
AppResult<Bytes> rvc_harmony(const RvcApp& app, const Bytes* body, const std::map<std::string, std::string>& headers,
                             const RvcState& state);

AppResult<Bytes> render_rvc_job(const Setup& setup, const std::string& expected_model, std::span<const std::uint8_t> wav,
                                const std::filesystem::path& cache, const CancelFlag& cancelled,
                                const RegionHints& hints, WorkerSlot& worker,
                                const std::function<void(const json::Value&)>& progress,
                                std::chrono::milliseconds limit = JOB_LIMIT);

}  // namespace pelmora::rvc
