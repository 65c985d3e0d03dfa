#pragma once
// A section through the time-stretch engine in independent cells of 2 s, each warmed with
// 0.6 s of audio on both sides and joined to its neighbours by 80 ms raised-cosine crossfades.
// A cell of an earlier render with the same spans and formant setting that gave the engine the
// same blocks is shared instead of rendered, so an edit costs only the cells whose kept audio
// it can reach. The cell layout depends only on the section bounds, never on edited notes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "processing/executor.hpp"
#include "processing/tuning/section_render.hpp"
#include "processing/tuning/settings.hpp"
#include "records/asset.hpp"
#include "records/audio.hpp"
#include "records/cancel.hpp"
#include "records/error.hpp"
#include "records/render.hpp"

namespace pelmora::stretch_cache {

inline constexpr double CELL = 2.0;            // seconds
inline constexpr double OVERLAP = 0.04;        // seconds each side of a cell boundary
inline constexpr double CONTEXT = 0.6;         // seconds of warm-up each side

// One rendered cell; immutable once made.
struct Region {
  std::size_t start = 0;  // the kept span, crossfade margins included
  std::size_t end = 0;
  std::size_t context_start = 0;  // the warmed span around it
  std::size_t context_end = 0;
  // What the engine was given up to the block that brought out the kept span's last frame:
  // the engine is causal, so nothing after it, warm-up included, reaches the kept audio.
  std::vector<tuning::StretchBlock> blocks;
  tuning::Formants formants = tuning::Formants::Shift;
  std::shared_ptr<const std::vector<float>> samples;  // frames start to end, before weighting
};

struct Cells {
  std::vector<Region> regions;  // in order from start
  ProcessingStats stats;
};

struct Rendered {
  std::vector<float> samples;
  std::vector<Region> regions;
  ProcessingStats stats;
};

// The cells of frames start to end. controls: the whole recording's automation; formants:
// Keep turns on the engine's formant compensation; previous: any earlier cells, of any section.
// The cells to render run as tasks of the executor.
AppResult<Cells> render_cells(const AudioAsset& asset, const PitchAnalysis& analysis,
                              std::span<const tuning::Control> controls, std::size_t start, std::size_t end,
                              tuning::Formants formants, std::span<const Region> previous,
                              const CancelFlag& cancelled, Executor& executor = serial_executor());

// The cells of start to end crossfaded into out (exactly the span's interleaved samples,
// whatever it held before): the section's audio without a copy of it.
void join(std::span<const Region> regions, std::size_t start, std::size_t end, std::uint32_t sample_rate,
          std::size_t channels, std::span<float> out);

// Frames from to to of the same (inside start to end) into out, exactly those frames: the
// samples join writes there, without the rest.
void join_part(std::span<const Region> regions, std::size_t start, std::size_t end, std::uint32_t sample_rate,
               std::size_t channels, std::size_t from, std::size_t to, std::span<float> out);

// Frames start to end (interleaved): render_cells, then join into a buffer of their own.
AppResult<Rendered> render(const AudioAsset& asset, const PitchAnalysis& analysis,
                           std::span<const tuning::Control> controls, std::size_t start,
                           std::size_t end, tuning::Formants formants, std::span<const Region> previous,
                           const CancelFlag& cancelled, Executor& executor = serial_executor());

}  // namespace pelmora::stretch_cache
