#pragma once
// One harmony voice over the whole lead recording: the lead's corrected curve moved note by
// note, holds through flicks and falls, re-pitched with the formants kept through the stretch
// cells, then the lead's phrase moves, note timing, lengths and volumes. The reuse record lets
// the next render of the same voice skip every cell and sustained hold whose inputs did not
// change; sample buffers are shared between records, never copied.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "processing/harmony/holds.hpp"
#include "processing/tuning/prepared_analysis.hpp"
#include "processing/stretch_cache.hpp"
#include "processing/tuning/cache.hpp"
#include "records/asset.hpp"
#include "records/audio.hpp"
#include "records/cancel.hpp"
#include "records/error.hpp"
#include "records/render.hpp"

namespace pelmora {

struct CachedHold {
  harmony::HoldPlan plan;
  std::shared_ptr<const std::vector<float>> input;   // the hold's span before the sustain
  std::shared_ptr<const std::vector<float>> output;  // the same span after it
};

// The reuse record of one rendered voice; lives in memory only.
struct NativeCache {
  std::string asset_id;
  std::string analysis_id;
  std::shared_ptr<const PreparedAnalysis> prepared;
  ControlCache controls;
  std::vector<std::pair<std::size_t, std::size_t>> sections;
  std::vector<stretch_cache::Region> regions;
  std::vector<CachedHold> holds;

  // Bytes held in samples; controls and sections are not counted.
  std::size_t bytes() const;
};

namespace harmony {

enum class HoldFlicks { Off, On };
enum class Encoding { Pcm24, Float32 };

struct VoiceRender {
  std::vector<std::uint8_t> wav;
  NativeCache cache;
  ProcessingStats stats;
};

// The one body behind every entry point. previous (may be null) is only read.
AppResult<VoiceRender> render_voice_encoded(const AudioAsset& asset, const PitchAnalysis& analysis,
                                            const HarmonyRequest& request,
                                            std::shared_ptr<const PreparedAnalysis> prepared, HoldFlicks hold_flicks,
                                            Encoding encoding, const CancelFlag& cancelled,
                                            const NativeCache* previous);

// Holds on; Float32 for the voice-conversion input.
AppResult<VoiceRender> render_cached(const AudioAsset& asset, const PitchAnalysis& analysis,
                                     const HarmonyRequest& request, std::shared_ptr<const PreparedAnalysis> prepared,
                                     Encoding encoding, const CancelFlag& cancelled, const NativeCache* previous);

AppResult<std::vector<std::uint8_t>> render(const AudioAsset& asset, const PitchAnalysis& analysis,
                                            const HarmonyRequest& request,
                                            std::shared_ptr<const PreparedAnalysis> prepared,
                                            const CancelFlag& cancelled);

AppResult<std::vector<std::uint8_t>> render_voice(const AudioAsset& asset, const PitchAnalysis& analysis,
                                                  const HarmonyRequest& request,
                                                  std::shared_ptr<const PreparedAnalysis> prepared,
                                                  HoldFlicks hold_flicks, const CancelFlag& cancelled);

AppResult<std::vector<std::uint8_t>> render_rvc_input(const AudioAsset& asset, const PitchAnalysis& analysis,
                                                      const HarmonyRequest& request,
                                                      std::shared_ptr<const PreparedAnalysis> prepared,
                                                      const CancelFlag& cancelled);

// 24-bit PCM with one whole-file gain bringing a peak above 0.999 to 0.999.
AppResult<std::vector<std::uint8_t>> encode(std::span<const float> samples, std::uint16_t channels,
                                            std::uint32_t sample_rate);

// 32-bit float, every sample as it is.
AppResult<std::vector<std::uint8_t>> encode_float(std::span<const float> samples, std::uint16_t channels,
                                                  std::uint32_t sample_rate);

}  // namespace harmony
}  // namespace pelmora
