// The module's exports: raw buffers in, one session per instance, the last reply and WAV out.
// Built only for wasm32-wasi in the reactor model; the host calls _initialize once first.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "session.hpp"

namespace {

pelmora::phone::Session& session() {
  static pelmora::phone::Session one;
  return one;
}

constexpr std::uint32_t LARGEST_BUFFER = 0x7fffffffu;
constexpr std::int32_t NOT_SUPPORTED = 52;  // WASI's ENOSYS

}  // namespace

extern "C" {

// Zeroed bytes; 0 bytes give the address 1, which must never be written. A request the 32-bit
// space cannot hold, or memory that cannot grow, traps: the host reports it for its request.
__attribute__((export_name("alloc"))) std::uint8_t* alloc(std::uint32_t len) {
  if (len == 0) return reinterpret_cast<std::uint8_t*>(1);
  if (len > LARGEST_BUFFER) __builtin_trap();
  void* bytes = std::calloc(len, 1);
  if (bytes == nullptr) __builtin_trap();
  return static_cast<std::uint8_t*>(bytes);
}

__attribute__((export_name("dealloc"))) void dealloc(std::uint8_t* bytes, std::uint32_t len) {
  if (len != 0) std::free(bytes);
}

__attribute__((export_name("load_wav"))) std::int32_t load_wav(const std::uint8_t* bytes, std::uint32_t len) {
  return session().load_wav(std::span<const std::uint8_t>(bytes, len));
}

__attribute__((export_name("command"))) std::int32_t command(const char* text, std::uint32_t len) {
  return session().command(std::string_view(text, len));
}

__attribute__((export_name("reply_ptr"))) const char* reply_ptr() { return session().reply().data(); }
__attribute__((export_name("reply_len"))) std::uint32_t reply_len() {
  return std::uint32_t(session().reply().size());
}
__attribute__((export_name("audio_ptr"))) const std::uint8_t* audio_ptr() { return session().audio().data(); }
__attribute__((export_name("audio_len"))) std::uint32_t audio_len() {
  return std::uint32_t(session().audio().size());
}

// The standard library links the stdio calls of WASI; the engine writes no file, so they are
// answered here and the module imports nothing.
std::int32_t __imported_wasi_snapshot_preview1_fd_write(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  return NOT_SUPPORTED;
}
std::int32_t __imported_wasi_snapshot_preview1_fd_seek(std::int32_t, std::int64_t, std::int32_t, std::int32_t) {
  return NOT_SUPPORTED;
}
std::int32_t __imported_wasi_snapshot_preview1_fd_close(std::int32_t) { return NOT_SUPPORTED; }

}  // extern "C"
