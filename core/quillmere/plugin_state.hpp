#pragma once
// The plugin state text: {"classId", "component", "controller"}, the two saved stream states
// as standard base64. Further members are allowed and ignored.

#include <string>
#include <string_view>

#include "outcome.hpp"

namespace pelmora::quillmere {

struct PluginState {
  std::string class_id;
  std::string component;   // raw bytes
  std::string controller;  // raw bytes
};

Outcome<PluginState> read_plugin_state(std::string_view text);
std::string write_plugin_state(const PluginState& state);

}  // namespace pelmora::quillmere
