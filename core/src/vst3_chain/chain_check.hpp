#pragma once
// The whole check of a plugin chain before any catalog read, helper run or file write: slot
// ids, plugin ids, levels, plugin states, the size limits, the dry path and the lanes, in
// that order, answering the first thing wrong.

#include "records/error.hpp"
#include "records/vst3.hpp"

namespace pelmora::vst3_chain {

inline constexpr std::size_t MAX_SLOTS = 48;
inline constexpr std::size_t MAX_LANES = 16;
inline constexpr std::size_t MAX_SECTION_POINTS = 512;
inline constexpr std::size_t MAX_CHAIN_STATE_BYTES = 50'331'648;

AppResult<void> validate_chain(const vst3::ChainSpec& chain);

// Whether the chain has no slot at all in any of its four places.
bool has_no_slots(const vst3::ChainSpec& chain);

// Calls visit for every slot in chain order: pre, dry, each lane's, post. Stops at the first
// error visit answers.
template <class Visit>
AppResult<void> each_slot(const vst3::ChainSpec& chain, Visit&& visit) {
  for (const auto& slot : chain.pre) PELMORA_TRY_VOID(visit(slot));
  for (const auto& slot : chain.dry.slots) PELMORA_TRY_VOID(visit(slot));
  for (const auto& lane : chain.lanes)
    for (const auto& slot : lane.slots) PELMORA_TRY_VOID(visit(slot));
  for (const auto& slot : chain.post) PELMORA_TRY_VOID(visit(slot));
  return {};
}

}  // namespace pelmora::vst3_chain
