// libFuzzer target for read_session_file. Inputs that start with "QIMSES" are read as they
// are; any other input becomes a container whose header agrees with the file's size, its
// first byte choosing the kind and the cut points, so the fuzzer reaches the manifest and the
// section checks without having to discover the header arithmetic. Whatever is accepted must
// agree with itself; every refusal is a session error.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sessions/container.hpp"

namespace {

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::vector<std::uint8_t> shaped(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t choice = size > 0 ? data[0] : 0;
  const std::uint8_t* rest = size > 0 ? data + 1 : data;
  const std::size_t length = size > 0 ? size - 1 : 0;
  static constexpr const char* MAGICS[] = {"QIMSES01", "QIMSES02", "QIMSES03", "QIMSES03"};
  const std::string magic = MAGICS[choice & 3];
  const std::uint64_t count = magic == "QIMSES01" ? 4 : 4 + ((choice >> 2) & 7);
  // The manifest takes the text up to the first 0xFF byte; the rest is shared out evenly.
  std::size_t manifest = 0;
  while (manifest < length && rest[manifest] != 0xFF) ++manifest;
  const std::size_t audio = length - manifest - (manifest < length ? 1 : 0);
  const std::uint8_t* audio_at = rest + manifest + (manifest < length ? 1 : 0);
  std::vector<std::uint64_t> lengths{manifest};
  for (std::uint64_t i = 1; i < count; ++i) {
    lengths.push_back(i + 1 == count ? audio - (audio / (count - 1)) * (count - 2) : audio / (count - 1));
  }
  std::vector<std::uint8_t> out(magic.begin(), magic.end());
  if (magic != "QIMSES01") put_u64(out, count);
  for (const auto l : lengths) put_u64(out, l);
  out.insert(out.end(), rest, rest + manifest);
  out.insert(out.end(), audio_at, audio_at + audio);
  return out;
}

// Never destroyed: the exit handler that removes the file still reads it.
const std::string& file_path() {
  static const std::string* path = [] {
    const std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    auto* made = new std::string(folder + "/session-read-fuzz-" + std::to_string(getpid()) + ".pmsession");
    std::atexit([] { ::unlink(file_path().c_str()); });
    return made;
  }();
  return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelmora;
  const bool raw = size >= 6 && std::memcmp(data, "QIMSES", 6) == 0;
  const std::vector<std::uint8_t> bytes = raw ? std::vector<std::uint8_t>(data, data + size) : shaped(data, size);
  const int fd = ::open(file_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::close(fd);

  auto read = sessions::read_session_file(file_path());
  if (!read.ok()) {
    const AppError& e = read.error();
    if (e.operation != "session" || (e.code != ErrorCode::InvalidInput && e.code != ErrorCode::Io)) __builtin_trap();
    return 0;
  }
  const Manifest& m = read->manifest;
  const std::size_t n = read->sections.size();
  if (m.version != sessions::SESSION_VERSION) __builtin_trap();
  if (n != 4 + m.harmony_files.size() + 2 * m.vocals.size()) __builtin_trap();
  if (!m.vocals.empty() && read->magic != "QIMSES03") __builtin_trap();
  std::size_t total = read->magic == "QIMSES01" ? 40 : 16 + 8 * n;
  for (const auto& section : read->sections) total += section.size();
  if (total != bytes.size()) __builtin_trap();
  for (std::size_t i = 0; i < m.harmony_files.size(); ++i) {
    if (read->sections[4 + i].empty() || !sessions::valid_harmony_file_id(m.harmony_files[i])) __builtin_trap();
  }
  for (const auto& vocal : m.vocals) {
    if (!sessions::valid_vocal_id(vocal.id)) __builtin_trap();
  }
  return 0;
}
