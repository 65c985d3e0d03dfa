#pragma once
// The framed body that carries an imported harmony: u32 J, J bytes of the request's JSON,
// u32 W, W bytes of the voice's WAV, then anything (ignored); lengths little-endian.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "records/error.hpp"
#include "records/render.hpp"

namespace pelmora::harmony {

inline constexpr std::size_t MAX_VOICE_KEY_BYTES = 400;

struct ImportedBody {
  ImportedHarmonyRequest request;
  std::vector<std::uint8_t> audio;  // the WAV part, copied out
};

// An audio part longer than the decoder accepts is refused with the decoder's own answer
// before a byte of it is copied.
AppResult<ImportedBody> read_imported_body(std::span<const std::uint8_t> body);

}  // namespace pelmora::harmony
