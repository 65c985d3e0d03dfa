#pragma once
// Putting an exported file on disk without ever replacing anything: the bytes go to a fresh
// temporary file beside the destination, in pieces with cancel checks, reach stable storage,
// and only then move to the destination by a rename that refuses an existing target.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "records/cancel.hpp"
#include "records/error.hpp"

namespace pelmora::export_write {

// The largest piece written at once: it bounds how long a cancel waits.
inline constexpr std::size_t EXPORT_CHUNK_BYTES = 262144;

// Where a write stands when the optional probe is told: before each piece's cancel check, and
// before the last cancel check ahead of the final move. Tests use it to cancel or to race the
// destination at an exact point.
enum class Stage { Piece, Commit };
using Probe = std::function<void(Stage)>;

// allowed: extensions without the dot, lower case, in the order the refusal names them.
AppResult<void> write_export_file(std::string_view destination, std::span<const std::uint8_t> audio,
                                  std::span<const std::string_view> allowed,
                                  const CancelFlag& cancelled, const Probe& probe = {});

}  // namespace pelmora::export_write
