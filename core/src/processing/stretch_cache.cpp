#include "processing/stretch_cache.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "processing/tuning/points.hpp"
#include "processing/tuning/section_render.hpp"

namespace pelmora::stretch_cache {

namespace {

std::size_t frames_of(double seconds, double rate) { return std::size_t(std::round(seconds * rate)); }

std::size_t cell_frames(double rate) { return std::max<std::size_t>(frames_of(CELL, rate), 1); }

double fade(double x) { return 0.5 - 0.5 * std::cos(std::numbers::pi * std::clamp(x, 0.0, 1.0)); }

bool same_cell(const Region& a, const Region& b) {
  return a.start == b.start && a.end == b.end && a.context_start == b.context_start &&
         a.context_end == b.context_end && a.formants == b.formants && a.controls == b.controls;
}

}  // namespace

AppResult<Cells> render_cells(const AudioAsset& asset, const PitchAnalysis& analysis,
                              std::span<const tuning::Control> controls, std::size_t start, std::size_t end,
                              tuning::Formants formants, std::span<const Region> previous,
                              const CancelFlag& cancelled, Executor& executor) {
  const std::size_t channels = asset.metadata.channels;
  const double rate = asset.metadata.sample_rate_hz;
  const std::size_t cell = cell_frames(rate);
  const std::size_t overlap = frames_of(OVERLAP, rate);
  const std::size_t context = frames_of(CONTEXT, rate);
  Cells result;
  std::vector<std::size_t> fresh;                           // the cells no earlier render holds
  for (std::size_t lo = start; lo < end; lo += cell) {
    const std::size_t hi = std::min(lo + cell, end);
    Region region;
    region.start = std::max(lo > overlap ? lo - overlap : 0, start);
    region.end = std::min(hi + overlap, end);
    region.context_start = std::max(region.start > context ? region.start - context : 0, start);
    region.context_end = std::min(region.end + context, end);
    region.formants = formants;
    // The engine reads automation while it flushes its latency past the warmed span.
    const std::size_t b = std::min(
        tuning::ceil_index(double(region.context_end) / rate + CONTROL_GUARD) + 1, controls.size());
    const std::size_t a = std::min(
        tuning::floor_index(std::max(double(region.context_start) / rate - CONTROL_GUARD, 0.0)), b);
    region.controls.assign(controls.begin() + std::ptrdiff_t(a), controls.begin() + std::ptrdiff_t(b));

    const auto reused = std::find_if(previous.begin(), previous.end(),
                                     [&](const Region& old) { return same_cell(old, region); });
    if (reused != previous.end()) {
      region.samples = reused->samples;
      ++result.stats.reused_sections;
    } else {
      fresh.push_back(result.regions.size());
      result.stats.processed_seconds += double(region.context_end - region.context_start) / rate;
    }
    result.regions.push_back(std::move(region));
    ++result.stats.sections;
  }

  // Each cell starts its own engine from silence, so cells render side by side.
  PELMORA_TRY_VOID(run_all(executor, fresh.size(), [&](std::size_t k) -> AppResult<void> {
    Region& region = result.regions[fresh[k]];
    PELMORA_TRY_VOID(check_cancel(cancelled));
    PELMORA_TRY(auto warmed, tuning::render_stretch(asset, analysis, controls, region.context_start,
                                                    region.context_end, formants, cancelled));
    const auto kept = warmed.begin() + std::ptrdiff_t((region.start - region.context_start) * channels);
    region.samples = std::make_shared<const std::vector<float>>(
        kept, kept + std::ptrdiff_t((region.end - region.start) * channels));
    return {};
  }));

  return result;
}

void join(std::span<const Region> regions, std::size_t start, std::size_t end, std::uint32_t sample_rate,
          std::size_t channels, std::span<float> out) {
  const std::size_t cell = cell_frames(sample_rate);
  const std::size_t overlap = frames_of(OVERLAP, sample_rate);
  std::fill(out.begin(), out.end(), 0.0f);
  for (std::size_t k = 0; k < regions.size(); ++k) {
    const Region& region = regions[k];
    const std::size_t lo = start + k * cell;
    const std::size_t hi = std::min(lo + cell, end);
    // The fade-out of one cell and the fade-in of the next share their frames and their
    // argument, so the two weights sum to one across every boundary.
    const double span = 2.0 * double(overlap);
    for (std::size_t f = region.start; f < region.end; ++f) {
      double weight = 1.0;
      if (lo > start && f < lo + overlap) {
        weight = fade(double(f - region.start) / span);
      } else if (hi < end && f + overlap >= hi) {
        weight = 1.0 - fade((double(f) - double(hi - overlap)) / span);
      }
      const float w = float(weight);
      const float* in = region.samples->data() + (f - region.start) * channels;
      float* to = out.data() + (f - start) * channels;
      for (std::size_t c = 0; c < channels; ++c) to[c] += in[c] * w;
    }
  }
}

AppResult<Rendered> render(const AudioAsset& asset, const PitchAnalysis& analysis,
                           std::span<const tuning::Control> controls, std::size_t start,
                           std::size_t end, tuning::Formants formants, std::span<const Region> previous,
                           const CancelFlag& cancelled, Executor& executor) {
  PELMORA_TRY(Cells cells, render_cells(asset, analysis, controls, start, end, formants, previous, cancelled,
                                        executor));
  const std::size_t channels = asset.metadata.channels;
  Rendered result{std::vector<float>((end - start) * channels), std::move(cells.regions), cells.stats};
  join(result.regions, start, end, asset.metadata.sample_rate_hz, channels, result.samples);
  return result;
}

}  // namespace pelmora::stretch_cache
