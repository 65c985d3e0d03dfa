/*
 * Turns a lead recording and a harmony request into one encoded harmony voice, together with a
 * record that speeds up the next render. The lead's pitch controls are worked out first, shifted
 * by each note's interval, and then drive the stretch of each section that has notes. Some holds
 * are made by changing those controls before the stretch, the others by rewriting the stretched
 * audio after it, so the two groups must stay on their own side of that step. Timing and volume
 * come last, on the finished buffer. The public entry points differ only in encoding, in whether
 * holds are made and in whether the record is passed on or dropped.
 */
#include "processing/harmony/render.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "processing/harmony/frames.hpp"
#include "processing/harmony/intervals.hpp"
#include "processing/harmony/messages.hpp"
#include "processing/harmony/plan.hpp"
#include "processing/octave.hpp"
#include "processing/tuning/render.hpp"
#include "processing/common/wav_write.hpp"

namespace pelmora {

// A missing buffer counts as zero. Buffers shared between two records are counted in both, so
// adding up the results can exceed the memory really used. For example, one region of 48,000
// floats gives 192,000 bytes.
std::size_t NativeCache::bytes() const {
  std::size_t samples = 0;
  for (const stretch_cache::Region& region : regions) samples += region.samples ? region.samples->size() : 0;
  for (const CachedHold& hold : holds) {
    samples += (hold.input ? hold.input->size() : 0) + (hold.output ? hold.output->size() : 0);
  }
  return samples * sizeof(float);
}

namespace harmony {

namespace {

// Lists of different length compare unequal, since both ends are given. Other fields of a frame
// may differ without being noticed here.
bool same_frequencies(std::span<const PitchFrame> a, std::span<const PitchFrame> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const PitchFrame& x, const PitchFrame& y) { return x.frequency_hz == y.frequency_hz; });
}

// The previous hold of this plan whose input equals the samples the sustain would read now.
const CachedHold* reusable_hold(const NativeCache* previous, const HoldPlan& plan, std::span<const float> span) {
  // The result points into the previous record, so it is valid only while that record lives.
  if (!previous) return nullptr;
  for (const CachedHold& hold : previous->holds) {
    // An equal plan is not enough: the audio under it may have been stretched differently this
    // time, so the samples must match exactly as well.
    if (hold.plan == plan && hold.input && std::equal(hold.input->begin(), hold.input->end(), span.begin(), span.end())) return &hold;
  }
  return nullptr;
}

}  // namespace

