#pragma once
// Reading user-chosen files for import and preview, the native halves of those engine
// modules (the WebAssembly engine has no file system). A path is opened without blocking and
// must prove to be a regular file before a byte is read, so a FIFO, a device or a folder is
// refused at once instead of hanging the job.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/asset.hpp"
#include "records/cancel.hpp"
#include "records/error.hpp"
#include "records/requests.hpp"

namespace pelmora::file_read {

struct Info {
  bool regular;
  std::uint64_t length;
};

class File {
 public:
  enum class Links { Follow, Refuse };
  // Nothing when the path does not open (a path holding a NUL byte never does). With
  // Links::Refuse a path whose last component is a link does not open either.
  static std::optional<File> open(std::string_view path, Links links = Links::Follow);
  File(File&& other) noexcept;
  File& operator=(File&&) = delete;
  File(const File&) = delete;
  ~File();

  std::optional<Info> info() const;
  // Up to buffer.size() bytes; 0 at the end of the file; nothing when the read fails.
  std::optional<std::size_t> read(std::span<std::uint8_t> buffer);
  // All of buffer, or false at a failure or an early end of the file.
  bool read_exact(std::span<std::uint8_t> buffer);

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_;
};

// The path's last component as text, each invalid UTF-8 sequence replaced by U+FFFD; empty
// when the path has none.
std::string file_name_of(std::string_view path);

}  // namespace pelmora::file_read

namespace pelmora::import {

// Reads the request's file (at most MAX_BYTES) and decodes it; see import::decode.
AppResult<AudioAsset> run(const ImportRequest& request, const CancelFlag& cancelled);

}  // namespace pelmora::import

namespace pelmora::preview {

// The bytes of a local audio file, unchanged, read in chunks while watching the cancel flag.
AppResult<std::vector<std::uint8_t>> run(std::string_view path, const CancelFlag& cancelled);

}  // namespace pelmora::preview
