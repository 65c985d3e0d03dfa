#pragma once
// The catalog of installed VST3 effect classes. Only the helper can look inside a bundle, and
// loading one can be slow or crash it, so every bundle's scan result is kept in
// "vst3-catalog.json" under a stamp of its module file, a bundle is scanned again only when it
// changed or on a refresh, and the finished list stays in memory for the process.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "guarded.hpp"
#include "records/error.hpp"
#include "records/vst3.hpp"
#include "vst3/places.hpp"

namespace pelmora::vst3_chain {

inline constexpr std::string_view CATALOG_FILE = "vst3-catalog.json";

// One class and the full path (as text) of the bundle that provides it.
struct CatalogEntry {
  vst3::PluginInfo info;
  std::string path;

  bool operator==(const CatalogEntry&) const = default;
};

// The scan result of one bundle, kept under its path text.
struct CachedBundle {
  std::string stamp;
  bool ok = false;
  std::optional<std::string> error;
  std::vector<vst3::PluginInfo> classes;

  bool operator==(const CachedBundle&) const = default;
};
using BundleMap = std::map<std::string, CachedBundle>;

struct CatalogState {
  std::shared_ptr<Guarded<std::optional<std::vector<CatalogEntry>>>> plugins;
  std::shared_ptr<Guarded<std::monostate>> scan_lock;  // held for a whole scan_plugin_catalog

  static CatalogState fresh();
};

// Without refresh, the list in memory once there is one; otherwise the stored results of
// unchanged bundles and a helper scan of the rest, written back to the file.
AppResult<std::vector<CatalogEntry>> scan_plugin_catalog(const vst3::PluginPlaces& places,
                                                         const CatalogState& catalog, bool refresh);

// The bundles in the search folders and one level below them, sorted by path.
std::vector<std::filesystem::path> find_bundles(const std::vector<std::filesystem::path>& folders);

// Modification time in nanoseconds, "-", size of the bundle's module file (else of the bundle
// folder); empty when neither can be read.
std::string bundle_stamp(const std::filesystem::path& bundle);

// The file's bundles; empty for a file that is missing, unreadable, invalid or of another version.
BundleMap read_catalog_file(const std::filesystem::path& file);
std::string catalog_file_text(const BundleMap& bundles);

}  // namespace pelmora::vst3_chain
