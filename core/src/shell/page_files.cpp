/*
 * Looks up an embedded page file by its exact path and decompresses it into a new buffer.
 */
#include "shell/page_files.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace pelmora::shell {

const PageFile* find_page_file(std::string_view path) {
  const auto files = page_files();
  // lower_bound needs the table's sort order and may stop at a later path, hence the equality
  // check.
  const auto found = std::lower_bound(
      files.begin(), files.end(), path,
      [](const PageFile& file, std::string_view wanted) { return file.path < wanted; });
  if (found == files.end() || found->path != path) return nullptr;
  return &*found;
}

std::optional<std::vector<std::uint8_t>> unpack(const PageFile& file) {
  std::vector<std::uint8_t> bytes(file.size);
  // Goes in as the buffer's capacity and comes out as the bytes written.
  std::size_t size = bytes.size();
  const auto result =
      BrotliDecoderDecompress(file.packed_size, file.packed, &size, bytes.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.size) return std::nullopt;
  return bytes;
}

}  // namespace pelmora::shell
