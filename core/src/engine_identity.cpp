#include "engine_identity.hpp"

#include <sodium.h>

#include <array>
#include <vector>

namespace pelmora {
namespace {

// The C the build compiles the time-stretch library from depends on the translator as well as
// on the library's module, which is among the embedded texts.
constexpr std::string_view TIME_STRETCH_TRANSLATOR = "wasm2c " PELMORA_WASM2C_VERSION;

}  // namespace

std::string identity_digest(std::span<const std::string_view> texts) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  for (std::string_view text : texts) {
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(text.data()),
                              text.size());
  }
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());

  constexpr std::string_view HEX = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (unsigned char byte : digest) {
    out.push_back(HEX[byte >> 4]);
    out.push_back(HEX[byte & 0x0f]);
  }
  return out;
}

const std::string& engine_identity() {
  // A function-local static is initialised once; concurrent first callers wait for it.
  static const std::string identity = [] {
    std::vector<std::string_view> texts;
    for (const EmbeddedSource& source : embedded_engine_sources()) texts.push_back(source.text);
    texts.push_back(TIME_STRETCH_TRANSLATOR);
    texts.push_back(engine_architecture());
    return identity_digest(texts);
  }();
  return identity;
}

}  // namespace pelmora
