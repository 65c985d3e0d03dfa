#pragma once
// The phone engine's one vocal: load_wav decodes and analyses a WAV, command renders the whole
// vocal or previews one note. Every call leaves a JSON reply and, for renders and previews, a
// WAV; a failed call changes nothing but the reply.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command.hpp"
#include "processing/tuning/cache.hpp"
#include "processing/tuning/prepared_analysis.hpp"
#include "records/asset.hpp"
#include "records/audio.hpp"
#include "records/audio_render.hpp"
#include "records/error.hpp"

namespace pelmora::phone {

inline constexpr double MAX_SECONDS = 300.0;

class Session {
 public:
  // 0 on success, 1 on failure, whose reply is {"error": message}.
  int load_wav(std::span<const std::uint8_t> bytes);
  int command(std::string_view text);

  const std::string& reply() const { return reply_; }
  const std::vector<std::uint8_t>& audio() const { return audio_; }
  // The processing report of the last render, for callers that check what was reused.
  const AudioRender* last_render() const { return last_render_.get(); }

 private:
  int answer(std::string reply, std::optional<std::vector<std::uint8_t>> audio);
  int fail(const AppError& error);
  int render(const TuningSettings& settings);
  int preview(const TuningSettings& settings, std::span<const TimingMove> moves, const std::string& note_id);
  std::shared_ptr<const PreparedAnalysis> prepared();

  std::optional<AudioAsset> recording_;
  std::optional<PitchAnalysis> analysis_;
  std::optional<PitchAnalysis> folded_;  // octave errors folded: what renders read
  std::shared_ptr<const PreparedAnalysis> prepared_;
  std::shared_ptr<const AudioRender> last_render_;
  std::optional<ControlCache> preview_controls_;
  std::string reply_;
  std::vector<std::uint8_t> audio_;
};

}  // namespace pelmora::phone
