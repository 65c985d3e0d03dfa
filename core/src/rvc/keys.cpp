/*
 * Builds the text keys that tell one model or runtime from another, so cached results are not
 * reused after either changes. The model key covers the folder path and each model file's path,
 * size and modification time, without reading contents. The runtime key covers the worker script
 * and the full metadata of the installed Python packages, gathered from the environment and, where
 * enabled, from the system folders. Both feed one hasher in a fixed order through feed_text and
 * feed_path, which mark where each part ends.
 */
#include "rvc/keys.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "file_read.hpp"
#include "rvc/messages.hpp"
#include "rvc/script.hpp"
#include "rvc/settings.hpp"

namespace pelmora::rvc {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view MODEL_KEY_TAG = "local-rvc-model-v2";
constexpr std::string_view METADATA_SUFFIX = ".dist-info";
// Ten is the length of the suffix itself.
constexpr std::size_t MIN_METADATA_NAME = 10;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Splits at slashes and drops empty and "." parts, so "/a//./b/" gives "a" and "b"; ".." is kept.
// The views point into the given string, which must outlive them.
std::vector<std::string_view> components(const std::string& path) {
  std::vector<std::string_view> parts;
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return parts;
}

// Compares part by part, not as plain text: "a/b" sorts before "a-b" because "a" is shorter than
// "a-b", although '-' comes before '/' as a byte.
bool path_less(const fs::path& a, const fs::path& b) {
  const std::string& left = a.native();
  const std::string& right = b.native();
  const auto a_parts = components(left);
  const auto b_parts = components(right);
  return std::lexicographical_compare(a_parts.begin(), a_parts.end(), b_parts.begin(), b_parts.end());
}

// A folder's entries in listing order; none when it cannot be listed.
std::vector<fs::directory_entry> listing(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  // An error while advancing ends the loop, and the entries read up to then are returned.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) entries.push_back(*it);
  return entries;
}

// "key = value" of the environment's pyvenv.cfg.
std::string config_value(const std::string& config, std::string_view key) {
  std::size_t start = 0;
  while (start < config.size()) {
    std::size_t end = config.find('\n', start);
    if (end == std::string::npos) end = config.size();
    std::string_view line(config.data() + start, end - start);
    const std::size_t equals = line.find('=');
    if (equals != std::string_view::npos) {
      auto trim = [](std::string_view text) {
        const auto first = text.find_first_not_of(" \t\r");
        const auto last = text.find_last_not_of(" \t\r");
        return first == std::string_view::npos ? std::string_view{} : text.substr(first, last - first + 1);
      };
      // The first line with the key wins, and only its first '=' separates, so a value may contain
      // more of them. A missing key and an empty value both give an empty text.
      if (trim(line.substr(0, equals)) == key) return std::string(trim(line.substr(equals + 1)));
    }
    start = end + 1;
  }
  return {};
}

// The interpreter's own package folders, which an environment made with system site packages
// also imports from: an upgraded system library must separate the caches as well.
std::vector<fs::path> system_site_folders(const fs::path& folder) {
  const auto bytes = read_file(folder / ".venv" / "pyvenv.cfg");
  if (!bytes) return {};
  const std::string config(bytes->begin(), bytes->end());
  if (config_value(config, "include-system-site-packages") != "true") return {};
  const fs::path home = config_value(config, "home");
  const std::string version = config_value(config, "version");
  const std::size_t dot = version.find('.');
  // Cuts the version to major and minor: "3.11.4" has its dots at 1 and 4, so the first four
  // characters give "python3.11". With "3.11" there is no second dot and the whole text is used.
  const std::size_t second = dot == std::string::npos ? dot : version.find('.', dot + 1);
  if (home.empty() || dot == std::string::npos) return {};
  const std::string python = "python" + version.substr(0, second);
  // The parent of the interpreter's folder: a home of /usr/bin gives /usr. Folders below that do
  // not exist simply list no entries.
  const fs::path prefix = home.parent_path();
  return {prefix / "local" / "lib" / python / "dist-packages", prefix / "lib" / "python3" / "dist-packages",
          prefix / "lib" / python / "dist-packages", prefix / "lib" / python / "site-packages"};
}

// Debian installs many system packages with ".egg-info" folders, whose metadata is PKG-INFO.
void add_metadata(const fs::path& packages, bool egg_info, std::vector<fs::path>& paths) {
  for (const auto& entry : listing(packages)) {
    const std::string name = file_read::file_name_of(entry.path().native());
    if (name.size() >= MIN_METADATA_NAME && name.ends_with(METADATA_SUFFIX)) {
      // The metadata file is not looked for here; rvc_runtime_key fails later if it cannot be
      // read.
      paths.push_back(entry.path() / "METADATA");
    } else if (egg_info && name.ends_with(".egg-info") && entry.is_directory()) {
      paths.push_back(entry.path() / "PKG-INFO");
    }
  }
}

}  // namespace

