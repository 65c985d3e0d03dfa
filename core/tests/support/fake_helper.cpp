#include "support/fake_helper.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace pelmora::test_support {

void install_helper(const std::string& resources, const std::string& body) {
  std::filesystem::create_directories(resources + "/vst3");
  const std::string path = resources + "/vst3/quillmere";
  // Written under another name and moved, so a run never starts a half-written script.
  std::ofstream(path + ".new") << "#!/bin/sh\n" << body << "\n";
  ::chmod((path + ".new").c_str(), 0755);
  std::filesystem::rename(path + ".new", path);
}

std::size_t line_count(const std::string& path) {
  std::ifstream in(path);
  return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

}  // namespace pelmora::test_support
