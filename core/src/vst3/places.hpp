#pragma once
// Where the plugin commands find the helper, the plugin folders and the catalog file, and how
// long a helper run may take. The commands take the application's folders and the standard
// limits; tests hand in folders of their own and short limits.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora::vst3 {

struct HostLimits {
  std::chrono::milliseconds scan{180'000};
  std::chrono::milliseconds render_chain{900'000};
  std::chrono::milliseconds render{180'000};
  std::chrono::milliseconds edit{1'800'000};
  std::chrono::milliseconds scan_poll{50};
  std::chrono::milliseconds poll{100};
};

struct PluginPlaces {
  std::filesystem::path resources;  // the helper is "vst3/quillmere" inside; empty: unknown
  std::filesystem::path config;     // holds "vst3-catalog.json"; empty: unknown
  std::optional<std::filesystem::path> home;  // the user's plugins are in its ".vst3"
  std::vector<std::filesystem::path> system_folders{"/usr/lib/vst3", "/usr/local/lib/vst3"};
  HostLimits limits;
  // Set when the application closes: a helper still running is killed then, so the exit
  // never waits out a render's or a plugin window's limit.
  std::shared_ptr<const std::atomic<bool>> closing;

  // The user's folder first, then the system's.
  std::vector<std::filesystem::path> search_folders() const {
    std::vector<std::filesystem::path> folders;
    if (home) folders.push_back(*home / ".vst3");
    folders.insert(folders.end(), system_folders.begin(), system_folders.end());
    return folders;
  }
};

}  // namespace pelmora::vst3
