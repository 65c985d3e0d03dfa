#pragma once
// The identity of the engine build: results kept across runs (the harmony disk cache) carry
// it in their keys, so a changed engine never reuses what an older one made.

#include <span>
#include <string>
#include <string_view>

namespace pelmora {

// One text behind the engine's results as it was at build time.
struct EmbeddedSource {
  std::string_view path;  // relative to core/, e.g. "src/processing/octave.cpp"
  std::string_view text;
};

// Generated at build time: the records, the engine, the time-stretch wrapper, the library's
// module and its lock file, each group in path order.
std::span<const EmbeddedSource> embedded_engine_sources();

// The processor the core is built for, e.g. "x86_64".
std::string_view engine_architecture();

// SHA-256 of the texts concatenated with nothing between them, as 64 lower-case hex digits.
std::string identity_digest(std::span<const std::string_view> texts);

// The digest of the embedded texts, the translator that turned the library into C and the
// architecture; computed once per process, on first use, from any thread.
const std::string& engine_identity();

}  // namespace pelmora
