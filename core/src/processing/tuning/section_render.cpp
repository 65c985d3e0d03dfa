/*
 * Renders a span of the recording at corrected pitch, choosing between a dry copy, the voice
 * shifter and the stretch engine. The stretch path has two steps: stretch_blocks turns the
 * automation into a list of engine settings, and render_stretch_blocks plays that list through a
 * new engine and cuts off its delay. Both must be given the same span, kept count and latency, or
 * the output no longer lines up with the input. The only state shared between calls is the last
 * latency answer, held in one atomic word.
 */
#include "processing/tuning/section_render.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "processing/stretch_cache.hpp"
#include "processing/tuning/render.hpp"
#include "processing/tuning/smoothing.hpp"
#include "processing/voice_shift.hpp"
#include "stretch/stretch.hpp"

namespace pelmora::tuning {

namespace {

constexpr double ENGINE_BLOCK_SECONDS = 0.16;
constexpr double ENGINE_INTERVAL_SECONDS = 0.02;
constexpr double CONFIDENT_NOTE = 0.9;
constexpr double DEFAULT_FORMANT_HZ = 220.0;
constexpr double FORMANT_GLIDE = 0.05;  // of the way toward the tracked pitch, per block

// Lets unique_ptr free the engine on every way out, including the early return when a render is
// cancelled.
struct Destroy {
  void operator()(StretchEngine* engine) const { signalsmith_stretch_destroy(engine); }
};
using Engine = std::unique_ptr<StretchEngine, Destroy>;

// Kept formants go through the voice shifter; otherwise a section that shifts nothing is copied
// dry and any other through the stretch cells.
AppResult<CachedSection> desktop_section(const AudioAsset& asset, const PitchAnalysis& analysis,
                                         std::span<const Control> automation, CachedSection section,
                                         const CachedSection* candidate, const CancelFlag& cancelled,
                                         double& processed_seconds, Executor& executor) {
  // Tested before the shift check, so a section that keeps its formants goes to the voice shifter
  // even when none of its controls shifts.
  if (section.formants == Formants::Keep)
    return voice_shifter_section(asset, analysis, automation, std::move(section), candidate, cancelled,
                                 processed_seconds, executor);
  // A section without controls also counts as unshifted and is copied dry.
  const bool shifts = std::any_of(section.controls.begin(), section.controls.end(),
                                  [](const Control& c) { return std::abs(c.shift) > SILENT_SHIFT; });
  if (!shifts) {
    const std::size_t channels = asset.metadata.channels;
    // Samples are interleaved, so frame positions are multiplied by the channel count. The copy
    // gives the section its own buffer, independent of the asset's lifetime.
    section.samples = std::make_shared<const std::vector<float>>(
        asset.samples.begin() + std::ptrdiff_t(section.start * channels),
        asset.samples.begin() + std::ptrdiff_t(section.end * channels));
    return section;
  }
  // Only a view of the candidate's regions, so the candidate must stay alive and unchanged until
  // render_cells returns.
  const std::span<const stretch_cache::Region> previous =
      candidate ? std::span<const stretch_cache::Region>(candidate->stretch_regions)
                : std::span<const stretch_cache::Region>();
  PELMORA_TRY(stretch_cache::Cells rendered,
              stretch_cache::render_cells(asset, analysis, automation, section.start, section.end,
                                          Formants::Shift, previous, cancelled, executor));
  // Adds to the caller's running total; the dry copy above adds nothing because no engine ran.
  processed_seconds += rendered.stats.processed_seconds;
  section.stretch_regions = std::move(rendered.regions);
  return section;
}

// Gives the formant base its starting point before any pitch has been tracked: the first note in
// list order that is confident enough, not the most confident one. A measured_midi of 57 gives 440
// × 2^(−12/12) = 220 Hz.
double first_confident_note_hz(const PitchAnalysis& analysis) {
  for (const SungNote& note : analysis.notes)
    if (note.confidence >= CONFIDENT_NOTE) return 440.0 * std::exp2((note.measured_midi - 69.0) / 12.0);
  return DEFAULT_FORMANT_HZ;
}

}  // namespace

std::size_t control_block(std::uint32_t rate) {
  return std::size_t(std::round(double(rate) * CONTROL_SECONDS));
}

std::uint32_t engine_block(std::uint32_t rate) {
  return std::uint32_t(double(rate) * ENGINE_BLOCK_SECONDS);
}

std::uint32_t engine_interval(std::uint32_t rate) {
  return std::uint32_t(double(rate) * ENGINE_INTERVAL_SECONDS);
}

namespace {

Engine make_engine(std::size_t channels, std::uint32_t rate) {
  return Engine(signalsmith_stretch_create(std::uint32_t(channels), engine_block(rate), engine_interval(rate)));
}

}  // namespace

// Costs an engine only when the layout differs from the last one stored. Threads that race here at
// worst each make an engine and overwrite one another's equally valid answer.
StretchLatency stretch_latency(std::size_t channels, std::uint32_t rate) {
  // An engine costs milliseconds to make, and every render asks again for the same layout:
  // the last answer is kept, its layout and latencies packed in one word (rate 20 bits,
  // channels 4, input latency 20, output latency 20).
  static std::atomic<std::uint64_t> last{0};
  // The layout fills the bits from 40 up and leaves the low 40 clear for the two latencies, so
  // comparing words shifted right by 40 compares layouts alone.
  const std::uint64_t layout = std::uint64_t(rate) << 44 | std::uint64_t(channels) << 40;
  constexpr std::uint64_t LATENCY = (std::uint64_t{1} << 20) - 1;
  // Zero means nothing is stored yet. Relaxed order is enough because the whole answer travels in
  // this one word and no other memory depends on it.
  if (const std::uint64_t known = last.load(std::memory_order_relaxed);
      known != 0 && (known >> 40) == (layout >> 40)) {
    const std::size_t input = (known >> 20) & LATENCY;
    return StretchLatency{input, input + std::size_t(known & LATENCY)};
  }
  const Engine engine = make_engine(channels, rate);
  const std::size_t input = signalsmith_stretch_input_latency(engine.get());
  const std::size_t output = signalsmith_stretch_output_latency(engine.get());
  // A value too wide for its field would spill into its neighbour and give a wrong answer later,
  // so such a layout is not stored and is measured on each call.
  if (rate < (1u << 20) && channels < 16 && input <= LATENCY && output <= LATENCY)
    last.store(layout | std::uint64_t(input) << 20 | output, std::memory_order_relaxed);
  return StretchLatency{input, input + output};
}

std::vector<StretchBlock> stretch_blocks(const PitchAnalysis& analysis, std::span<const Control> automation,
                                         std::uint32_t rate, std::size_t start, std::size_t end,
                                         std::size_t kept, StretchLatency latency) {
  // The span plus one latency of zeros goes through, so the engine's delay is flushed and the
  // output lines up with the input frame for frame: no time is stretched. Frame k comes out
  // while the block holding stream position k + latency is processed.
  const std::size_t count = end - start;
  // With kept below count, the list stops at the block that brings out the last kept frame. The
  // end must not lie before the start, as count is unsigned.
  const std::size_t through = std::min(kept, count) + latency.total;
  const std::size_t block = std::max<std::size_t>(control_block(rate), 1);
  std::vector<StretchBlock> blocks;
  blocks.reserve(through / block + 1);
  double base = first_confident_note_hz(analysis);
  for (std::size_t offset = 0; offset < through; offset += block) {
    // Cut by the full span's length, not by through, so a shortened list is an exact prefix of the
    // full one. With block 240, count 1000, latency 500 and kept 100, through is 600 and the third
    // block still has 240 frames, not 120.
    const std::size_t n = std::min(block, count + latency.total - offset);
    // The control at the block's centre as the engine hears it, its input latency earlier.
    const double centre = double(start + offset) + double(n) / 2.0 - double(latency.input);
    const Control control = at(automation, centre / double(rate));
    // The formant base glides toward the tracked pitch and holds through consonants and gaps.
    if (control.hz > 0.0) base += FORMANT_GLIDE * (control.hz - base);
    blocks.push_back(StretchBlock{std::uint32_t(n), float(control.shift), float(base / double(rate))});
  }
  return blocks;
}

AppResult<std::vector<float>> render_stretch_blocks(const AudioAsset& asset, std::size_t start, std::size_t end,
                                                    std::span<const StretchBlock> blocks,
                                                    StretchLatency latency, std::size_t kept,
                                                    Formants formants, const CancelFlag& cancelled) {
  const std::size_t channels = asset.metadata.channels;
  const std::uint32_t rate = asset.metadata.sample_rate_hz;
  const std::size_t count = end - start;
  std::vector<float> out(kept * channels, 0.0f);
  const Engine engine = make_engine(channels, rate);
  signalsmith_stretch_set_formant_factor(engine.get(), 1.0f, formants == Formants::Keep);
  const std::size_t block = std::max<std::size_t>(control_block(rate), 1);
  // Sized for one control block, so no entry of blocks may have more frames than that;
  // stretch_blocks keeps to this.
  std::vector<float> input(block * channels);
  std::vector<float> wet(block * channels);
  std::size_t offset = 0;
  for (const StretchBlock& settings : blocks) {
    PELMORA_TRY_VOID(check_cancel(cancelled));
    const std::size_t n = settings.frames;
    // Cleared for each block so that whatever lies past the span's end is fed as silence, not as
    // leftovers of the previous block. With count 1000 and offset 960, 40 frames are copied and
    // 200 stay zero.
    std::fill(input.begin(), input.end(), 0.0f);
    if (offset < count) {
      const std::size_t copied = std::min(n, count - offset);
      const auto from = asset.samples.begin() + std::ptrdiff_t((start + offset) * channels);
      std::copy(from, from + std::ptrdiff_t(copied * channels), input.begin());
    }
    // Shift and base are set before process, so that they apply to this block's audio and not to
    // the next.
    signalsmith_stretch_set_transpose_factor_semitones(engine.get(), settings.shift, 0.0f);
    signalsmith_stretch_set_formant_base(engine.get(), settings.base);
    signalsmith_stretch_process(engine.get(), input.data(), std::uint32_t(n), wet.data(), std::uint32_t(n));
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t pos = offset + i;
      // Stream position latency.total is output frame 0. Earlier positions are the engine's delay
      // and those past kept are surplus; with a latency of 500, the block at offset 480 starts
      // writing at i = 20.
      if (pos < latency.total || pos - latency.total >= kept) continue;
      std::copy_n(wet.begin() + std::ptrdiff_t(i * channels), channels,
                  out.begin() + std::ptrdiff_t((pos - latency.total) * channels));
    }
    offset += n;
  }
  return out;
}

