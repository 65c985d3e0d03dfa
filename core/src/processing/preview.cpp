/*
 * Decides from the path text alone whether a file may be previewed: it must be absolute and end in
 * a listed extension.
 */
#include "processing/preview.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace pelmora::preview {
namespace {

// Keep the size equal to the number of entries: a spare slot would be an empty string and match
// paths without an extension.
constexpr std::array<std::string_view, 9> EXTENSIONS = {"wav", "mp3", "m4a", "aac", "ogg",
                                                        "aif", "flac", "opus", "aiff"};

}  // namespace

// Skips empty and "." parts, so "/a/b.wav/./" gives "b.wav". The result points into the caller's
// path.
std::string_view last_component(std::string_view path) {
  std::string_view last;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") last = part;
    at = slash + 1;
  }
  return last;
}

AppError failure(ErrorCode code, std::string_view message) {
  return AppError::make(code, "preview_audio", message);
}

std::string_view extension_of(std::string_view path) {
  const std::string_view name = last_component(path);
  if (name == "..") return {};
  const std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden name, so ".wav" has no extension.
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool accepts_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  std::string lower(extension_of(path));
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return std::find(EXTENSIONS.begin(), EXTENSIONS.end(), lower) != EXTENSIONS.end();
}

}  // namespace pelmora::preview
