/*
 * Gives a test its own folder under /tmp, which the destructor deletes, and counts the process's
 * open descriptors.
 */
#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace pelmora::test_support {

TempDir::TempDir(const std::string& prefix) {
  // mkdtemp overwrites the six X in place with a unique suffix, so the string must be writable and
  // is stored only afterwards.
  std::string templ = "/tmp/" + prefix + "-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  // The overload with an error code is used because a destructor must not throw.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  const std::string file = path_ + "/" + name;
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return file;
}

std::string TempDir::sparse(const std::string& name, std::uint64_t length) const {
  const std::string file = path_ + "/" + name;
  // O_TRUNC drops old content first, so the whole length is a hole that reads as zeros.
  const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(length)) != 0) throw std::runtime_error("sparse file failed");
  ::close(fd);
  return file;
}

std::size_t open_descriptor_count() {
  std::size_t count = 0;
  // The iterator's own descriptor is counted too, equally in each call, so comparisons still hold.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

}  // namespace pelmora::test_support