AppResult<VoiceRender> render_voice_encoded(const AudioAsset& asset, const PitchAnalysis& analysis,
                                            const HarmonyRequest& request,
                                            std::shared_ptr<const PreparedAnalysis> prepared, HoldFlicks hold_flicks,
                                            Encoding encoding, const CancelFlag& cancelled,
                                            const NativeCache* previous) {
  // Both links are checked, request to analysis and analysis to asset, because the note and frame
  // times used below only make sense for that one recording.
  if (request.analysis_id != analysis.analysis_id || analysis.asset_id != asset.metadata.asset_id) {
    return invalid(WRONG_ANALYSIS);
  }
  if (request.steps == 0 || request.steps > MAX_STEPS || request.steps < -MAX_STEPS) return invalid(STEPS_INVALID);

  // Works on a copy, so the caller's analysis stays as it was. The notes are remeasured after the
  // frames because they depend on the new ones.
  PitchAnalysis repaired = analysis;
  repaired.frames = harmony_frames(analysis.frames, asset.mono, asset.metadata.sample_rate_hz);
  repaired.notes = octave::remeasured(analysis.notes, analysis.frames, repaired.frames);
  // The caller's prepared data belongs to the original frames. Once a single frequency differs it
  // no longer fits, and it is built again from the repaired analysis.
  if (!same_frequencies(analysis.frames, repaired.frames) || !prepared) {
    prepared = tuning::prepare_analysis(repaired, previous ? previous->prepared : nullptr);
  }
  const TuningSettings steady = steady_settings(request.settings);
  // The record is used whole or not at all. Past this point a non-null previous means the same
  // asset, the same analysis and matching prepared data, which the later reuse relies on.
  if (previous && (previous->asset_id != asset.metadata.asset_id || previous->analysis_id != analysis.analysis_id ||
                   !previous->prepared || !tuning::same_prepared(*previous->prepared, *prepared))) {
    previous = nullptr;
  }

  PELMORA_TRY(ControlCache controls,
              tuning::controls_cached(repaired, steady, asset.metadata.duration_seconds, *prepared,
                                      previous ? &previous->controls : nullptr));
  // A copy, because the controls go into the record without this voice's intervals. Shifting them
  // in place would add the intervals again when the next render reuses them.
  std::vector<tuning::Control> automation = controls.automation;
  PELMORA_TRY(std::vector<NoteOffset> notes, note_offsets(repaired, request.settings, *prepared, request));
  const std::vector<double> curve = offset_curve(notes, automation.size(), tuning::CONTROL_SECONDS);
  // The interval is added to the lead's own correction: a shift of 0.5 with an interval of 4
  // becomes 4.5. Wet is set to 1.0 on each control frame, whatever the settings gave.
  for (std::size_t i = 0; i < automation.size(); ++i) {
    automation[i].shift += curve[i];
    automation[i].wet = 1.0;
  }

  std::vector<HoldPlan> to_sustain;
  if (hold_flicks == HoldFlicks::On) {
    std::vector<HoldPlan> to_shift;
    // Planning reads the automation with the intervals already added, so it must follow the loop
    // above.
    for (HoldPlan& plan : plan_holds(automation, repaired.frames, notes, holds(notes))) {
      (sustained(plan) ? to_sustain : to_shift).push_back(std::move(plan));
    }
    // Must come before the stretch, which reads the automation. With holds off, both groups stay
    // empty and the voice simply follows the curve.
    shift_holds(automation, repaired.frames, to_shift);
  }

  const std::size_t channels = asset.metadata.channels;
  const double rate = asset.metadata.sample_rate_hz;
  // Zero-filled, so the sections skipped below are silent without further work.
  std::vector<float> output(asset.samples.size(), 0.0f);
  NativeCache record;
  // Sections are found from the asset alone, so a record for the same asset can hand them on even
  // when the request has changed.
  record.sections = previous ? previous->sections : tuning::quiet_sections(asset);
  const std::span<const stretch_cache::Region> offered =
      previous ? std::span<const stretch_cache::Region>(previous->regions) : std::span<const stretch_cache::Region>();
  ProcessingStats stats;
  for (const auto& section_span : record.sections) {
    const std::size_t start = section_span.first;
    const std::size_t end = section_span.second;
    PELMORA_TRY_VOID(check_cancel(cancelled));
    // A section with no sung note stays silent.
    if (std::none_of(notes.begin(), notes.end(), [&](const NoteOffset& n) { return overlaps(n, rate, start, end); })) {
      continue;
    }
    PELMORA_TRY(stretch_cache::Rendered section,
                stretch_cache::render(asset, repaired, automation, start, end, tuning::Formants::Keep, offered, cancelled));
    std::move(section.regions.begin(), section.regions.end(), std::back_inserter(record.regions));
    stats.sections += section.stats.sections;
    stats.reused_sections += section.stats.reused_sections;
    stats.processed_seconds += section.stats.processed_seconds;
    // Section bounds count frames while the buffer is interleaved. A stereo section starting at
    // frame 1000 is written from index 2000.
    std::copy(section.samples.begin(), section.samples.end(), output.begin() + std::ptrdiff_t(start * channels));
  }

  const std::size_t frames = channels == 0 ? 0 : output.size() / channels;
  for (const HoldPlan& plan : to_sustain) {
    PELMORA_TRY_VOID(check_cancel(cancelled));
    // Multiplying after the conversion keeps both bounds on a whole frame, so channels cannot swap
    // places.
    const std::size_t first = control_sample(plan.steady.start, rate, frames) * channels;
    const std::size_t last = control_sample(plan.end, rate, frames) * channels;
    if (first >= last) continue;
    const std::span<float> span(output.data() + first, last - first);
    // The span is compared as it stands now, including what earlier holds in this loop wrote to
    // it, so holds must be handled in plan order.
    if (const CachedHold* reused = reusable_hold(previous, plan, span)) {
      std::copy(reused->output->begin(), reused->output->end(), span.begin());
      record.holds.push_back(*reused);
      continue;
    }
    // The span is a view of the output that the sustain overwrites. The input has to be copied
    // first, or the record would store the result as its own input.
    auto input = std::make_shared<const std::vector<float>>(span.begin(), span.end());
    sustain(output, channels, asset.metadata.sample_rate_hz, plan);
    record.holds.push_back(
        CachedHold{plan, std::move(input), std::make_shared<const std::vector<float>>(span.begin(), span.end())});
  }

  // Runs after the regions and holds are recorded, so the record keeps audio from before the
  // timing and volume changes. It takes the request's full settings, not the steady ones used for
  // the controls.
  PELMORA_TRY_VOID(tuning::apply_timing_and_gain(asset, repaired, request.settings, output, cancelled));
  PELMORA_TRY_VOID(check_cancel(cancelled));
  // One NaN or infinite sample fails the whole render instead of reaching the encoder.
  if (!std::all_of(output.begin(), output.end(), [](float s) { return std::isfinite(s); })) return AppError::internal(OPERATION);

  PELMORA_TRY(std::vector<std::uint8_t> wav,
              encoding == Encoding::Float32
                  ? encode_float(output, asset.metadata.channels, asset.metadata.sample_rate_hz)
                  : encode(output, asset.metadata.channels, asset.metadata.sample_rate_hz));
  // Filled in only after encoding succeeded. A render that fails or is cancelled returns no
  // record, and the caller's previous one is unchanged.
  record.asset_id = asset.metadata.asset_id;
  record.analysis_id = analysis.analysis_id;
  record.prepared = std::move(prepared);
  record.controls = std::move(controls);
  return VoiceRender{std::move(wav), std::move(record), stats};
}

