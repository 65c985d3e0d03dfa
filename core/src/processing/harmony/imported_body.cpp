/*
 * Splits a framed request body into its parsed JSON and its audio bytes, testing each length
 * against the body before the bytes behind it are read.
 */
#include "processing/harmony/imported_body.hpp"

#include <string_view>

#include "json/record.hpp"
#include "processing/harmony/messages.hpp"
#include "processing/import.hpp"
#include "records/render_codec.hpp"

namespace pelmora::harmony {

namespace {

// Unlike invalid, this reports under the imported operation's name.
AppError refused(std::string_view message) {
  return AppError::make(ErrorCode::InvalidInput, IMPORTED_OPERATION, message);
}

// The caller must have checked that four bytes exist at offset; bytes 44, 1, 0, 0 give 44 + 256 =
// 300.
std::uint64_t u32_at(std::span<const std::uint8_t> body, std::uint64_t offset) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint64_t(body[offset + i]) << (8 * i);
  return value;
}

}  // namespace

AppResult<ImportedBody> read_imported_body(std::span<const std::uint8_t> body) {
  // 64-bit sums: J and W are each below 2^32, so nothing wraps.
  const std::uint64_t length = body.size();
  if (length < 4) return refused(BODY_INCOMPLETE);
  const std::uint64_t json_bytes = u32_at(body, 0);
  // The 8 counts both length fields, so passing this also makes the second length readable.
  if (8 + json_bytes > length) return refused(BODY_INCOMPLETE);
  const std::uint64_t audio_bytes = u32_at(body, 4 + json_bytes);
  // Comes before the completeness test, so an oversized length gets the size answer even in a
  // short body.
  if (audio_bytes > import::MAX_BYTES) return import::too_many_bytes();
  if (8 + json_bytes + audio_bytes > length) return refused(BODY_INCOMPLETE);

  // Views the body without copying it.
  const std::string_view text(reinterpret_cast<const char*>(body.data() + 4), json_bytes);
  AppResult<ImportedHarmonyRequest> request = json::read_text<ImportedHarmonyRequest>(text);
  if (!request.ok()) return refused(IMPORTED_REQUEST_INVALID);
  const std::size_t key_bytes = request.value().voice_key.size();
  if (key_bytes == 0 || key_bytes > MAX_VOICE_KEY_BYTES) return refused(IMPORTED_REQUEST_INVALID);

  const auto audio = body.subspan(8 + json_bytes, audio_bytes);
  return ImportedBody{std::move(request).value(), std::vector<std::uint8_t>(audio.begin(), audio.end())};
}

}  // namespace pelmora::harmony
