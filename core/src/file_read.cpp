/*
 * Wraps a file descriptor in an owner that closes it, and builds two whole-file readers on top:
 * one hands the bytes to the decoder, the other returns them as they are. Both open the path, test
 * its kind and reported length, then loop on read until it answers 0. The reported length only
 * rejects early and sizes the buffer. The loops count what really arrives and apply the limit
 * again, because the file may change between the two steps.
 */
#include "file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "processing/import.hpp"
#include "processing/preview.hpp"
#include "utf8.hpp"

namespace pelmora::file_read {

std::optional<File> File::open(std::string_view path, Links links) {
  // c_str() ends at the first NUL, so "a.wav", a NUL and "b" would open "a.wav" instead.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string c_path(path);
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. Reads of a
  // regular file are unaffected by it. Links are followed: a link to a regular file is fine.
  const int fd = ::open(c_path.c_str(),
                        O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0));
  if (fd < 0) return std::nullopt;
  return File(fd);
}

// The source is left with -1, which the destructor skips, so the descriptor is closed exactly
// once.
File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<Info> File::info() const {
  struct stat st {};
  // Asks the open descriptor, not the path, so the answer is about the very file that read() will
  // use, even if the path is renamed meanwhile.
  if (::fstat(fd_, &st) != 0) return std::nullopt;
  return Info{S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
}

std::optional<std::size_t> File::read(std::span<std::uint8_t> buffer) {
  while (true) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    // A signal that interrupts the call before any byte arrives is no failure, so the read is
    // tried again.
    if (errno != EINTR) return std::nullopt;
  }
}

bool File::read_exact(std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    const auto n = read(buffer);
    // Without the zero test a file that ends early would loop forever, since the buffer would stop
    // shrinking. A 44-byte buffer may fill as 30 and then 14.
    if (!n || *n == 0) return false;
    buffer = buffer.subspan(*n);
  }
  return true;
}

std::string file_name_of(std::string_view path) {
  const std::string_view last = preview::last_component(path);
  if (last == "..") return {};
  return utf8::lossy(last);
}

}  // namespace pelmora::file_read

namespace pelmora::import {

AppResult<AudioAsset> run(const ImportRequest& request, const CancelFlag& cancelled) {
  auto file = file_read::File::open(request.source_path);
  if (!file)
    return AppError::make(ErrorCode::Io, "import_audio",
                          "The selected file could not be opened. Check its location and read permissions.");
  const auto info = file->info();
  if (!info) return invalid("Could not read file information.");
  if (!info->regular || info->length > MAX_BYTES)
    return invalid("Choose a regular WAV file no larger than 128 MiB.");

  // Read through a limit of one byte past the largest file, so a file that grows while it
  // is read can never make us hold more than that.
  const std::size_t limit = MAX_BYTES + 1;
  // A file of 1000 bytes gets 1001, so the read that finds the end still has room and no resize is
  // needed.
  std::vector<std::uint8_t> bytes(std::min<std::uint64_t>(info->length, MAX_BYTES) + 1);
  std::size_t total = 0;
  while (total < limit) {
    // Reached only when the file outgrew its reported length: 1001 becomes 2002, never more than
    // limit. An empty span would make read answer 0 and pass for the end of the file.
    if (total == bytes.size()) bytes.resize(std::min(limit, bytes.size() * 2));
    const auto n = file->read(std::span(bytes).subspan(total));
    if (!n) return invalid("The file could not be read completely.");
    if (*n == 0) break;
    total += *n;
  }
  if (total > MAX_BYTES) return invalid("The WAV exceeds the 128 MiB limit.");
  bytes.resize(total);
  PELMORA_TRY_VOID(check_cancel(cancelled));
  return decode(std::move(bytes), file_read::file_name_of(request.source_path), cancelled);
}

}  // namespace pelmora::import

namespace pelmora::preview {

AppResult<std::vector<std::uint8_t>> run(std::string_view path, const CancelFlag& cancelled) {
  PELMORA_TRY_VOID(check_cancel(cancelled));
  if (!accepts_path(path))
    return failure(ErrorCode::InvalidInput, "Choose a local WAV, MP3, M4A, AAC, FLAC, Ogg, Opus or AIFF file.");
  auto file = file_read::File::open(path);
  if (!file) return failure(ErrorCode::Io, "The selected audio could not be opened.");
  const auto info = file->info();
  if (!info) return failure(ErrorCode::InvalidInput, "Could not read the file information.");
  if (!info->regular || info->length == 0 || info->length > MAX_BYTES)
    return failure(ErrorCode::InvalidInput, "Choose a non-empty audio file no larger than 128 MiB.");

  std::vector<std::uint8_t> bytes;
  bytes.reserve(info->length);
  std::vector<std::uint8_t> chunk(CHUNK_BYTES);
  while (true) {
    PELMORA_TRY_VOID(check_cancel(cancelled));
    const auto n = file->read(chunk);
    if (!n) return failure(ErrorCode::InvalidInput, "The audio file could not be read completely.");
    if (*n == 0) {
      // A cancel that arrives during the last read still wins over the finished result.
      PELMORA_TRY_VOID(check_cancel(cancelled));
      return bytes;
    }
    // Tested before the insert, so bytes never holds more than MAX_BYTES.
    if (bytes.size() + *n > MAX_BYTES)
      return failure(ErrorCode::InvalidInput, "The audio exceeds the 128 MiB preview limit.");
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

}  // namespace pelmora::preview
