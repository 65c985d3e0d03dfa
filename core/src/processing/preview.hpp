#pragma once
// Preview reading hands the page a local audio file's bytes unchanged; the page decodes
// them. This half is the pure naming rule; the file reading half (`preview::run`) is
// native and lives in file_read.hpp.

#include <cstddef>
#include <string_view>

#include "records/error.hpp"

namespace pelmora::preview {

inline constexpr std::size_t MAX_BYTES = 128u * 1024u * 1024u;
inline constexpr std::size_t CHUNK_BYTES = 65'536;

// invalid_input or io under the operation of the preview command, whichever caller is served.
AppError failure(ErrorCode code, std::string_view message);

// The path's last component as path iteration sees it (empty and "." components skipped);
// empty when there is none. ".." is returned as it is.
std::string_view last_component(std::string_view path);

// The text after the last dot of the path's last component, in ASCII lower case; empty when
// the component has no dot, only a leading one, is "..", or the path has no component.
std::string_view extension_of(std::string_view path);

// Absolute, and ending in one of the accepted audio extensions (any letter case).
bool accepts_path(std::string_view path);

}  // namespace pelmora::preview
