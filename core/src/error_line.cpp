/*
 * Joins the program name and the text into one line and hands it to standard error in a single
 * fwrite.
 */
#include "error_line.hpp"

#include <cstdio>
#include <string>

namespace pelmora {

void write_error_line(std::string_view text, std::string_view program) {
  std::string line;
  // The 3 covers the colon, the space and the newline.
  line.reserve(program.size() + text.size() + 3);
  line.append(program).append(": ").append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace pelmora
