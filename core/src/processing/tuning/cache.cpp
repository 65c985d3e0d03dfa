/*
 * Turns pitch analysis and tuning settings into a control curve with the least recomputation the
 * previous cache allows. keys_of splits the written settings into one global text and a sorted
 * list of texts per note id. controls_cached compares these with the previous cache and then
 * returns a copy of it, computes the whole curve, or computes a region around the changed notes
 * and copies a window of it over the old curve. The previous cache is only read, and the new keys
 * move into the result, so the next call compares against the settings used here.
 */
#include "processing/tuning/cache.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "json/record.hpp"
#include "processing/tuning/points.hpp"
#include "records/audio_codec.hpp"
#include "records/tuning_codec.hpp"

namespace pelmora::tuning {
namespace {

// The edit lists whose entries become per-note keys, in the order they are taken out.
constexpr std::array<std::string_view, 4> PITCH_EDIT_LISTS = {"noteOverrides", "noteCorrection",
                                                             "noteAttacks", "noteVibrato"};
// Lists the curve does not depend on: the timing and gain stages of the render read them.
constexpr std::array<std::string_view, 4> IGNORED_LISTS = {"noteTiming", "noteLengths", "quantization",
                                                          "noteGain"};

struct Keys {
  std::string global;
  std::map<std::string, std::vector<std::string>> local;
};

bool listed(std::span<const std::string_view> keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Works on the JSON form of the settings, so a field named in neither list array lands in the
// global text, and changing it forces a full computation. A new per-note list needs an entry in
// one of the arrays to avoid that.
Keys keys_of(const PitchAnalysis& analysis, const TuningSettings& settings, double duration_seconds) {
  Keys keys;
  const json::Value written = json::to_value(settings);
  std::vector<json::Member> remaining;
  for (const std::string_view list : PITCH_EDIT_LISTS) {
    const json::Value* entries = written.as_object().find(list);
    if (entries == nullptr) continue;
    for (const json::Value& entry : entries->as_array()) {
      const json::Value* id = entry.as_object().find("noteId");
      if (id == nullptr || id->kind() != json::Value::Kind::String) continue;
      // The list name in front keeps equal entries of different lists apart, and
      // selective_by_notes finds vibrato entries by this prefix.
      keys.local[id->as_string()].push_back(std::string(list) + ":" + json::write_text(entry));
    }
  }
  for (auto& [id, texts] : keys.local) std::sort(texts.begin(), texts.end());
  for (const json::Member& member : written.as_object()) {
    if (listed(PITCH_EDIT_LISTS, member.key) || listed(IGNORED_LISTS, member.key)) continue;
    remaining.push_back(member);
  }

  json::Writer writer(keys.global);
  writer.begin_array();
  writer.value(json::Value::object(json::Object::from_members(std::move(remaining))));
  json::write(writer, analysis.notes);  // declaration order, as the records are written
  // The duration sets the number of points, so keeping it in the global text means a patch only
  // ever meets a previous curve of the same length.
  writer.floating(duration_seconds);
  writer.end_array();
  return keys;
}

// Ids whose texts were added, removed or altered. With a and b before, and an identical a plus c
// after, the result is b and c.
std::set<std::string> changed_ids(const std::map<std::string, std::vector<std::string>>& before,
                                  const std::map<std::string, std::vector<std::string>>& after) {
  std::set<std::string> changed;
  for (const auto& [id, texts] : before) {
    const auto found = after.find(id);
    if (found == after.end() || found->second != texts) changed.insert(id);
  }
  for (const auto& [id, texts] : after) {
    if (!before.contains(id)) changed.insert(id);
  }
  return changed;
}

// The first per-note vibrato entry switches the whole curve to selective vibrato handling
// when no global vibrato control does so already.
bool selective_by_notes(const std::map<std::string, std::vector<std::string>>& local) {
  return std::any_of(local.begin(), local.end(), [](const auto& entry) {
    return std::any_of(entry.second.begin(), entry.second.end(),
                       [](const std::string& text) { return text.starts_with("noteVibrato:"); });
  });
}

AppResult<ControlCache> computed(const PitchAnalysis& analysis, const TuningSettings& settings,
                                 double duration_seconds, const PreparedAnalysis& prepared, Keys keys) {
  PELMORA_TRY(ControlCurve curve, controls_region(analysis, settings, duration_seconds, prepared, std::nullopt));
  return ControlCache{prepared.fingerprint, std::move(keys.global), std::move(keys.local),
                      std::move(curve.automation), std::move(curve.corrected)};
}

}  // namespace

AppResult<ControlCache> controls_cached(const PitchAnalysis& analysis, const TuningSettings& settings,
                                        double duration_seconds, const PreparedAnalysis& prepared,
                                        const ControlCache* previous) {
  Keys keys = keys_of(analysis, settings, duration_seconds);
  // The null test must come first because the other tests read previous. The vibrato test matters
  // because the first or last per-note vibrato entry changes how correct_body treats every note,
  // which a patch around one note would miss.
  if (previous == nullptr || previous->fingerprint != prepared.fingerprint || previous->global != keys.global ||
      (!settings.vibrato && selective_by_notes(previous->local) != selective_by_notes(keys.local))) {
    return computed(analysis, settings, duration_seconds, prepared, std::move(keys));
  }
  const std::set<std::string> changed = changed_ids(previous->local, keys.local);
  // Timing, lengths, levels, phrase moves and the order of per-note entries cost nothing.
  if (changed.empty()) return *previous;

  PELMORA_TRY(std::vector<SungNote> notes, effective_notes(analysis, settings));
  std::vector<const SungNote*> selected;
  for (const SungNote& note : notes) {
    if (changed.contains(note.id)) selected.push_back(&note);
  }
  // Counts distinct ids, not notes, so two notes sharing an id still match one changed id.
  std::set<std::string_view> found;
  for (const SungNote* note : selected) found.insert(note->id);
  // An edit naming a note that does not exist: the full computation reports it.
  if (found.size() != changed.size()) {
    return computed(analysis, settings, duration_seconds, prepared, std::move(keys));
  }

  // At least one note is selected here: changed is not empty and each of its ids was found, so
  // front() has an element.
  double earliest = selected.front()->start_seconds;
  double latest = selected.front()->end_seconds;
  for (const SungNote* note : selected) {
    earliest = std::min(earliest, note->start_seconds);
    latest = std::max(latest, note->end_seconds);
  }
  // The copied window reaches one second past the changed notes, clipped to the audio. A note from
  // 12.0 to 12.5 in a 60 second vocal gives a window of 11.0 to 13.5 and a computed region of 10.0
  // to 14.5.
  const double start = std::max(earliest - 1.0, 0.0);
  const double end = std::min(std::max(latest, 0.0) + 1.0, duration_seconds);
  // One further second each side, so smoothing, fades and bridges near the copied window see
  // the neighbourhood a full computation sees.
  const TimeRegion region{std::max(start - 1.0, 0.0), std::min(end + 1.0, duration_seconds)};
  PELMORA_TRY(ControlCurve patch, controls_region(analysis, settings, duration_seconds, prepared, region));

  ControlCache next{prepared.fingerprint, std::move(keys.global), std::move(keys.local), previous->automation,
                    previous->corrected};
  // A region result still has the full curve length, so equal indices mean equal times in both
  // curves. The + 1 makes the point at ceil_index(end) part of the copy.
  const std::size_t copy_end = std::min({ceil_index(end) + 1, next.automation.size(), patch.automation.size()});
  for (std::size_t i = floor_index(start); i < copy_end; ++i) next.automation[i] = patch.automation[i];

  // Notes touching the window take their corrected mark from the patch, so a removed edit also
  // clears its mark. Notes outside keep the mark copied from previous.
  for (const SungNote& note : notes) {
    if (note.end_seconds < start || note.start_seconds > end) continue;
    next.corrected.erase(note.id);
    if (patch.corrected.contains(note.id)) next.corrected.insert(note.id);
  }
  if (patch.corrected.contains(std::string(BETWEEN_NOTES))) next.corrected.insert(std::string(BETWEEN_NOTES));
  return next;
}

}  // namespace pelmora::tuning
