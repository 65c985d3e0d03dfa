// quillmere: the plugin host helper. The core starts it once per job with a mode and paths;
// plugins are only ever loaded here, so a plugin that crashes takes down this process alone.

#include <string>
#include <string_view>
#include <vector>

#include "activity.hpp"
#include "edit.hpp"
#include "jobs.hpp"
#include "parent.hpp"
#include "scan.hpp"

namespace {

int usage() {
  pelmora::quillmere::report(
      "Usage: quillmere scan LIST BUNDLE… | render-chain FOLDER | render FOLDER 0 0 | edit FOLDER POSITION AUTOPLAY");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pelmora::quillmere;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string_view mode = args[0];
  end_with_parent();
  watch_for_crashes();
  if (mode == "scan" && args.size() >= 2) {
    return run_scan(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  }
  if (mode == "render-chain" && args.size() == 2) return run_render_chain(args[1]);
  if (mode == "render" && args.size() == 4) return run_render_single(args[1]);
  if (mode == "edit" && args.size() == 4) return run_edit(args[1]);
  return usage();
}
