/*
 * Takes apart the binary request of a voice conversion and checks WAV bytes without copying the
 * audio. read_rvc_request cuts the body into hints and WAV, parses the hints and then tests their
 * limits; it leaves the WAV's content to read_rvc_output, which is a separate call. That function
 * walks the RIFF chunks, derives the frame count and scans float samples. hints_value goes the
 * other way and turns checked hints back into JSON.
 */
#include "rvc/request.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "json/node.hpp"
#include "json/reader.hpp"
#include "rvc/messages.hpp"

namespace pelmora::rvc {
namespace {

// The limits are inclusive: a key of 512 bytes passes and one of 513 fails.
constexpr std::size_t MAX_LAYOUT_KEY = 512;
constexpr std::size_t MAX_MARKERS = 4'000;
constexpr std::size_t MAX_CHORDS = 8'000;
constexpr std::size_t MAX_GUIDES = 12'000;
constexpr std::size_t MAX_NOTES = 10'000;
// Both ends belong to the range, so -60.0 and 660.0 pass while 660.5 fails.
constexpr double EARLIEST = -60.0;
constexpr double LATEST = 660.0;
// The order matters twice: it is the position of each field in the array form and the index that
// read_field switches on.
constexpr std::string_view FIELDS[] = {"layoutKey", "markers", "chords", "guides", "notes"};

// Builds the value byte by byte, so neither alignment nor the machine's byte order matters: 2C 01
// 00 00 gives 300. Each byte is widened before its shift, which keeps the top byte out of the sign
// bit of an int.
std::uint32_t le32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

// Appends as it goes, so a failure can leave the first numbers in `out`; the callers then drop the
// whole result.
bool read_numbers(const json::Node& node, std::vector<double>& out) {
  if (node.kind() != json::Node::Kind::Array) return false;
  return node.each_element([&](const json::Node& element) -> AppResult<void> {
               if (element.kind() != json::Node::Kind::Number) return invalid(INVALID_GUIDES);
               out.push_back(element.as_number().to_double());
               return {};
             }).ok();
}

// Each note must be an array of exactly two numbers. That the first lies before the second is
// tested later, in check_rvc_guides.
bool read_notes(const json::Node& node, std::vector<std::pair<double, double>>& out) {
  if (node.kind() != json::Node::Kind::Array) return false;
  return node.each_element([&](const json::Node& element) -> AppResult<void> {
               std::vector<double> pair;
               if (!read_numbers(element, pair) || pair.size() != 2) return invalid(INVALID_GUIDES);
               out.emplace_back(pair[0], pair[1]);
               return {};
             }).ok();
}

// `field` is an index into FIELDS. Callers keep it below 5, so the default case stands for index
// 4, the notes.
bool read_field(RegionHints& hints, std::size_t field, const json::Node& node) {
  switch (field) {
    case 0:
      if (node.kind() != json::Node::Kind::String) return false;
      hints.layout_key = std::string(node.as_string());
      return true;
    case 1: return read_numbers(node, hints.markers);
    case 2: return read_numbers(node, hints.chords);
    case 3: return read_numbers(node, hints.guides);
    default: return read_notes(node, hints.notes);
  }
}

bool in_range(double value) { return std::isfinite(value) && value >= EARLIEST && value <= LATEST; }

bool all_in_range(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), in_range);
}

json::Value numbers_value(const std::vector<double>& values) {
  json::Array array;
  for (double value : values) array.push_back(json::Value::from_float(value));
  return json::Value::array(std::move(array));
}

}  // namespace

