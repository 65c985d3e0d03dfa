/*
 * Sizes the string by opening the file at its end, then reads from the start. An empty file gives
 * an empty string; failures carry the path.
 */
#include "files.hpp"

#include <fstream>

namespace pelmora::quillmere {

Outcome<std::string> read_text_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return Failure{"The file " + path + " could not be read"};
  std::string text(static_cast<std::size_t>(file.tellg()), '\0');
  file.seekg(0);
  if (!file.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    return Failure{"The file " + path + " could not be read"};
  }
  return text;
}

}  // namespace pelmora::quillmere