void feed_text(siphash::Hasher13& hasher, std::string_view text) {
  hasher.write(bytes_of(text));
  // 0xFF does not occur in UTF-8, so it closes the text: "ab" then "c" hashes differently from "a"
  // then "bc".
  const std::uint8_t end = 0xFF;
  hasher.write({&end, 1});
}

void feed_path(siphash::Hasher13& hasher, const fs::path& path) {
  std::uint64_t lengths = 0;
  for (const std::string_view part : components(path.native())) {
    hasher.write(bytes_of(part));
    // Part lengths are folded into one number to mark the boundaries. "ab/c" and "a/bc" both feed
    // the bytes "abc", but end with 0x6000000000000000 and 0x9000000000000000.
    lengths = std::rotr(lengths + part.size(), 2);
  }
  hasher.write_u64(lengths);
}

AppResult<std::string> rvc_model_key(const fs::path& folder) {
  if (!folder.is_absolute()) return invalid(NOT_ABSOLUTE);
  siphash::Hasher13 hasher;
  feed_text(hasher, MODEL_KEY_TAG);
  feed_path(hasher, folder);
  for (const std::string_view name : MODEL_FILES) {
    const fs::path file = folder / name;
    struct stat info{};
    if (::stat(file.c_str(), &info) != 0) return invalid(MISSING_FILES);
    if (!S_ISREG(info.st_mode) || info.st_size == 0) return invalid(EMPTY_MODEL_FILE);
    // A time before 1970 would turn into a huge number in the unsigned arithmetic below, so it is
    // refused.
    if (info.st_mtim.tv_sec < 0) return files_failed();
    // The product is formed in 128 bits so that large times do not overflow, then hashed as its
    // low and high halves.
    const unsigned __int128 nanoseconds =
        static_cast<unsigned __int128>(info.st_mtim.tv_sec) * 1'000'000'000u + info.st_mtim.tv_nsec;
    feed_path(hasher, file);
    hasher.write_u64(static_cast<std::uint64_t>(info.st_size));
    hasher.write_u64(static_cast<std::uint64_t>(nanoseconds));
    hasher.write_u64(static_cast<std::uint64_t>(nanoseconds >> 64));
  }
  return "rvc1-" + siphash::hex16(hasher.finish());
}

AppResult<std::string> rvc_runtime_key(const fs::path& folder, std::string_view script) {
  siphash::Hasher13 hasher;
  feed_text(hasher, script);
  std::vector<fs::path> paths;
  for (const auto& entry : listing(folder / ".venv" / "lib")) add_metadata(entry.path() / "site-packages", false, paths);
  for (const auto& packages : system_site_folders(folder)) add_metadata(packages, true, paths);
  // Directory iteration has no defined order. Sorting makes the key depend on the packages and not
  // on how the file system lists them.
  std::stable_sort(paths.begin(), paths.end(), path_less);
  for (const auto& path : paths) {
    const auto bytes = read_file(path);
    // One unreadable metadata file fails the whole key, since leaving it out would hide a package
    // from the key.
    if (!bytes) return files_failed();
    feed_path(hasher, path);
    hasher.write_u64(bytes->size());
    hasher.write(*bytes);
  }
  return siphash::hex16(hasher.finish());
}

AppResult<std::string> rvc_runtime_key(const fs::path& folder) { return rvc_runtime_key(folder, worker_script()); }

}  // namespace pelmora::rvc