// Fields that are left out stay empty in both forms: ["a", [1.5]] sets the layout key and one
// marker. Values are checked for their JSON kind here, not for their range.
std::optional<RegionHints> parse_region_hints(std::string_view text) {
  auto document = json::parse_document(text);
  if (!document.ok()) return std::nullopt;
  const json::Node root(*document, json::Document::ROOT);
  RegionHints hints;
  if (root.kind() == json::Node::Kind::Array) {
    // Tested before any element is read, since the running index below would otherwise pass the
    // last field and read extra elements as notes.
    if (root.size() > std::size(FIELDS)) return std::nullopt;
    std::size_t field = 0;
    const bool read = root.each_element([&](const json::Node& element) -> AppResult<void> {
                            if (!read_field(hints, field++, element)) return invalid(INVALID_GUIDES);
                            return {};
                          }).ok();
    return read ? std::optional(std::move(hints)) : std::nullopt;
  }
  if (root.kind() != json::Node::Kind::Object) return std::nullopt;
  bool seen[std::size(FIELDS)] = {};
  const bool read = root.each_member([&](std::string_view key, const json::Node& value) -> AppResult<void> {
                          // A key outside FIELDS ends the search at std::end and fails the whole
                          // object; it is not skipped.
                          const auto* found = std::find(std::begin(FIELDS), std::end(FIELDS), key);
                          if (found == std::end(FIELDS)) return invalid(INVALID_GUIDES);
                          const auto field = static_cast<std::size_t>(found - std::begin(FIELDS));
                          // The exchange marks the field and returns the earlier mark, so a
                          // repeated key fails before its values could be appended to those of the
                          // first.
                          if (std::exchange(seen[field], true) || !read_field(hints, field, value)) {
                            return invalid(INVALID_GUIDES);
                          }
                          return {};
                        }).ok();
  return read ? std::optional(std::move(hints)) : std::nullopt;
}

// The sizes are compared first, which spares the walk over values when a list is too long.
bool check_rvc_guides(const RegionHints& hints) {
  if (hints.layout_key.size() > MAX_LAYOUT_KEY || hints.markers.size() > MAX_MARKERS ||
      hints.chords.size() > MAX_CHORDS || hints.guides.size() > MAX_GUIDES || hints.notes.size() > MAX_NOTES) {
    return true;
  }
  if (!all_in_range(hints.markers) || !all_in_range(hints.chords) || !all_in_range(hints.guides)) return true;
  return std::any_of(hints.notes.begin(), hints.notes.end(), [](const auto& note) {
    // Start and end must differ: {2.0, 2.0} is refused, {2.0, 2.5} passes.
    return !in_range(note.first) || !in_range(note.second) || !(note.first < note.second);
  });
}

// Uses the names of FIELDS and writes each note as a two-number array, the object form that
// parse_region_hints accepts.
json::Value hints_value(const RegionHints& hints) {
  json::Object object;
  object.set("layoutKey", json::Value::string(hints.layout_key));
  object.set("markers", numbers_value(hints.markers));
  object.set("chords", numbers_value(hints.chords));
  object.set("guides", numbers_value(hints.guides));
  json::Array notes;
  for (const auto& [start, end] : hints.notes) notes.push_back(numbers_value({start, end}));
  object.set("notes", json::Value::array(std::move(notes)));
  return json::Value::object(std::move(object));
}

// The body is a 4-byte little-endian length, the hints, another such length and the WAV. With 100
// bytes of hints and a WAV of 1000 bytes it must be 1108 bytes long, no more and no less.
AppResult<RvcRequest> read_rvc_request(std::span<const std::uint8_t> body) {
  if (body.size() > MAX_BODY) return invalid(TOO_LARGE);
  if (body.size() < 4) return invalid(INCOMPLETE);
  // Held in 64 bits so that the sums below cannot wrap, even for a length of 0xFFFFFFFF.
  const std::uint64_t hints_length = le32(body.data());
  // Comes before the size limit: a length of 2,000,000 in a short body is reported as incomplete,
  // not as too many guides.
  if (hints_length + 4 > body.size()) return invalid(INCOMPLETE);
  if (hints_length > MAX_HINTS) return invalid(TOO_MANY_GUIDES);
  auto hints = parse_region_hints(
      std::string_view(reinterpret_cast<const char*>(body.data() + 4), static_cast<std::size_t>(hints_length)));
  if (!hints) return invalid(INVALID_GUIDES);
  if (check_rvc_guides(*hints)) return invalid(INVALID_TIMELINE);
  // Makes sure that the second length lies inside the body before it is read.
  if (hints_length + 8 > body.size()) return invalid(INCOMPLETE);
  const std::uint64_t wav_length = le32(body.data() + hints_length + 4);
  if (hints_length + 8 + wav_length > body.size()) return invalid(INCOMPLETE);
  if (hints_length + 8 + wav_length < body.size()) return invalid(TRAILING_DATA);
  // The hints are moved out as their own copy, but the WAV is a view, so the body must outlive the
  // request.
  return RvcRequest{std::move(*hints), body.subspan(static_cast<std::size_t>(hints_length + 8))};
}

