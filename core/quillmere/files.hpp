#pragma once

#include <string>

#include "outcome.hpp"

namespace pelmora::quillmere {

// A whole file's bytes, read in one go.
Outcome<std::string> read_text_file(const std::string& path);

}  // namespace pelmora::quillmere
