#pragma once
// Lines for standard error, the only text the program writes outside its window: each is
// "<program>: <text>", written in one call so lines from several threads never interleave.

#include <string_view>

namespace pelmora {

inline constexpr std::string_view PROGRAM = "pelmora";

// The tools pass their own names; the application keeps its one prefix.
void write_error_line(std::string_view text, std::string_view program = PROGRAM);

}  // namespace pelmora