AppResult<WavShape> read_rvc_output(std::span<const std::uint8_t> wav, std::optional<WavShape> expected) {
  if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0) {
    return invalid(NOT_WAV);
  }
  std::uint16_t format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
  bool have_format = false;
  std::optional<std::span<const std::uint8_t>> data;
  std::uint64_t declared_data = 0;
  // Walks the chunks for as long as an 8-byte header fits. The walk ends at the data chunk, so a
  // format chunk that comes after it is not found and the file is refused.
  for (std::size_t at = 12; at + 8 <= wav.size() && !data;) {
    const std::uint32_t size = le32(wav.data() + at + 4);
    const std::uint8_t* content = wav.data() + at + 8;
    const std::size_t available = wav.size() - at - 8;
    if (std::memcmp(wav.data() + at, "fmt ", 4) == 0) {
      if (size < 16 || size > available) return invalid(NOT_WAV);
      format = le16(content);
      channels = le16(content + 2);
      rate = le32(content + 4);
      bits = le16(content + 14);
      // 0xFFFE marks the extensible form, where the real format code opens the sub-format field at
      // offset 24. That form needs 40 bytes, which `size` must cover before the field is read.
      if (format == 0xFFFE) {
        if (size < 40) return invalid(NOT_WAV);
        format = le16(content + 24);
      }
      have_format = true;
    } else if (std::memcmp(wav.data() + at, "data", 4) == 0) {
      declared_data = size;
      // The view is cut to the bytes present, while declared_data keeps the header's figure; the
      // two are compared further down.
      data = std::span(content, std::min<std::size_t>(size, available));
      break;
    }
    // Chunks are padded to an even length, so one of size 5 moves the position by 8 + 5 + 1 = 14.
    at += 8 + static_cast<std::size_t>(size) + (size & 1u);
  }
  if (!have_format || !data || channels == 0 || bits == 0 || bits % 8 != 0) return invalid(NOT_WAV);
  // For 16-bit stereo, 176,400 bytes give 88,200 samples and 44,100 frames. The divisions round
  // down, so a partial last frame is not counted.
  const std::uint64_t samples = declared_data / (bits / 8);
  const std::uint64_t frames = samples / channels;
  // The upper limit is 600 seconds at the file's own rate: 26,460,000 frames at 44,100 Hz.
  const bool shape_ok = (channels == 1 || channels == 2) && rate >= 8'000 && rate <= 192'000 && frames >= 1 &&
                        frames <= static_cast<std::uint64_t>(rate) * 600;
  const bool expected_ok = !expected || (channels == 1 && rate == expected->rate && frames == expected->frames);
  if (!shape_ok || !expected_ok) return invalid(WRONG_SHAPE);
  if (format == 3) {
    if (bits != 32) return invalid(INVALID_SAMPLES);
  } else if (format != 1 || bits > 32) {
    return files_failed();
  }
  // Catches a data chunk that declares more than the file holds, and so keeps the sample loop
  // inside the view.
  if (data->size() < samples * (bits / 8)) return files_failed();
  if (format == 3) {
    for (std::uint64_t i = 0; i < samples; ++i) {
      const float sample = std::bit_cast<float>(le32(data->data() + i * 4));
      // The limit of 1.0 applies just when a shape is expected; otherwise louder finite samples
      // pass. Integer samples cannot be NaN or infinite, so they need no such scan.
      if (!std::isfinite(sample) || (expected && std::fabs(sample) > 1.0f)) return invalid(INVALID_SAMPLES);
    }
  }
  return WavShape{rate, frames};
}

}  // namespace pelmora::rvc
