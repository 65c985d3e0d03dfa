#pragma once
// The correction render: the recording cut into sections at long pauses, each section
// pitch-processed by the caller's section stage (the desktop's: voice shifter when formants are
// kept, stretch cells otherwise, a dry copy when nothing in reach shifts), then the caller's
// timing stage over the whole output (the desktop's: phrase moves, note timing and note gain),
// a peak guard, the 24-bit WAV and the corrected pitch measured from that file.
// The render keeps its sections, regions, control curve and the channel it measured, so the next
// render of the same vocal processes only what an edit reached.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "processing/executor.hpp"
#include "processing/stretch_cache.hpp"
#include "processing/tuning/cache.hpp"
#include "processing/tuning/prepared_analysis.hpp"
#include "processing/voice_shift.hpp"
#include "records/asset.hpp"
#include "records/audio.hpp"
#include "records/audio_render.hpp"
#include "records/cancel.hpp"
#include "records/error.hpp"
#include "records/render.hpp"
#include "records/requests.hpp"
#include "records/tuning.hpp"

namespace pelmora {

// The loudest magnitude of a block of samples as written out, and whether all were finite.
struct BlockLevel {
  float peak = 0.0f;
  bool finite = true;
};

// One section as rendered; the sample buffers are shared between renders and never changed.
struct CachedSection {
  std::size_t start = 0;  // frames, end exclusive
  std::size_t end = 0;
  std::vector<tuning::Control> controls;  // the section's control window
  tuning::Formants formants = tuning::Formants::Shift;
  std::shared_ptr<const std::vector<float>> samples;  // null where the regions hold the audio
  std::vector<voice_shift::CachedRegion> voice_regions;
  std::vector<stretch_cache::Region> stretch_regions;
  // Per LEVEL_BLOCK_FRAMES from start, measured from the samples as written out when the section
  // was rendered, the blocks its pieces left alone taken over; empty when not measured.
  std::vector<BlockLevel> levels;
};

struct RenderCaches {
  ControlCache controls;
  std::shared_ptr<const PreparedAnalysis> prepared;  // its fingerprint gates every other reuse
  std::string analysis_id;
  std::vector<CachedSection> sections;  // tile the recording in order
  std::size_t measured_channel = 0;  // the channel of the WAV its pitch frames were measured from
  // Set when the WAV holds the sections' samples as they are (no timing stage touched them) at
  // this gain: a render of the same gain and timing rewrites only its fresh sections' bytes.
  std::optional<float> sections_gain;
};

namespace tuning {

// Frames a section's levels are kept by: an edit measures and rewrites whole blocks.
inline constexpr std::size_t LEVEL_BLOCK_FRAMES = 4096;

// Seconds of automation a section's reuse test reads beyond each end.
inline constexpr double SECTION_GUARD_SECONDS = 0.4;
// Below this a section's shift is nothing, and without formant preservation it is copied dry.
inline constexpr double SILENT_SHIFT = 0.000001;

// A sample counts as silent at 60 dB under the recording's peak, and never above this floor.
inline constexpr float QUIET_BELOW_PEAK = 0.001f;
inline constexpr float QUIET_FLOOR = 0.000001f;
inline constexpr double MIN_PAUSE_SECONDS = 0.4;    // 17640 frames at 44.1 kHz
inline constexpr double MIN_SECTION_SECONDS = 0.5;

// Frame spans [start, end) cut in the middle of pauses of at least MIN_PAUSE_SECONDS where
// every channel is near-silent, boundaries at least MIN_SECTION_SECONDS apart; from the
// recording alone.
std::vector<std::pair<std::size_t, std::size_t>> quiet_sections(const AudioAsset& asset);

// Points floor(max(start/rate − 0.4, 0) / 0.005) up to ceil((end/rate + 0.4) / 0.005) + 1 of
// the automation, clipped to it.
std::vector<Control> section_window(std::span<const Control> automation, std::uint32_t sample_rate,
                                    std::size_t start, std::size_t end);

struct TimingResult {
  std::vector<TimingMove> moves;  // note moves first, then the automatic phrase moves
  std::size_t automatic = 0;
};

// Phrase moves, note timing and lengths, then note gain, over output (the pitch-processed
// recording, the asset's layout and length) in place.
AppResult<TimingResult> apply_timing_and_gain(const AudioAsset& asset, const PitchAnalysis& analysis,
                                              const TuningSettings& settings, std::span<float> output,
                                              const CancelFlag& cancelled);

// No phrase moves, note timing, lengths or note gain: apply_timing_and_gain only checks the notes.
bool timing_leaves_output(const TuningSettings& settings);

// The two stages a render leaves to its caller, so that an engine built without the phase
// vocoder links none of it.
struct RenderStages {
  // One section's pitch: section arrives with its span, control window and formant choice;
  // candidate is the earlier render's section of the same span and choice (its regions may be
  // shared), or null. Adds the seconds it processed.
  AppResult<CachedSection> (*section)(const AudioAsset& asset, const PitchAnalysis& analysis,
                                      std::span<const Control> automation, CachedSection section,
                                      const CachedSection* candidate, const CancelFlag& cancelled,
                                      double& processed_seconds, Executor& executor);
  // Every move of notes and phrases over output (the pitch-processed recording) in place.
  AppResult<TimingResult> (*timing)(const AudioAsset& asset, const PitchAnalysis& analysis,
                                    const TuningSettings& settings, std::span<float> output,
                                    const CancelFlag& cancelled);
  // Whether, for these settings, timing neither reads nor changes the output, so that it may be
  // given none; null: never assumed.
  bool (*timing_leaves_output)(const TuningSettings& settings) = nullptr;
};

// A section through the voice shifter, whatever its formant choice.
AppResult<CachedSection> voice_shifter_section(const AudioAsset& asset, const PitchAnalysis& analysis,
                                               std::span<const Control> automation, CachedSection section,
                                               const CachedSection* candidate, const CancelFlag& cancelled,
                                               double& processed_seconds, Executor& executor);

// The desktop's stages: sections by the formant choice, then apply_timing_and_gain.
RenderStages desktop_stages();

// A new render; every argument is only read. analysis: already folded for octave errors;
// previous: the vocal's current render, if any; prepared: the vocal's kept prepared analysis.
// Sections, and the work within them, run as tasks of the executor; the render is the same
// whichever executor ran it.
AppResult<AudioRender> run_cached_using(const AudioAsset& asset, const PitchAnalysis& analysis,
                                        const TuneRequest& request, const CancelFlag& cancelled,
                                        const AudioRender* previous,
                                        std::shared_ptr<const PreparedAnalysis> prepared,
                                        const RenderStages& stages, Executor& executor = serial_executor());

// The desktop's render for the analysis's own id and no kept prepared analysis.
inline AppResult<AudioRender> run_cached(const AudioAsset& asset, const PitchAnalysis& analysis,
                                         const TuningSettings& settings, const CancelFlag& cancelled,
                                         const AudioRender* previous,
                                         Executor& executor = serial_executor()) {
  return run_cached_using(asset, analysis, TuneRequest{analysis.analysis_id, settings}, cancelled, previous,
                          nullptr, desktop_stages(), executor);
}

}  // namespace tuning
}  // namespace pelmora
