#include "rvc/worker_log.hpp"

#include <cctype>
#include <cstring>
#include <fstream>

#include "error_line.hpp"
#include "rvc/settings.hpp"
#include "rvc/worker.hpp"

namespace pelmora::rvc {
namespace fs = std::filesystem;
namespace {

// How Python names a module that an import could not find, in the last line of the traceback.
constexpr std::string_view MISSING = "ModuleNotFoundError: No module named '";
constexpr std::size_t QUOTED_BYTES = 300;

// The file's last `bound` bytes, from the first line that starts inside them.
std::optional<std::string> read_tail(const fs::path& path, std::uintmax_t bound) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  const std::streamoff start = static_cast<std::uintmax_t>(size) > bound ? size - static_cast<std::streamoff>(bound) : 0;
  std::string text(static_cast<std::size_t>(size - start), '\0');
  in.seekg(start);
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return std::nullopt;
  if (start > 0) {
    const auto line_end = text.find('\n');
    text.erase(0, line_end == std::string::npos ? text.size() : line_end + 1);
  }
  return text;
}

// The last line holding more than white space, with control characters blanked and cut to a
// bound on a character boundary: it goes into one line of the error stream.
std::string last_words(std::string_view log) {
  std::size_t end = log.size();
  while (end > 0 && std::isspace(static_cast<unsigned char>(log[end - 1])) != 0) --end;
  if (end == 0) return {};
  const auto newline = log.rfind('\n', end - 1);
  const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
  std::string line(log.substr(start, end - start));
  if (line.size() > QUOTED_BYTES) {
    std::size_t cut = QUOTED_BYTES;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
  }
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return line;
}

}  // namespace

void keep_worker_log(const fs::path& worker_folder) {
  if (const auto tail = read_tail(worker_folder / LOG_FILE, KEPT_LOG_BYTES)) {
    replace_file(worker_folder.parent_path() / KEPT_LOG, *tail);
  }
}

std::optional<std::string> missing_module(std::string_view log) {
  const auto at = log.rfind(MISSING);
  if (at == std::string_view::npos) return std::nullopt;
  const auto begin = at + MISSING.size();
  const auto end = log.find_first_of("'\n", begin);
  if (end == std::string_view::npos || log[end] != '\'' || end == begin) return std::nullopt;
  return std::string(log.substr(begin, end - begin));
}

void report_worker_failure(const fs::path& cache, const AppError& failure) {
  const fs::path kept = cache / KEPT_LOG;
  std::string line = "voice conversion failed: " + failure.message;
  const auto log = read_tail(kept, KEPT_LOG_BYTES);
  if (!log) {
    write_error_line(line + " No worker log was kept.");
    return;
  }
  if (const auto module = missing_module(*log)) {
    line += " The model folder's Python has no module \"" + *module + "\".";
  } else if (const std::string words = last_words(*log); !words.empty()) {
    line += " The worker's log ends with \"" + words + "\".";
  }
  write_error_line(line + " Worker log: " + kept.native());
}

void report_start_failure(const fs::path& program, int error_number) {
  write_error_line("voice conversion failed: " + program.native() + " could not start: " + std::strerror(error_number));
}

}  // namespace pelmora::rvc
