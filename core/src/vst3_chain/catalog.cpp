/*
 * Builds the list of installed plugin classes from memory, from a catalog file or by scanning
 * bundles in the helper process. scan_plugin_catalog holds scan_lock throughout: it reads the
 * file, finds the bundles on disk, scans the new, changed or refreshed ones, drops those that are
 * gone, writes the file back and publishes the list. scan_bundles starts the helper again when a
 * bundle stops it, taking results from a list of JSON lines. Entries are keyed by the lossy UTF-8
 * text of a bundle's path, so scan results, stored entries and found folders meet under the same
 * text.
 */
#include "vst3_chain/catalog.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <locale.h>
#include <wctype.h>

#include <array>
#include <set>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "utf8.hpp"
#include "vst3/helper.hpp"
#include "vst3/messages.hpp"
#include "vst3_chain/messages.hpp"

namespace pelmora::vst3_chain {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t MAX_NAME_CHARACTERS = 120;

AppError io(std::string_view text) {
  return AppError::make(ErrorCode::Io, OPERATION, std::string(FAILED_PREFIX) + std::string(text));
}

std::string path_text(const fs::path& path) { return utf8::lossy(path.native()); }

// Null both for a missing key and for a value that is no object, so callers need not test the kind
// first.
const json::Value* member(const json::Value& object, std::string_view key) {
  return object.kind() == json::Value::Kind::Object ? object.as_object().find(key) : nullptr;
}

std::optional<std::string> string_member(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  if (value == nullptr || value->kind() != json::Value::Kind::String) return std::nullopt;
  return value->as_string();
}

// Each character lower-cased by the C library's Unicode tables, for the order of the list.
std::string lower_case(std::string_view text) {
  // Made once and kept for the life of the process. Without this locale only ASCII letters are
  // lowered.
  static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte gives the sequence's length and its payload mask, 0x7F shifted right by that
    // length. For "É", bytes C3 89: length 2, mask 1F, payload 3, then 3 << 6 | 9 = C9; lowered to
    // E9 it is written as C3 A9.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && at + k < text.size(); ++k) {
      point = (point << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    }
    at += length;
    if (unicode != nullptr) point = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(point), unicode));
    else if (point < 0x80) point = static_cast<char32_t>(std::tolower(static_cast<int>(point)));
    if (point < 0x80) {
      out += static_cast<char>(point);
    } else if (point < 0x800) {
      out += static_cast<char>(0xC0 | (point >> 6));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      out += static_cast<char>(0xE0 | (point >> 12));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (point >> 18));
      out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    }
  }
  return out;
}

