/*
 * Walks the chain once through each_slot to test each slot and add up the totals, then weighs the
 * totals, the dry gain and the lanes. A failed test answers InvalidInput with a fixed sentence,
 * except the plugin state test, whose own error is passed on. Nothing is kept between calls.
 */
#include "vst3_chain/chain_check.hpp"

#include <cmath>
#include <set>
#include <string>

#include "vst3/plugin_state.hpp"
#include "vst3_chain/messages.hpp"

namespace pelmora::vst3_chain {
namespace {

AppError refuse(std::string_view message) { return AppError::make(ErrorCode::InvalidInput, OPERATION, message); }

// Both bounds are allowed, so a mix of exactly 1.0 passes; NaN and infinity fail.
bool in_range(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

constexpr double MAX_LEVEL = 4.0;
constexpr double MAX_SLOT_GAIN = 16.0;
constexpr double MAX_SECTION_SECONDS = 86'400.0;

AppResult<void> check_sections(const vst3::SectionSpec& sections) {
  if ((sections.target != "send" && sections.target != "return") || sections.points.size() > MAX_SECTION_POINTS) {
    return refuse(SECTION_LEVELS);
  }
  // A time may be negative, down to a day before zero. The order of the points is not checked, and
  // an empty list passes.
  for (const auto& [time, level] : sections.points) {
    if (!std::isfinite(time) || std::fabs(time) > MAX_SECTION_SECONDS || !in_range(level, 0.0, MAX_LEVEL)) {
      return refuse(SECTION_LEVELS);
    }
  }
  return {};
}

}  // namespace

bool has_no_slots(const vst3::ChainSpec& chain) {
  bool none = true;
  (void)each_slot(chain, [&](const vst3::SlotSpec&) -> AppResult<void> {
    none = false;
    return {};
  });
  return none;
}

AppResult<void> validate_chain(const vst3::ChainSpec& chain) {
  std::set<std::string_view> slot_ids;
  std::size_t state_bytes = 0;
  PELMORA_TRY_VOID(each_slot(chain, [&](const vst3::SlotSpec& slot) -> AppResult<void> {
    // Ids must differ across all four places, so one id in both pre and post is refused. The set
    // holds views into the chain, which outlives it.
    if (!vst3::is_identifier(slot.id) || !slot_ids.insert(slot.id).second) return refuse(INVALID_SLOT);
    if (slot.class_id.empty() || slot.class_id.size() > 64) return refuse(INVALID_PLUGIN);
    if (!in_range(slot.mix, 0.0, 1.0) || !in_range(slot.gain, 0.0, MAX_SLOT_GAIN)) return refuse(SLOT_LEVEL);
    if (slot.state) {
      PELMORA_TRY_VOID(vst3::check_plugin_state(*slot.state));
      state_bytes += slot.state->size();
    }
    return {};
  }));
  // Repeated ids were refused above, so the size of the set is the number of slots.
  if (slot_ids.size() > MAX_SLOTS || chain.lanes.size() > MAX_LANES || state_bytes > MAX_CHAIN_STATE_BYTES) {
    return refuse(TOO_LARGE);
  }
  if (!in_range(chain.dry.gain, 0.0, MAX_LEVEL)) return refuse(DRY_LEVEL);
  std::set<std::string_view> lane_ids;
  for (const auto& lane : chain.lanes) {
    // Lane ids have a set of their own, so a lane may share its id with a slot, but not be called
    // "dry".
    if (!vst3::is_identifier(lane.id) || lane.id == "dry" || !lane_ids.insert(lane.id).second) {
      return refuse(INVALID_LANE);
    }
    if (!in_range(lane.send, 0.0, MAX_LEVEL) || !in_range(lane.gain, 0.0, MAX_LEVEL)) return refuse(LANE_LEVEL);
    if (lane.sections) PELMORA_TRY_VOID(check_sections(*lane.sections));
  }
  return {};
}

}  // namespace pelmora::vst3_chain
