/*
 * Remembers which model folder is connected and looks after the files around that choice.
 * configure_rvc resolves and checks a folder, then stores it through setup_json and replace_file;
 * load_rvc_settings and rvc_status read it back through read_setup. The model key is not stored
 * but computed anew from the folder when it is asked for. Two helpers serve the conversion cache:
 * one makes private temporary folders, the other deletes old job folders.
 */
#include "rvc/settings.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <vector>

#include "file_write.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "rvc/keys.hpp"
#include "rvc/messages.hpp"

namespace pelmora::rvc {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view TEMPORARY_PREFIX = ".tmp";
constexpr std::size_t JOB_NAME_LENGTH = 16;

// Sixteen hexadecimal digits of either case. A name such as ".tmpAb3xY9" fails, which keeps
// temporary folders out of the pruning.
bool job_folder_name(const std::string& name) {
  return name.size() == JOB_NAME_LENGTH &&
         std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

}  // namespace

std::string setup_json(const Setup& setup) {
  json::Object object;
  object.set("root", json::Value::string(setup.root.native()));
  return json::write_text(json::Value::object(std::move(object)));
}

std::optional<Setup> read_setup(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed.ok()) return std::nullopt;
  const json::Value* root = nullptr;
  if (parsed->kind() == json::Value::Kind::Object) {
    root = parsed->as_object().find("root");
  } else if (parsed->kind() == json::Value::Kind::Array && parsed->as_array().size() == 1) {
    // `root` points into `parsed`, so the string has to be copied into a Setup before `parsed`
    // goes.
    root = &parsed->as_array().front();
  }
  if (root == nullptr || root->kind() != json::Value::Kind::String) return std::nullopt;
  return Setup{root->as_string()};
}

AppResult<fs::path> rvc_settings_path(const std::string& data_folder) {
  // An empty folder would leave the relative path "rvc.json", which depends on the working
  // directory.
  if (data_folder.empty()) return files_failed();
  return fs::path(data_folder) / SETTINGS_FILE;
}

AppResult<Setup> load_rvc_settings(const std::string& data_folder) {
  PELMORA_TRY(const fs::path path, rvc_settings_path(data_folder));
  const auto bytes = read_file(path);
  // A file that cannot be read counts as not connected, while one that reads but does not parse is
  // a file error.
  if (!bytes) return invalid(NOT_CONNECTED);
  auto setup = read_setup(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!setup) return files_failed();
  return *setup;
}

std::optional<std::vector<std::uint8_t>> read_file(const fs::path& path) {
  // Opened at the end so that tellg gives the size. An empty file yields an empty vector, not
  // none.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  // The peek must meet the end of the file: a file that grew after its size was taken is refused,
  // and one that shrank fails in the read.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size) || in.peek() != std::ifstream::traits_type::eof()) {
    return std::nullopt;
  }
  return bytes;
}

std::string model_info_json(const RvcModelInfo& info) {
  json::Object object;
  object.set("modelKey", json::Value::string(info.model_key));
  object.set("modelName", json::Value::string(info.model_name));
  return json::write_text(json::Value::object(std::move(object)));
}

AppResult<std::optional<RvcModelInfo>> rvc_status(const std::string& data_folder) {
  PELMORA_TRY(const fs::path path, rvc_settings_path(data_folder));
  struct stat info{};
  // Null depends on this stat alone. Once the settings file is there, a bad file or an incomplete
  // model folder is an error.
  if (::stat(path.c_str(), &info) != 0) return std::optional<RvcModelInfo>();
  PELMORA_TRY(const Setup setup, load_rvc_settings(data_folder));
  PELMORA_TRY(std::string key, rvc_model_key(setup.root));
  return std::optional<RvcModelInfo>(RvcModelInfo{std::move(key)});
}

AppResult<RvcModelInfo> configure_rvc(const std::string& data_folder, const ConfigureRequest& request,
                                      const std::function<bool(const fs::path&)>& chosen) {
  std::error_code error;
  // Resolves links and "..", so that the picked folder and the stored one compare as the same
  // path.
  const fs::path canonical = fs::canonical(fs::path(request.path), error);
  // A path handed to the system as a C string ends at the first null byte, so a text holding one
  // would name a different folder than it seems to.
  if (error || request.path.find('\0') != std::string::npos) return files_failed();
  if (!chosen(canonical)) return invalid(NOT_PICKED);
  // Computed before anything is written: a folder that yields no key leaves the earlier settings
  // in place.
  PELMORA_TRY(std::string key, rvc_model_key(canonical));
  PELMORA_TRY(const fs::path path, rvc_settings_path(data_folder));
  fs::create_directories(path.parent_path(), error);
  if (error) return files_failed();
  if (!replace_file(path, setup_json(Setup{canonical}))) return files_failed();
  return RvcModelInfo{std::move(key)};
}

bool replace_file(const fs::path& destination, std::string_view bytes) {
  auto temporary = file_write::Temporary::create(destination.native());
  if (!temporary) return false;
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // The order counts: the move comes after all bytes are written and flushed, so a failed write
  // does not reach the destination.
  return temporary->write_all(data) && temporary->flush() &&
         temporary->move_to(destination.native(), file_write::Temporary::Move::Replace);
}

AppResult<fs::path> make_temporary_folder(const fs::path& parent) {
  static constexpr std::string_view ALPHABET = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device entropy;
  std::uniform_int_distribution<std::size_t> pick(0, ALPHABET.size() - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(TEMPORARY_PREFIX);
    for (int i = 0; i < 6; ++i) name += ALPHABET[pick(entropy)];
    const fs::path folder = parent / name;
    // mkdir tests and claims the name in one step, so two callers cannot get the same folder. Mode
    // 0700 keeps other users out.
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    // Just a taken name is worth another try; a missing parent or a full disk would fail the same
    // way each time.
    if (errno != EEXIST) return files_failed();
  }
  return files_failed();
}

// Works as far as it can and reports nothing: entries that cannot be read are passed over and
// failed removals are ignored.
void prune_rvc_jobs(const fs::path& cache, const fs::path& current) {
  struct Candidate {
    fs::path path;
    fs::file_time_type modified;
  };
  std::vector<Candidate> candidates;
  std::error_code error;
  fs::directory_iterator it(cache, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().native();
    std::error_code entry_error;
    // Looks at the entry itself, so a link to a folder is not a candidate.
    const auto status = it->symlink_status(entry_error);
    if (entry_error || status.type() != fs::file_type::directory) continue;
    const auto modified = fs::last_write_time(it->path(), entry_error);
    if (entry_error) continue;
    // The current job is left out before counting, so up to 16 job folders can remain: this one
    // and 15 others.
    if (!job_folder_name(name) || it->path().lexically_normal() == current.lexically_normal()) continue;
    candidates.push_back({it->path(), modified});
  }
  if (candidates.size() <= KEPT_JOBS) return;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.modified < b.modified; });
  // The oldest come first. With 18 candidates and 15 kept, the indices 0, 1 and 2 are removed.
  for (std::size_t i = 0; i + KEPT_JOBS < candidates.size(); ++i) {
    std::error_code ignored;
    fs::remove_all(candidates[i].path, ignored);
  }
}

}  // namespace pelmora::rvc
