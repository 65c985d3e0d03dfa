/*
 * Renders a section as a row of overlapping cells and adds them up with complementary weights.
 * Planning runs serially: it works out the spans and engine blocks of a cell, shares the samples
 * of a matching earlier cell, and lists the rest for the executor. Rendering starts after the list
 * is complete, and a task fills just its own region. Joining derives a cell's position from its
 * index, so it needs the full list in order, with the same start, end and rate as the planning.
 */
#include "processing/stretch_cache.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "processing/tuning/section_render.hpp"

namespace pelmora::stretch_cache {

namespace {

std::size_t frames_of(double seconds, double rate) { return std::size_t(std::round(seconds * rate)); }

// At least one frame, or the planning loop would not advance.
std::size_t cell_frames(double rate) { return std::max<std::size_t>(frames_of(CELL, rate), 1); }

// Rises from 0 to 1 with fade(x) + fade(1 - x) = 1; arguments outside 0 to 1 are held at the ends.
double fade(double x) { return 0.5 - 0.5 * std::cos(std::numbers::pi * std::clamp(x, 0.0, 1.0)); }

// Equality of these inputs stands in for equality of the rendered samples, so anything else that
// comes to affect a cell's sound has to be compared here too.
bool same_cell(const Region& a, const Region& b) {
  return a.start == b.start && a.end == b.end && a.context_start == b.context_start &&
         a.context_end == b.context_end && a.formants == b.formants && a.blocks == b.blocks;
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
  const tuning::StretchLatency latency = tuning::stretch_latency(channels, asset.metadata.sample_rate_hz);
  Cells result;
  std::vector<std::size_t> fresh;                           // the cells no earlier render holds
  // At 48 kHz from start 0, the second cell covers 96000 to 192000. In a long enough section it
  // keeps 94080 to 193920 and is warmed from 65280 to 222720.
  for (std::size_t lo = start; lo < end; lo += cell) {
    const std::size_t hi = std::min(lo + cell, end);
    Region region;
    // The comparison before subtracting prevents unsigned wrap-around, and the outer max keeps the
    // cell inside the section.
    region.start = std::max(lo > overlap ? lo - overlap : 0, start);
    region.end = std::min(hi + overlap, end);
    region.context_start = std::max(region.start > context ? region.start - context : 0, start);
    region.context_end = std::min(region.end + context, end);
    region.formants = formants;
    // Computed even for cells that turn out to be reusable, because the blocks are part of what is
    // compared.
    region.blocks = tuning::stretch_blocks(analysis, controls, asset.metadata.sample_rate_hz, region.context_start,
                                           region.context_end, region.end - region.context_start, latency);

    const auto reused = std::find_if(previous.begin(), previous.end(),
                                     [&](const Region& old) { return same_cell(old, region); });
    if (reused != previous.end()) {
      // Shares the pointer, so reuse copies no audio.
      region.samples = reused->samples;
      ++result.stats.reused_sections;
    } else {
      // Stores an index, as a reference would dangle when regions grows.
      fresh.push_back(result.regions.size());
      result.stats.processed_seconds += double(region.context_end - region.context_start) / rate;
    }
    result.regions.push_back(std::move(region));
    ++result.stats.sections;
  }

  // Each cell starts its own engine from silence, so cells render side by side.
  PELMORA_TRY_VOID(run_all(executor, fresh.size(), [&](std::size_t k) -> AppResult<void> {
    // regions has stopped growing and the indices in fresh are distinct, so tasks hold stable
    // references to separate elements.
    Region& region = result.regions[fresh[k]];
    PELMORA_TRY_VOID(check_cancel(cancelled));
    PELMORA_TRY(auto warmed, tuning::render_stretch_blocks(asset, region.context_start, region.context_end,
                                                           region.blocks, latency,
                                                           region.end - region.context_start, formants, cancelled));
    // warmed begins at context_start, so the leading warm-up is cut off. The length passed above
    // ends at region.end, so there is no trailing part to trim.
    region.samples = std::make_shared<const std::vector<float>>(
        warmed.begin() + std::ptrdiff_t((region.start - region.context_start) * channels), warmed.end());
    return {};
  }));

  return result;
}

// Weights depend on a frame's place in the section and not on from or to, so a part matches the
// same frames of the full join.
void join_part(std::span<const Region> regions, std::size_t start, std::size_t end, std::uint32_t sample_rate,
               std::size_t channels, std::size_t from, std::size_t to, std::span<float> out) {
  const std::size_t cell = cell_frames(sample_rate);
  const std::size_t overlap = frames_of(OVERLAP, sample_rate);
  // Cells are accumulated with +=, so old contents must be cleared first.
  std::fill(out.begin(), out.end(), 0.0f);
  for (std::size_t k = 0; k < regions.size(); ++k) {
    const Region& region = regions[k];
    if (region.end <= from || region.start >= to) continue;
    const std::size_t lo = start + k * cell;
    const std::size_t hi = std::min(lo + cell, end);
    // The fade-out of one cell and the fade-in of the next share their frames and their
    // argument, so the two weights sum to one across every boundary.
    const double span = 2.0 * double(overlap);
    // The section's first cell has no fade-in and its last no fade-out, which leaves the outer
    // edges at full level. At a boundary on 96000 with an overlap of 1920, both fades run from
    // 94080 to 97920 and weigh 0.5 at 96000.
    const std::size_t fade_in_end = lo > start ? std::clamp(lo + overlap, region.start, region.end) : region.start;
    // The lower clamp stops a short cell's fade-out from starting before its fade-in is over.
    const std::size_t fade_out_from =
        hi < end ? std::clamp(hi > overlap ? hi - overlap : 0, fade_in_end, region.end) : region.end;
    const auto weighted = [&](std::size_t first, std::size_t last, auto weight_of) {
      for (std::size_t f = std::max(first, from); f < std::min(last, to); ++f) {
        const float w = float(weight_of(f));
        const float* in = region.samples->data() + (f - region.start) * channels;
        float* into = out.data() + (f - from) * channels;
        for (std::size_t c = 0; c < channels; ++c) into[c] += in[c] * w;
      }
    };
    weighted(region.start, fade_in_end, [&](std::size_t f) { return fade(double(f - region.start) / span); });
    // Between the fades the weight is one, and a sample times one is the sample itself.
    const std::size_t whole_from = std::max(fade_in_end, from);
    // The outer max keeps the unsigned count at zero when the requested range misses the
    // full-weight stretch.
    const std::size_t whole_to = std::max(std::min(fade_out_from, to), whole_from);
    const float* in = region.samples->data() + (whole_from - region.start) * channels;
    float* into = out.data() + (whole_from - from) * channels;
    for (std::size_t i = 0; i < (whole_to - whole_from) * channels; ++i) into[i] += in[i];
    weighted(fade_out_from, region.end,
             [&](std::size_t f) { return 1.0 - fade((double(f) - double(hi - overlap)) / span); });
  }
}

void join(std::span<const Region> regions, std::size_t start, std::size_t end, std::uint32_t sample_rate,
          std::size_t channels, std::span<float> out) {
  join_part(regions, start, end, sample_rate, channels, start, end, out);
}

AppResult<Rendered> render(const AudioAsset& asset, const PitchAnalysis& analysis,
                           std::span<const tuning::Control> controls, std::size_t start,
                           std::size_t end, tuning::Formants formants, std::span<const Region> previous,
                           const CancelFlag& cancelled, Executor& executor) {
  PELMORA_TRY(Cells cells, render_cells(asset, analysis, controls, start, end, formants, previous, cancelled,
                                        executor));
  const std::size_t channels = asset.metadata.channels;
  Rendered result{std::vector<float>((end - start) * channels), std::move(cells.regions), cells.stats};
  // The regions have already moved out of cells, so the join reads them from result.
  join(result.regions, start, end, asset.metadata.sample_rate_hz, channels, result.samples);
  return result;
}

}  // namespace pelmora::stretch_cache
