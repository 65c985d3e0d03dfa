#pragma once
// The text a command arrives as, and the JSON the engine answers with.

#include <optional>
#include <string>

#include "json/record.hpp"
#include "json/value.hpp"
#include "records/tuning.hpp"
#include "records/tuning_codec.hpp"

namespace pelmora::phone {

struct Command {
  std::string op;
  TuningSettings settings;
  std::optional<std::string> note_id;
};

// An object with these members, or an array of the three values in this order (noteId may be
// left off the end); other members are ignored and a member given twice is refused.
constexpr auto json_record(json::Tag<Command>) {
  return json::record("Command", json::field("op", &Command::op), json::field("settings", &Command::settings),
                      json::field("noteId", &Command::note_id, json::Presence::Defaulted));
}

// The settings the engine reads: none of the note lengths, note gain or per-note correction.
inline TuningSettings as_read(TuningSettings settings) {
  settings.note_lengths.clear();
  settings.note_gain.clear();
  settings.note_correction.clear();
  return settings;
}

// Members in ascending order, non-finite numbers as null.
inline std::string reply_text(std::vector<json::Member> members) {
  return json::write_text(json::Value::object(json::Object::from_members(std::move(members))));
}

}  // namespace pelmora::phone
