#pragma once
// What a vocal keeps in memory between its harmony renders: the reuse record of each recent
// native voice, and the pitch analysis of each imported voice. Both maps are bounded by
// emptying them whole, never by choosing what to evict: a user works on a few voices of one
// analysis at a time, and starting over costs one render.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "records/audio.hpp"

namespace pelmora::harmony_memory {

inline constexpr std::size_t MAX_VOICES = 6;
inline constexpr std::size_t MAX_VOICE_BYTES = 512u * 1024u * 1024u;
inline constexpr std::size_t MAX_VOICE_ANALYSES = 32;

// The native voice's slot: one per analysis, interval, chord following and output kind.
inline std::string voice_key(std::string_view analysis_id, std::int32_t steps, bool follow_chords, bool rvc_input) {
  std::string key(analysis_id);
  key += '|';
  key += std::to_string(steps);
  key += follow_chords ? "|true" : "|false";
  key += rvc_input ? "|true" : "|false";
  return key;
}

// Keeps `cache` under `key`, leaving only the voices of its analysis, at most MAX_VOICES of
// them and MAX_VOICE_BYTES of samples all told, unless the new one alone is larger.
template <class Cache>
void keep_voice(std::map<std::string, std::shared_ptr<Cache>>& voices, std::string_view analysis_id,
                const std::string& key, std::shared_ptr<Cache> cache) {
  const std::string own = std::string(analysis_id) + "|";
  std::erase_if(voices, [&](const auto& entry) { return !entry.first.starts_with(own); });
  voices.erase(key);
  std::size_t bytes = cache->bytes();
  for (const auto& [_, kept] : voices) bytes += kept->bytes();
  if (voices.size() >= MAX_VOICES || bytes > MAX_VOICE_BYTES) voices.clear();
  voices.emplace(key, std::move(cache));
}

// Keeps an imported voice's analysis under the page's key for it.
inline void keep_voice_analysis(std::map<std::string, std::shared_ptr<const PitchAnalysis>>& analyses,
                                const std::string& key, std::shared_ptr<const PitchAnalysis> analysis) {
  if (analyses.size() >= MAX_VOICE_ANALYSES) analyses.clear();
  analyses.insert_or_assign(key, std::move(analysis));
}

}  // namespace pelmora::harmony_memory
