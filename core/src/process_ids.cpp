#include "process_ids.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace pelmora {

std::optional<pid_t> tagged_process_id(std::string_view text, std::size_t tag_length) {
  const auto dash = text.find('-');
  if (dash == std::string_view::npos || text.size() - dash - 1 != tag_length) return std::nullopt;
  const std::string_view digits = text.substr(0, dash);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

bool another_process_runs(pid_t pid) {
  // A process of another user answers that it may not be signalled: it runs all the same.
  return pid != ::getpid() && (::kill(pid, 0) == 0 || errno == EPERM);
}

}  // namespace pelmora
