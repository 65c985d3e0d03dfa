#pragma once
// The connected model folder as "rvc.json" remembers it, the two commands that report and
// change it, and the layout of the conversion cache folder "rvc-v2" with its pruning.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/error.hpp"
#include "records/rvc.hpp"

namespace pelmora::rvc {

inline constexpr std::string_view SETTINGS_FILE = "rvc.json";
inline constexpr std::string_view CACHE_FOLDER = "rvc-v2";
inline constexpr std::string_view REGIONS_FOLDER = "regions";
inline constexpr std::string_view MODEL_NAME = "Local trained voice";
inline constexpr std::size_t KEPT_JOBS = 15;

struct Setup {
  std::filesystem::path root;  // canonical and absolute
};

struct RvcModelInfo {
  std::string model_key;
  std::string model_name{MODEL_NAME};
};

// Compact JSON {"root": …}, the whole of "rvc.json" and of the worker's "setup.json".
std::string setup_json(const Setup& setup);
// The object form (other keys ignored) or the array form [root].
std::optional<Setup> read_setup(std::string_view text);

AppResult<std::filesystem::path> rvc_settings_path(const std::string& data_folder);
AppResult<Setup> load_rvc_settings(const std::string& data_folder);

std::string model_info_json(const RvcModelInfo& info);
// Null when no folder was ever connected.
AppResult<std::optional<RvcModelInfo>> rvc_status(const std::string& data_folder);
// `chosen` says whether the canonical folder is one the user picked in this run's folder
// dialog: page script alone must not be able to point the core at an interpreter.
AppResult<RvcModelInfo> configure_rvc(const std::string& data_folder, const ConfigureRequest& request,
                                      const std::function<bool(const std::filesystem::path&)>& chosen);

// A new folder in `parent` named ".tmp" and six random letters and digits.
AppResult<std::filesystem::path> make_temporary_folder(const std::filesystem::path& parent);

// Keeps the current job folder and the 15 most recently modified other job folders. Nothing
// else in the folder is touched: a ".tmp" folder may belong to a worker or job still running.
void prune_rvc_jobs(const std::filesystem::path& cache, const std::filesystem::path& current);

// The whole file; none when it cannot be read.
std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

// Writes bytes to a temporary file in the destination's folder and moves it over the
// destination.
bool replace_file(const std::filesystem::path& destination, std::string_view bytes);

}  // namespace pelmora::rvc