AppResult<std::vector<float>> render_stretch(const AudioAsset& asset, const PitchAnalysis& analysis,
                                             std::span<const Control> automation, std::size_t start,
                                             std::size_t end, Formants formants,
                                             const CancelFlag& cancelled) {
  const StretchLatency latency = stretch_latency(asset.metadata.channels, asset.metadata.sample_rate_hz);
  const std::vector<StretchBlock> blocks =
      stretch_blocks(analysis, automation, asset.metadata.sample_rate_hz, start, end, end - start, latency);
  return render_stretch_blocks(asset, start, end, blocks, latency, end - start, formants, cancelled);
}

AppResult<std::vector<float>> render_section(const AudioAsset& asset, const PitchAnalysis& analysis,
                                             std::span<const Control> automation, std::size_t start,
                                             std::size_t end, Formants formants,
                                             const CancelFlag& cancelled) {
  if (formants == Formants::Keep)
    return voice_shift::render(asset, analysis, automation, start, end, cancelled);
  return render_stretch(asset, analysis, automation, start, end, Formants::Shift, cancelled);
}

// The initialisers are matched by position, so their order must follow the members of
// RenderStages.
RenderStages desktop_stages() {
  return RenderStages{desktop_section, apply_timing_and_gain, timing_leaves_output};
}

}  // namespace pelmora::tuning
