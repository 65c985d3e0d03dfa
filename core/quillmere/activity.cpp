/*
 * Keeps one prepared line in static storage so that a crash handler can write it to standard error
 * without allocating or formatting. set_activity builds the line, clear_activity withdraws it by
 * zeroing its length, and the handler and report share the same write loop.
 */
#include "activity.hpp"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

namespace pelmora::quillmere {
namespace {

constexpr std::size_t CAPACITY = 600;
char activity_line[CAPACITY + 1];
volatile std::sig_atomic_t activity_length = 0;

// write may accept just part of the data, so the loop goes on from where it stopped and gives up
// on an error.
void write_all(const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(STDERR_FILENO, data, length);
    if (written <= 0) return;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
}

extern "C" void on_crash(int signal) {
  const std::size_t length = static_cast<std::size_t>(activity_length);
  if (length > 0) write_all(activity_line, length);
  // With the default action restored, raising the signal again ends the process by that same
  // signal instead of returning to the faulting code.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void watch_for_crashes() {
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) std::signal(signal, on_crash);
}

void set_activity(std::string_view line) {
  // The length is zeroed before the copy and set after it, so a handler that sees zero in between
  // writes nothing.
  activity_length = 0;
  // Leaves room for the newline: at most 599 characters plus one make 600.
  const std::size_t length = std::min(line.size(), CAPACITY - 1);
  std::memcpy(activity_line, line.data(), length);
  activity_line[length] = '\n';
  activity_length = static_cast<std::sig_atomic_t>(length + 1);
}

void clear_activity() { activity_length = 0; }

void report(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  write_all(text.data(), text.size());
}

}  // namespace pelmora::quillmere
