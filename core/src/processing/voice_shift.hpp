#pragma once
// The pitch-synchronous voice shifter: shifts a confident voice while keeping its formants and
// timing by copying whole waveform cycles of the recording at a new pulse spacing. It tracks
// the voice's pulses (pitch marks) cycle by cycle, plans an output pulse clock that lands back
// on the recording's own pulses before handing over to the dry audio, overlap-adds two-period
// grains, restores the short-time loudness and crossfades with the dry audio at both ends of
// each synthesised region. Everything outside those regions is the recording, sample for
// sample; the output depends only on the arguments, so a span rendered in pieces cut at
// unvoiced hop positions equals the span rendered whole (the region cache relies on this).

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "processing/executor.hpp"
#include "processing/tuning/settings.hpp"
#include "records/asset.hpp"
#include "records/audio.hpp"
#include "records/cancel.hpp"
#include "records/error.hpp"

namespace pelmora::voice_shift {

// The frequency the shifter trusts at t seconds: interpolated between two close valid frames,
// none across a jump of more than a fifth-and-a-bit (ratio 1.5) or far from any valid frame.
std::optional<double> frequency(const PitchAnalysis& analysis, double t);

// The positive peak of mono within radius of pred (frames lo to hi inclusive), refined by a
// parabola; pred itself when the window is empty.
double peak(std::span<const double> mono, double pred, double radius, double lo, double hi);

// The next pulse after last: the position 0.8 to 1.2 periods on (at most hi) whose waveform
// best matches the previous cycle around last, so the same phase is followed cycle to cycle.
double next_mark(std::span<const double> mono, double last, double period, double previous_period,
                 double hi);

// Output pulse positions for the source marks of one region ending at hi, with the given
// release fade in frames.
std::vector<double> synthesis_marks(std::span<const double> marks, std::span<const tuning::Control> controls,
                                    double rate, double hi, double fade);

// The channel's value at a fractional frame (linear interpolation, 0 past the end).
double sample(const AudioAsset& asset, double pos, std::size_t channel);

// Frames start to end, interleaved ((end − start) × channels values). controls: the whole
// recording's automation. Fails only when cancelled.
AppResult<std::vector<float>> render(const AudioAsset& asset, const PitchAnalysis& analysis,
                                     std::span<const tuning::Control> controls, std::size_t start,
                                     std::size_t end, const CancelFlag& cancelled);

// The pitch marks tracked over one synthesis region, frames lo to hi. They follow from the
// recording and its analysis alone, so a render with other controls reuses them.
struct TrackedMarks {
  std::size_t lo = 0;
  std::size_t hi = 0;
  std::vector<double> marks;
};

// One rendered region of the region cache; immutable once made.
struct CachedRegion {
  std::size_t start = 0;
  std::size_t end = 0;
  std::vector<tuning::Control> controls;  // the automation points its render could read
  std::shared_ptr<const std::vector<float>> samples;
  std::shared_ptr<const std::vector<TrackedMarks>> marks;  // those its render tracked
};

struct CachedRender {
  std::vector<CachedRegion> regions;  // tile the section in order
  double processed_seconds = 0.0;
};

// The same samples as render() of the section, as regions cut at the shifter's own
// voiced-to-unvoiced boundaries; a region of previous with the same bounds and control window
// is reused instead of rendered, and one with the same bounds lends its pitch marks. The
// regions to render run as tasks of the executor.
AppResult<CachedRender> render_cached(const AudioAsset& asset, const PitchAnalysis& analysis,
                                      std::span<const tuning::Control> controls, std::size_t start,
                                      std::size_t end, std::span<const CachedRegion> previous,
                                      const CancelFlag& cancelled, Executor& executor = serial_executor());

// Regions that tile a span, one after another into out (exactly the span's samples): the
// section's audio without a joined copy of it.
void copy_regions(std::span<const CachedRegion> regions, std::span<float> out);

// Frames from to to of the same (the regions' own frame numbers) into out, exactly those frames.
void copy_regions_part(std::span<const CachedRegion> regions, std::size_t channels, std::size_t from,
                       std::size_t to, std::span<float> out);

}  // namespace pelmora::voice_shift
