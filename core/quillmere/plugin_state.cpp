/*
 * Turns a plugin's saved state into JSON text and back, holding raw bytes in the struct and base64
 * in the text. Reading checks in stages (valid JSON, an object, three string members, well-formed
 * base64) and decodes only once all of them pass. Writing encodes without checks and has no way to
 * report a failure.
 */
#include "plugin_state.hpp"

#include <glib.h>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace pelmora::quillmere {
namespace {

// Checks the shape before decoding, because GLib's decoder skips foreign characters instead of
// reporting them. Padding may stand only in the last two places, and in the second-to-last only if
// another = follows: AB== passes, while AB=C and A=== do not. Empty text passes and decodes to an
// empty state.
bool is_base64(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = g_ascii_isalnum(c) || c == '+' || c == '/';
    const bool padding = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
    if (!digit && !padding) return false;
  }
  return true;
}

std::string decode(const std::string& text) {
  gsize length = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &length);
  // The length is passed along because the decoded bytes may contain zeros, which would end a
  // plain C string early.
  std::string result(reinterpret_cast<const char*>(bytes), length);
  g_free(bytes);
  return result;
}

std::string encode(const std::string& bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string result(text);
  g_free(text);
  return result;
}

}  // namespace

Outcome<PluginState> read_plugin_state(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed.ok()) return Failure{"The plugin settings are not valid JSON"};
  const json::Value& value = parsed.value();
  if (value.kind() != json::Value::Kind::Object) return Failure{"The plugin settings are incomplete"};
  const auto& object = value.as_object();
  const json::Value* fields[3] = {object.find("classId"), object.find("component"), object.find("controller")};
  for (const json::Value* field : fields) {
    if (field == nullptr || field->kind() != json::Value::Kind::String) {
      return Failure{"The plugin settings are incomplete"};
    }
  }
  if (!is_base64(fields[1]->as_string()) || !is_base64(fields[2]->as_string())) {
    return Failure{"The plugin settings hold a damaged state"};
  }
  return PluginState{fields[0]->as_string(), decode(fields[1]->as_string()), decode(fields[2]->as_string())};
}

std::string write_plugin_state(const PluginState& state) {
  json::Object object;
  object.set("classId", json::Value::string(state.class_id));
  object.set("component", json::Value::string(encode(state.component)));
  object.set("controller", json::Value::string(encode(state.controller)));
  return json::write_text(json::Value::object(std::move(object)));
}

}  // namespace pelmora::quillmere