// The classes of one scan result line: skipped elements and instruments left out.
std::vector<vst3::PluginInfo> read_classes(const json::Value& classes, const std::string& bundle_path) {
  std::vector<vst3::PluginInfo> read;
  const std::string bundle = utf8::lossy(fs::path(bundle_path).filename().native());
  for (const auto& element : classes.as_array()) {
    auto class_id = string_member(element, "classId");
    auto name = string_member(element, "name");
    // A missing vendor, category or version becomes empty below, but without an id or a name the
    // class is dropped.
    if (!class_id || !name) continue;
    vst3::PluginInfo info{std::move(*class_id),
                          std::string(utf8::prefix(*name, MAX_NAME_CHARACTERS)),
                          std::string(utf8::prefix(string_member(element, "vendor").value_or(""), MAX_NAME_CHARACTERS)),
                          string_member(element, "subCategories").value_or(""),
                          string_member(element, "version").value_or(""),
                          bundle};
    bool instrument = false;
    // Categories are split at "|" and compared whole, ignoring case: "Fx|Instrument" is an
    // instrument, "Fx|Instruments" is not. The length test also keeps std::equal within the
    // literal. `rest` views info's own text, so info may be moved only after the loop.
    std::string_view rest = info.sub_categories;
    for (;;) {
      const auto bar = rest.find('|');
      const std::string_view piece = rest.substr(0, bar);
      instrument = instrument || (piece.size() == 10 && std::equal(piece.begin(), piece.end(), "instrument",
                                                                    [](char a, char b) {
                                                                      return std::tolower(static_cast<unsigned char>(a)) == b;
                                                                    }));
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
    if (!instrument) read.push_back(std::move(info));
  }
  return read;
}

// One helper run's results by path text, and the bundle it was loading when its list ended.
struct RunResults {
  BundleMap results;
  std::optional<std::string> in_progress;
};

// A "loading" line names the bundle about to be opened and a line with another status clears it,
// so a bundle stays in progress only if the list ended on it. With loading A, ok A, loading B, the
// results hold A and in_progress is B.
RunResults read_scan_list(const std::string& text) {
  RunResults run;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const auto value = json::parse(line);
    // A last line cut short by the helper's end does not parse and is skipped like any other
    // unreadable line.
    if (!value.ok()) continue;
    const auto path = string_member(*value, "path");
    if (!path) continue;
    const auto status = string_member(*value, "status");
    if (!status) continue;
    if (*status == "loading") {
      run.in_progress = *path;
      continue;
    }
    run.in_progress.reset();
    CachedBundle result;
    result.ok = *status == "ok";
    result.error = string_member(*value, "error");
    const json::Value* classes = member(*value, "classes");
    if (classes != nullptr && classes->kind() == json::Value::Kind::Array) result.classes = read_classes(*classes, *path);
    run.results[*path] = std::move(result);
  }
  return run;
}

// Gives each selected bundle an entry, scanned or not. `bundles` is changed only after the last
// run, so an error on the way leaves it as it was.
AppResult<void> scan_bundles(const vst3::PluginPlaces& places, const std::vector<fs::path>& selected,
                             BundleMap& bundles) {
  PELMORA_TRY(const fs::path helper, vst3::vst3_helper_path(places.resources));
  std::vector<fs::path> remaining = selected;
  BundleMap results;
  // With A, B and C selected and B crashing the helper, run one settles A and blames B, and run
  // two loads only C. At most one run more than there are selected bundles is made.
  for (std::size_t runs = 0; runs <= selected.size() && !remaining.empty();) {
    PELMORA_TRY(vst3::TempFolder folder, vst3::TempFolder::make(io));
    const fs::path list = folder.path() / "scan.jsonl";
    std::vector<std::string> arguments{"scan", list.native()};
    for (const auto& bundle : remaining) arguments.push_back(bundle.native());
    // The exit is not looked at: after a crash or a run past its limit, the list still tells how
    // far the helper came.
    PELMORA_TRY_VOID(vst3::run_helper({helper, arguments, std::nullopt, places.limits.scan, places.limits.scan_poll, places.closing}, io));
    ++runs;
    RunResults run = read_scan_list(vst3::text_or_empty(list));
    for (auto& [path, result] : run.results) results[path] = std::move(result);
    // The failed record takes the bundle out of `remaining`, so the next run does not stop on it
    // again.
    if (run.in_progress) results[*run.in_progress] = CachedBundle{{}, false, std::string(SCANNER_STOPPED), {}};
    std::erase_if(remaining, [&](const fs::path& bundle) { return results.contains(path_text(bundle)); });
    // With nothing settled, another run would start with the very same bundles, so the loop gives
    // up.
    if (remaining.size() == selected.size()) break;
  }
  for (const auto& bundle : selected) {
    const std::string key = path_text(bundle);
    const auto found = results.find(key);
    CachedBundle stored = found != results.end() ? found->second
                                                 : CachedBundle{{}, false, std::string(NOT_SCANNED), {}};
    // Failures are stamped too, so a broken bundle is not scanned again until its stamp changes or
    // a refresh asks for it.
    stored.stamp = bundle_stamp(bundle);
    bundles[key] = std::move(stored);
  }
  return {};
}

