// The two export commands: the vocal's current render as it is, and a file the page mixed and
// encoded itself. Both take the busy gate before any look-up or file work and write through
// the one no-replace writer.

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "commands_tasks.hpp"
#include "export_write.hpp"
#include "utf8.hpp"
#include "records/requests_codec.hpp"

namespace pelmora::commands {
namespace {

constexpr std::array<std::string_view, 1> RENDER_EXTENSIONS = {"wav"};
constexpr std::array<std::string_view, 2> MIXED_EXTENSIONS = {"wav", "mp3"};

AppError incomplete() {
  return AppError::make(ErrorCode::InvalidInput, "export_audio", "The export request is incomplete.");
}

int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64 in its one canonical spelling: whole groups of four, "=" only as the padding
// the length calls for, no whitespace, and zero bits left over.
std::optional<std::string> decode_canonical_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view digits = text.substr(0, text.size() - padding);
  std::string out;
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : digits) {
    const int digit = base64_digit(c);
    if (digit < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(digit);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  if ((bits & ((1u << held) - 1)) != 0) return std::nullopt;
  return out;
}

AppResult<std::string> read_export_header(const Headers& headers, std::string_view name) {
  const auto found = headers.find(std::string(name));
  if (found == headers.end()) return incomplete();
  for (const char c : found->second) {
    const auto code = static_cast<unsigned char>(c);
    if (c != '\t' && (code < 32 || code > 126)) return incomplete();
  }
  auto text = decode_canonical_base64(found->second);
  if (!text || !utf8::valid(*text)) return incomplete();
  return std::move(*text);
}

// The handle's own id is compared again: the slot may have been replaced between the look-up's
// test and its taking of the handle.
AppResult<ExportResult> check_render_current(const AudioRender& render, const ExportRequest& request,
                                             const CancelFlag& cancelled) {
  if (render.result.render_id != request.render_id) {
    return AppError::make(ErrorCode::InvalidInput, "export_audio",
                          "Render changed. Apply correction again before exporting.");
  }
  PELMORA_TRY_VOID(export_write::write_export_file(request.destination_path, render.wav,
                                                   RENDER_EXTENSIONS, cancelled));
  return ExportResult{request.destination_path, request.render_id};
}

}  // namespace

Task export_audio(const TaskInput& input) {
  auto request = request_of<ExportRequest>(input.call);
  const AudioState& state = input.state;
  auto gate = begin_operation(state);
  if (!gate.ok()) return Answer(std::move(gate).error());
  auto guard = share(std::move(gate).value());
  auto render = render_by_id(state, request.render_id);
  if (!render.ok()) return Answer(std::move(render).error());  // the guard goes with it
  return Job([request = std::move(request), guard = std::move(guard),
              render = std::move(render).value(), cancelled = state.cancelled,
              hooks = input.hooks]() -> Answer {
    auto written = [&] {
      BusyGuard held = take(guard);
      gated(hooks, "export_audio");
      return check_render_current(*render, request, *cancelled);
    }();
    return json_answer(std::move(written));
  });
}

Task write_export(const TaskInput& input) {
  const AudioState& state = input.state;
  auto destination = read_export_header(input.call.headers, "x-destination");
  if (!destination.ok()) return Answer(std::move(destination).error());
  auto render_id = read_export_header(input.call.headers, "x-render-id");
  if (!render_id.ok()) return Answer(std::move(render_id).error());
  auto* body = std::get_if<Bytes>(&input.call.payload);
  if (body == nullptr) {
    return Answer(AppError::make(ErrorCode::InvalidInput, "export_audio",
                                 "The export request carried no audio."));
  }
  auto gate = begin_operation(state);
  if (!gate.ok()) return Answer(std::move(gate).error());
  auto guard = share(std::move(gate).value());
  if (!render_id->empty()) {
    // Only proves the render is still some vocal's current one; the handle is not kept.
    auto render = render_by_id(state, *render_id);
    if (!render.ok()) return Answer(std::move(render).error());
  }
  auto audio = std::make_shared<const Bytes>(std::move(*body));
  return Job([destination = std::move(destination).value(), render_id = std::move(render_id).value(),
              audio = std::move(audio), guard = std::move(guard), cancelled = state.cancelled,
              hooks = input.hooks]() -> Answer {
    auto written = [&]() -> AppResult<ExportResult> {
      BusyGuard held = take(guard);
      gated(hooks, "write_export");
      PELMORA_TRY_VOID(
          export_write::write_export_file(destination, *audio, MIXED_EXTENSIONS, *cancelled));
      return ExportResult{destination, render_id};
    }();
    return json_answer(std::move(written));
  });
}

}  // namespace pelmora::commands
