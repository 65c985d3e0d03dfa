#pragma once
// The page's built files, compiled into the program brotli-compressed (the table is
// generated from page/dist at build time) and served from pelmora://localhost/.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pelmora::shell {

struct PageFile {
  std::string_view path;  // URL path, "/index.html"
  std::string_view mime;
  const unsigned char* packed;
  std::size_t packed_size;
  std::size_t size;  // unpacked
};

// Sorted by path, byte order.
std::span<const PageFile> page_files();

const PageFile* find_page_file(std::string_view path);

// The file's bytes, or nothing when the stored body does not unpack to its recorded size.
std::optional<std::vector<std::uint8_t>> unpack(const PageFile& file);

}  // namespace pelmora::shell