// Sorts by lower-cased name before removing duplicates, so of two entries with one class id the
// one earlier in the list stays; equal names keep the order of the map.
std::vector<CatalogEntry> catalog_list(const BundleMap& bundles) {
  std::vector<std::pair<std::string, CatalogEntry>> keyed;
  for (const auto& [path, bundle] : bundles) {
    for (const auto& info : bundle.classes) keyed.push_back({lower_case(info.name), CatalogEntry{info, path}});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<CatalogEntry> entries;
  std::set<std::string> seen;
  for (auto& [name, entry] : keyed) {
    if (seen.insert(entry.info.class_id).second) entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

CatalogState CatalogState::fresh() {
  return CatalogState{std::make_shared<Guarded<std::optional<std::vector<CatalogEntry>>>>(),
                      std::make_shared<Guarded<std::monostate>>()};
}

// Looks two levels deep: "A.vst3" and "Vendor/B.vst3" are found, "Vendor/Sub/C.vst3" is not, and a
// bundle's own folders are not searched. A folder that cannot be opened adds nothing.
std::vector<fs::path> find_bundles(const std::vector<fs::path>& folders) {
  std::vector<fs::path> bundles;
  auto folders_in = [](const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return found;
    for (auto entry = entries; entry != fs::directory_iterator(); entry.increment(error)) {
      if (error) break;
      std::error_code kind_error;
      if (fs::is_directory(entry->path(), kind_error)) found.push_back(entry->path());
    }
    return found;
  };
  for (const auto& folder : folders) {
    for (const auto& entry : folders_in(folder)) {
      if (entry.extension() == ".vst3") {
        bundles.push_back(entry);
        continue;
      }
      for (const auto& inner : folders_in(entry)) {
        if (inner.extension() == ".vst3") bundles.push_back(inner);
      }
    }
  }
  std::sort(bundles.begin(), bundles.end());
  return bundles;
}

std::string bundle_stamp(const fs::path& bundle) {
  // "Foo.vst3" is judged by its "Contents/x86_64-linux/Foo.so" and, where that cannot be queried,
  // by the bundle folder itself.
  const fs::path module = bundle / "Contents" / "x86_64-linux" / (bundle.stem().native() + ".so");
  struct stat info {};
  if (::stat(module.c_str(), &info) != 0 && ::stat(bundle.c_str(), &info) != 0) return {};
  const std::int64_t nanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  // A module changed 1 s and 500 ns after the epoch, 2,048 bytes long, gives "1000000500-2048";
  // times before the epoch count as 0.
  return std::to_string(nanoseconds < 0 ? 0 : nanoseconds) + "-" + std::to_string(info.st_size);
}

// All or nothing: one malformed entry makes the whole file count as empty, and the caller then
// scans every bundle it finds.
BundleMap read_catalog_file(const fs::path& file) {
  const auto parsed = json::parse(vst3::text_or_empty(file));
  if (!parsed.ok()) return {};
  const json::Value* version = member(*parsed, "version");
  const json::Value* bundles = member(*parsed, "bundles");
  if (version == nullptr || version->kind() != json::Value::Kind::Number || !version->as_number().is_integer() ||
      version->as_number().to_double() != 1.0 || bundles == nullptr || bundles->kind() != json::Value::Kind::Object) {
    return {};
  }
  BundleMap read;
  for (const auto& [path, value] : bundles->as_object()) {
    CachedBundle bundle;
    const auto stamp = string_member(value, "stamp");
    const json::Value* ok = member(value, "ok");
    const json::Value* error = member(value, "error");
    const json::Value* classes = member(value, "classes");
    if (!stamp || ok == nullptr || ok->kind() != json::Value::Kind::Bool || classes == nullptr ||
        classes->kind() != json::Value::Kind::Array) {
      return {};
    }
    if (error != nullptr && !error->is_null()) {
      if (error->kind() != json::Value::Kind::String) return {};
      bundle.error = error->as_string();
    }
    bundle.stamp = *stamp;
    bundle.ok = ok->as_bool();
    for (const auto& element : classes->as_array()) {
      std::array<std::optional<std::string>, 6> fields;
      const std::array<std::string_view, 6> keys{"classId", "name", "vendor", "subCategories", "version", "bundle"};
      for (std::size_t i = 0; i < keys.size(); ++i) {
        fields[i] = string_member(element, keys[i]);
        if (!fields[i]) return {};
      }
      bundle.classes.push_back({*fields[0], *fields[1], *fields[2], *fields[3], *fields[4], *fields[5]});
    }
    read[path] = std::move(bundle);
  }
  return read;
}

// Must agree with read_catalog_file on version, keys and kinds of value. Renaming a key here alone
// would make stored entries read back as an empty catalog, and everything would be scanned again.
std::string catalog_file_text(const BundleMap& bundles) {
  std::string text;
  json::Writer out(text);
  out.begin_object();
  out.key("version");
  out.unsigned_integer(1);
  out.key("bundles");
  out.begin_object();
  for (const auto& [path, bundle] : bundles) {
    out.key(path);
    out.begin_object();
    out.key("stamp");
    out.string(bundle.stamp);
    out.key("ok");
    out.boolean(bundle.ok);
    out.key("error");
    if (bundle.error) out.string(*bundle.error);
    else out.null();
    out.key("classes");
    out.begin_array();
    for (const auto& info : bundle.classes) {
      out.begin_object();
      for (const auto& [key, value] : {std::pair<std::string_view, const std::string*>{"classId", &info.class_id},
                                       {"name", &info.name},
                                       {"vendor", &info.vendor},
                                       {"subCategories", &info.sub_categories},
                                       {"version", &info.version},
                                       {"bundle", &info.bundle}}) {
        out.key(key);
        out.string(*value);
      }
      out.end_object();
    }
    out.end_array();
    out.end_object();
  }
  out.end_object();
  out.end_object();
  return text;
}

AppResult<std::vector<CatalogEntry>> scan_plugin_catalog(const vst3::PluginPlaces& places,
                                                         const CatalogState& catalog, bool refresh) {
  // Held to the end, so a second caller waits and then, without `refresh`, gets the list the first
  // one published.
  auto scanning = catalog.scan_lock->lock(OPERATION);
  if (!scanning.ok()) return io(vst3::POISONED);
  if (!refresh) {
    // The inner scope gives this lock back before the slow work starts; it is taken again only to
    // publish the new list.
    auto plugins = catalog.plugins->lock(OPERATION);
    if (!plugins.ok()) return io(vst3::POISONED);
    if (**plugins) return ***plugins;
  }
  if (places.config.empty()) return io("the application's config folder is unknown");
  const fs::path file = places.config / CATALOG_FILE;
  BundleMap bundles = read_catalog_file(file);
  const std::vector<fs::path> found = find_bundles(places.search_folders());
  std::set<std::string> found_texts;
  std::vector<fs::path> selected;
  for (const auto& bundle : found) {
    const std::string key = path_text(bundle);
    found_texts.insert(key);
    const auto stored = bundles.find(key);
    if (refresh || stored == bundles.end() || stored->second.stamp != bundle_stamp(bundle)) selected.push_back(bundle);
  }
  // A failure here returns before the file or the list in memory is touched.
  if (!selected.empty()) PELMORA_TRY_VOID(scan_bundles(places, selected, bundles));
  std::erase_if(bundles, [&](const auto& entry) { return !found_texts.contains(entry.first); });
  // The file only spares later scans, so failing to write it does not fail the call.
  std::error_code ignored;
  fs::create_directories(places.config, ignored);
  (void)vst3::write_file(file, catalog_file_text(bundles), io);
  std::vector<CatalogEntry> entries = catalog_list(bundles);
  auto plugins = catalog.plugins->lock(OPERATION);
  if (!plugins.ok()) return io(vst3::POISONED);
  **plugins = entries;
  return entries;
}

}  // namespace pelmora::vst3_chain
