#pragma once
// What `rvc_harmony` receives, checked in place: the framed body (hints, then the native
// harmony's WAV), the region hints, and the WAV checks shared by the input and the output.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "records/error.hpp"

namespace pelmora::rvc {

inline constexpr std::size_t MAX_BODY = 524'288'000;
inline constexpr std::size_t MAX_HINTS = 1'048'576;

struct RegionHints {
  std::string layout_key;
  std::vector<double> markers;
  std::vector<double> chords;
  std::vector<double> guides;
  std::vector<std::pair<double, double>> notes;
};

struct RvcRequest {
  RegionHints hints;
  std::span<const std::uint8_t> wav;  // inside the body
};

// Steps 2 to 7 of the request's checks, in their order.
AppResult<RvcRequest> read_rvc_request(std::span<const std::uint8_t> body);
// The hints' JSON, object or array form; none when it is not valid.
std::optional<RegionHints> parse_region_hints(std::string_view text);
// True when a field is over its limit, a value is out of range or not finite, or a note does
// not end after it starts.
bool check_rvc_guides(const RegionHints& hints);
// Every field written, for the worker.
json::Value hints_value(const RegionHints& hints);

struct WavShape {
  std::uint32_t rate;
  std::uint64_t frames;
};
// The rate and frame count of a WAV the worker may take or has written; with an expected
// shape it must also be mono of exactly that shape, with no sample above 1 in magnitude.
AppResult<WavShape> read_rvc_output(std::span<const std::uint8_t> wav, std::optional<WavShape> expected = {});

}  // namespace pelmora::rvc
