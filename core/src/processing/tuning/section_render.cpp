#include "processing/tuning/section_render.hpp"

#include <algorithm>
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
  if (section.formants == Formants::Keep)
    return voice_shifter_section(asset, analysis, automation, std::move(section), candidate, cancelled,
                                 processed_seconds, executor);
  const bool shifts = std::any_of(section.controls.begin(), section.controls.end(),
                                  [](const Control& c) { return std::abs(c.shift) > SILENT_SHIFT; });
  if (!shifts) {
    const std::size_t channels = asset.metadata.channels;
    section.samples = std::make_shared<const std::vector<float>>(
        asset.samples.begin() + std::ptrdiff_t(section.start * channels),
        asset.samples.begin() + std::ptrdiff_t(section.end * channels));
    return section;
  }
  const std::span<const stretch_cache::Region> previous =
      candidate ? std::span<const stretch_cache::Region>(candidate->stretch_regions)
                : std::span<const stretch_cache::Region>();
  PELMORA_TRY(stretch_cache::Cells rendered,
              stretch_cache::render_cells(asset, analysis, automation, section.start, section.end,
                                          Formants::Shift, previous, cancelled, executor));
  processed_seconds += rendered.stats.processed_seconds;
  section.stretch_regions = std::move(rendered.regions);
  return section;
}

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

AppResult<std::vector<float>> render_stretch(const AudioAsset& asset, const PitchAnalysis& analysis,
                                             std::span<const Control> automation, std::size_t start,
                                             std::size_t end, Formants formants,
                                             const CancelFlag& cancelled) {
  const std::size_t channels = asset.metadata.channels;
  const std::uint32_t rate = asset.metadata.sample_rate_hz;
  const std::size_t count = end - start;
  std::vector<float> out(count * channels, 0.0f);
  const Engine engine(
      signalsmith_stretch_create(std::uint32_t(channels), engine_block(rate), engine_interval(rate)));
  signalsmith_stretch_set_formant_factor(engine.get(), 1.0f, formants == Formants::Keep);
  // The span plus one latency of zeros goes through, so the engine's delay is flushed and the
  // output lines up with the input frame for frame: no time is stretched.
  const std::size_t latency = std::size_t(signalsmith_stretch_input_latency(engine.get())) +
                              signalsmith_stretch_output_latency(engine.get());
  const std::size_t block = std::max<std::size_t>(control_block(rate), 1);
  std::vector<float> input(block * channels);
  std::vector<float> wet(block * channels);
  double base = first_confident_note_hz(analysis);
  for (std::size_t offset = 0; offset < count + latency; offset += block) {
    PELMORA_TRY_VOID(check_cancel(cancelled));
    const std::size_t n = std::min(block, count + latency - offset);
    std::fill(input.begin(), input.end(), 0.0f);
    if (offset < count) {
      const std::size_t copied = std::min(n, count - offset);
      const auto from = asset.samples.begin() + std::ptrdiff_t((start + offset) * channels);
      std::copy(from, from + std::ptrdiff_t(copied * channels), input.begin());
    }
    // The control at the block's centre as the engine hears it, its input latency earlier.
    const double centre = double(start + offset) + double(n) / 2.0 -
                          double(signalsmith_stretch_input_latency(engine.get()));
    const Control control = at(automation, centre / double(rate));
    signalsmith_stretch_set_transpose_factor_semitones(engine.get(), float(control.shift), 0.0f);
    // The formant base glides toward the tracked pitch and holds through consonants and gaps.
    if (control.hz > 0.0) base += FORMANT_GLIDE * (control.hz - base);
    signalsmith_stretch_set_formant_base(engine.get(), float(base / double(rate)));
    signalsmith_stretch_process(engine.get(), input.data(), std::uint32_t(n), wet.data(),
                                std::uint32_t(n));
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t pos = offset + i;
      if (pos < latency || pos - latency >= count) continue;
      std::copy_n(wet.begin() + std::ptrdiff_t(i * channels), channels,
                  out.begin() + std::ptrdiff_t((pos - latency) * channels));
    }
  }
  return out;
}

AppResult<std::vector<float>> render_section(const AudioAsset& asset, const PitchAnalysis& analysis,
                                             std::span<const Control> automation, std::size_t start,
                                             std::size_t end, Formants formants,
                                             const CancelFlag& cancelled) {
  if (formants == Formants::Keep)
    return voice_shift::render(asset, analysis, automation, start, end, cancelled);
  return render_stretch(asset, analysis, automation, start, end, Formants::Shift, cancelled);
}

RenderStages desktop_stages() { return RenderStages{desktop_section, apply_timing_and_gain}; }

}  // namespace pelmora::tuning
