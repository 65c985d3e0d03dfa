/*
 * Checks identifiers and plugin state texts by their form alone. For a state only the outer JSON
 * shape is tested, and the first failed test decides the message.
 */
#include "vst3/plugin_state.hpp"

#include <algorithm>

#include "json/reader.hpp"
#include "vst3/messages.hpp"

namespace pelmora::vst3 {

bool is_identifier(std::string_view id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

AppResult<void> check_plugin_state(std::string_view text) {
  auto refuse = [](std::string_view message) {
    return AppError::make(ErrorCode::InvalidInput, OPERATION, message);
  };
  // Comes before the parse, so an oversized text costs no parsing; exactly 4,194,304 bytes still
  // pass.
  if (text.size() > MAX_STATE_BYTES) return refuse(STATE_TOO_LARGE);
  const auto value = json::parse(text);
  if (!value.ok()) return refuse(STATE_INVALID);
  if (value->kind() != json::Value::Kind::Object) return refuse(STATE_INCOMPLETE);
  for (const std::string_view member : {"classId", "component", "controller"}) {
    const json::Value* found = value->as_object().find(member);
    // Extra members are accepted, and so are empty strings in the three required ones.
    if (found == nullptr || found->kind() != json::Value::Kind::String) return refuse(STATE_INCOMPLETE);
  }
  return {};
}

}  // namespace pelmora::vst3
