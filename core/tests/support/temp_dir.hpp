#pragma once
// A private folder under /tmp for tests that need real files; removed with everything in it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelmora::test_support {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes bytes to name inside the folder; answers the file's path.
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  // A file of the given length that occupies no disk space.
  std::string sparse(const std::string& name, std::uint64_t length) const;

 private:
  std::string path_;
};

// How many file descriptors the process holds open: equal before and after shows no leak.
std::size_t open_descriptor_count();

}  // namespace pelmora::test_support