AppResult<VoiceRender> render_cached(const AudioAsset& asset, const PitchAnalysis& analysis,
                                     const HarmonyRequest& request, std::shared_ptr<const PreparedAnalysis> prepared,
                                     Encoding encoding, const CancelFlag& cancelled, const NativeCache* previous) {
  return render_voice_encoded(asset, analysis, request, std::move(prepared), HoldFlicks::On, encoding, cancelled,
                              previous);
}

AppResult<std::vector<std::uint8_t>> render_voice(const AudioAsset& asset, const PitchAnalysis& analysis,
                                                  const HarmonyRequest& request,
                                                  std::shared_ptr<const PreparedAnalysis> prepared,
                                                  HoldFlicks hold_flicks, const CancelFlag& cancelled) {
  // No record is offered and the new one is dropped, so each call renders from scratch.
  PELMORA_TRY(VoiceRender voice, render_voice_encoded(asset, analysis, request, std::move(prepared), hold_flicks,
                                                      Encoding::Pcm24, cancelled, nullptr));
  return std::move(voice.wav);
}

AppResult<std::vector<std::uint8_t>> render(const AudioAsset& asset, const PitchAnalysis& analysis,
                                            const HarmonyRequest& request,
                                            std::shared_ptr<const PreparedAnalysis> prepared,
                                            const CancelFlag& cancelled) {
  return render_voice(asset, analysis, request, std::move(prepared), HoldFlicks::On, cancelled);
}

AppResult<std::vector<std::uint8_t>> render_rvc_input(const AudioAsset& asset, const PitchAnalysis& analysis,
                                                      const HarmonyRequest& request,
                                                      std::shared_ptr<const PreparedAnalysis> prepared,
                                                      const CancelFlag& cancelled) {
  PELMORA_TRY(VoiceRender voice, render_voice_encoded(asset, analysis, request, std::move(prepared), HoldFlicks::On,
                                                      Encoding::Float32, cancelled, nullptr));
  return std::move(voice.wav);
}

AppResult<std::vector<std::uint8_t>> encode(std::span<const float> samples, std::uint16_t channels,
                                            std::uint32_t sample_rate) {
  // Encoding gets a flag that is never set, so it runs to its end. The caller's last chance to
  // cancel is the check before it.
  const CancelFlag never{false};
  return wav_write::write_render_wav(samples, channels, sample_rate, wav_write::peak_guard_gain(samples), OPERATION,
                                     never);
}

AppResult<std::vector<std::uint8_t>> encode_float(std::span<const float> samples, std::uint16_t channels,
                                                  std::uint32_t sample_rate) {
  const CancelFlag never{false};
  return wav_write::write_float_wav(samples, channels, sample_rate, OPERATION, never);
}

}  // namespace harmony
}  // namespace pelmora
