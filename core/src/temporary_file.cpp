/*
 * Creates a uniquely named file in a folder, writes it through its descriptor and renames it to
 * its destination. The order is create, write_all, flush, then move_to. The descriptor stays open
 * across the move and is closed by the destructor, which also unlinks the file if no move
 * succeeded.
 */
#include "temporary_file.hpp"

#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

namespace pelmora::temporary_file {
namespace {

constexpr int TEMPORARY_NAME_TRIES = 64;

}  // namespace

std::optional<std::string> system_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(path);
}

std::optional<TemporaryFile> TemporaryFile::create(std::string_view folder) {
  const auto base = system_path(folder);
  if (!base) return std::nullopt;
  static constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device entropy;
  std::mt19937 draw(entropy());
  std::uniform_int_distribution<std::size_t> pick(0, ALPHABET.size() - 1);
  for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
    std::string path = *base;
    if (!path.ends_with('/')) path += '/';
    path += ".tmp";
    for (int i = 0; i < 6; ++i) path += ALPHABET[pick(draw)];
    // O_EXCL fails on a name already taken, so an existing file is never opened here; only that
    // failure draws another name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return TemporaryFile(fd, std::move(path));
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// The source is left with -1, so its destructor neither closes nor unlinks what now belongs to
// this object.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), committed_(other.committed_) {}

TemporaryFile::~TemporaryFile() {
  if (fd_ < 0) return;
  ::close(fd_);
  if (!committed_) ::unlink(path_.c_str());
}

bool TemporaryFile::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  return true;
}

bool TemporaryFile::flush() { return ::fsync(fd_) == 0; }

bool TemporaryFile::move_to(std::string_view destination, Replace replace) {
  const auto target = system_path(destination);
  if (!target) return false;
  const unsigned flags = replace == Replace::Never ? RENAME_NOREPLACE : 0;
  // A rename cannot cross file systems, so the folder given to create() must be on the
  // destination's.
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target->c_str(), flags) != 0) return false;
  committed_ = true;
  return true;
}

}  // namespace pelmora::temporary_file
