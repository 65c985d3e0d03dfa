#include "processing/tuning/render.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "processing/analysis.hpp"
#include "processing/common/wav_write.hpp"
#include "processing/note_gain.hpp"
#include "processing/note_timing.hpp"
#include "processing/quantization.hpp"
#include "processing/tuning/messages.hpp"
#include "processing/tuning/rendered_pitch.hpp"
#include "processing/tuning/section_render.hpp"
#include "processing/tuning/settings.hpp"
#include "records/ids.hpp"

namespace pelmora::tuning {

namespace {

constexpr std::string_view OPERATION = "tune_audio";

// Notes given an opening edit that have no settled body to start the opening from.
AppResult<void> opening_warnings(const PitchAnalysis& analysis, const TuningSettings& settings,
                                 const PreparedAnalysis& prepared, std::vector<std::string>& warnings) {
  const auto& attacks = settings.note_attacks;
  if (std::none_of(attacks.begin(), attacks.end(), [](const NoteAttack& a) { return a.amount > 0.0; }))
    return {};
  PELMORA_TRY(const std::vector<SungNote> notes, effective_notes(analysis, settings));
  for (const SungNote& note : notes) {
    const bool attacked = std::any_of(attacks.begin(), attacks.end(), [&](const NoteAttack& a) {
      return a.note_id == note.id && a.amount > 0.0;
    });
    if (!attacked || note_body(note, analysis.frames, prepared.expressive)) continue;
    const auto decision = std::find_if(settings.note_overrides.begin(), settings.note_overrides.end(),
                                       [&](const NoteOverride& o) { return o.note_id() == note.id; });
    if (decision == settings.note_overrides.end()) {
      warnings.push_back(messages::opening_unsettled(note.start_seconds));
    } else if (std::holds_alternative<NoteOverride::Target>(decision->value)) {
      warnings.push_back(messages::opening_used_target(note.start_seconds));
    }
  }
  return {};
}

AppResult<std::vector<std::string>> warnings_for(const PitchAnalysis& analysis,
                                                 const TuningSettings& settings,
                                                 const PreparedAnalysis& prepared,
                                                 std::size_t corrected_notes, const TimingResult& timing,
                                                 float gain) {
  std::vector<std::string> warnings;
  warnings.push_back(messages::coverage(settings.correction_amount > STRONG_CORRECTION));
  PELMORA_TRY_VOID(opening_warnings(analysis, settings, prepared, warnings));
  const bool no_gain = std::all_of(settings.note_gain.begin(), settings.note_gain.end(),
                                   [](const NoteGain& g) { return g.gain_db == 0.0; });
  if (corrected_notes == 0 && timing.moves.empty() && no_gain) warnings.push_back(messages::nothing_changed());
  if (settings.quantization && settings.quantization->enabled)
    warnings.push_back(messages::phrase_starts_moved(timing.automatic));
  if (!settings.note_splits.empty() || !settings.note_merges.empty())
    warnings.push_back(messages::splits_and_merges(settings.note_splits.size(), settings.note_merges.size()));
  if (!settings.note_lengths.empty()) warnings.push_back(messages::lengths_changed(settings.note_lengths.size()));
  if (!settings.note_timing.empty()) warnings.push_back(messages::timing_edited(settings.note_timing.size()));
  if (!settings.note_gain.empty()) warnings.push_back(messages::gain_edited(settings.note_gain.size()));
  if (gain < 1.0f) warnings.push_back(messages::turned_down());
  return warnings;
}

// The earlier render's caches when they were made from this very recording, analysis and
// prepared analysis; anything else would splice foreign audio into this render.
const RenderCaches* usable_caches(const AudioRender* previous, const AudioAsset& asset,
                                  const PitchAnalysis& analysis, const PreparedAnalysis& prepared) {
  if (previous == nullptr || !previous->caches) return nullptr;
  const RenderCaches& caches = *previous->caches;
  if (previous->result.asset_id != asset.metadata.asset_id || caches.analysis_id != analysis.analysis_id ||
      !caches.prepared || caches.prepared->fingerprint != prepared.fingerprint) {
    return nullptr;
  }
  return &caches;
}

struct SectionsResult {
  std::vector<CachedSection> sections;
  ProcessingStats stats;
};

AppResult<SectionsResult> render_sections(const AudioAsset& asset, const PitchAnalysis& analysis,
                                          std::span<const Control> automation, Formants formants,
                                          const RenderCaches* usable, const RenderStages& stages,
                                          std::span<float> output, const CancelFlag& cancelled,
                                          Executor& executor) {
  std::vector<std::pair<std::size_t, std::size_t>> layout;
  if (usable) {
    for (const CachedSection& s : usable->sections) layout.emplace_back(s.start, s.end);
  } else {
    layout = quiet_sections(asset);
  }
  const std::size_t channels = asset.metadata.channels;
  SectionsResult result;
  result.sections.resize(layout.size());
  std::vector<const CachedSection*> candidates(layout.size(), nullptr);
  std::vector<std::size_t> fresh;  // the sections no earlier render holds
  for (std::size_t k = 0; k < layout.size(); ++k) {
    const auto [start, end] = layout[k];
    std::vector<Control> window = section_window(automation, asset.metadata.sample_rate_hz, start, end);
    if (usable) {
      for (const CachedSection& s : usable->sections) {
        if (s.start == start && s.end == end && s.formants == formants) {
          candidates[k] = &s;
          break;
        }
      }
    }
    if (candidates[k] && candidates[k]->controls == window) {
      result.sections[k] = *candidates[k];  // shares the buffers and regions, copies no audio
      ++result.stats.reused_sections;
    } else {
      result.sections[k] = CachedSection{start, end, std::move(window), formants, nullptr, {}, {}};
      fresh.push_back(k);
    }
  }
  // Sections are independent; each adds up its own processed seconds, summed in order after.
  std::vector<double> processed(fresh.size(), 0.0);
  PELMORA_TRY_VOID(run_all(executor, fresh.size(), [&](std::size_t i) -> AppResult<void> {
    const std::size_t k = fresh[i];
    PELMORA_TRY_VOID(check_cancel(cancelled));
    PELMORA_TRY(result.sections[k], stages.section(asset, analysis, automation, std::move(result.sections[k]),
                                                   candidates[k], cancelled, processed[i], executor));
    return {};
  }));
  for (double seconds : processed) result.stats.processed_seconds += seconds;
  for (const CachedSection& section : result.sections) {
    const std::span<float> into = output.subspan(section.start * channels, (section.end - section.start) * channels);
    if (section.samples) {
      std::copy(section.samples->begin(), section.samples->end(), into.begin());
    } else if (!section.stretch_regions.empty()) {
      stretch_cache::join(section.stretch_regions, section.start, section.end, asset.metadata.sample_rate_hz,
                          channels, into);
    } else {
      voice_shift::copy_regions(section.voice_regions, into);
    }
  }
  result.stats.sections = result.sections.size();
  return result;
}

}  // namespace

AppResult<CachedSection> voice_shifter_section(const AudioAsset& asset, const PitchAnalysis& analysis,
                                               std::span<const Control> automation, CachedSection section,
                                               const CachedSection* candidate, const CancelFlag& cancelled,
                                               double& processed_seconds, Executor& executor) {
  const std::span<const voice_shift::CachedRegion> previous =
      candidate ? std::span<const voice_shift::CachedRegion>(candidate->voice_regions)
                : std::span<const voice_shift::CachedRegion>();
  PELMORA_TRY(voice_shift::CachedRender rendered,
              voice_shift::render_cached(asset, analysis, automation, section.start, section.end, previous,
                                         cancelled, executor));
  processed_seconds += rendered.processed_seconds;
  section.voice_regions = std::move(rendered.regions);
  return section;
}

std::vector<std::pair<std::size_t, std::size_t>> quiet_sections(const AudioAsset& asset) {
  const std::size_t channels = asset.metadata.channels;
  const std::uint32_t rate = asset.metadata.sample_rate_hz;
  const std::size_t frames = channels == 0 ? 0 : asset.samples.size() / channels;
  float peak = 0.0f;
  for (float s : asset.samples) peak = std::max(peak, std::abs(s));
  const float threshold = std::max(peak * QUIET_BELOW_PEAK, QUIET_FLOOR);
  const std::size_t min_pause = std::size_t(double(rate) * MIN_PAUSE_SECONDS);
  const std::size_t min_section = std::size_t(double(rate) * MIN_SECTION_SECONDS);

  std::vector<std::size_t> bounds{0};
  std::optional<std::size_t> quiet_from;
  for (std::size_t i = 0; i < frames; ++i) {
    bool quiet = true;
    for (std::size_t c = 0; c < channels && quiet; ++c) quiet = std::abs(asset.samples[i * channels + c]) <= threshold;
    if (quiet) {
      if (!quiet_from) quiet_from = i;
      continue;
    }
    if (quiet_from) {
      const std::size_t s = *quiet_from;
      if (i - s >= min_pause && s > 0) {
        const std::size_t mid = (s + i) / 2;
        if (mid - bounds.back() >= min_section) bounds.push_back(mid);
      }
      quiet_from.reset();
    }
  }
  bounds.push_back(frames);
  std::vector<std::pair<std::size_t, std::size_t>> sections;
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) sections.emplace_back(bounds[k], bounds[k + 1]);
  return sections;
}

std::vector<Control> section_window(std::span<const Control> automation, std::uint32_t sample_rate,
                                    std::size_t start, std::size_t end) {
  const double rate = double(sample_rate);
  const double lo_index = std::floor(std::max(double(start) / rate - SECTION_GUARD_SECONDS, 0.0) / CONTROL_SECONDS);
  const double hi_index = std::ceil((double(end) / rate + SECTION_GUARD_SECONDS) / CONTROL_SECONDS) + 1.0;
  const std::size_t hi = std::min(std::size_t(hi_index), automation.size());
  const std::size_t lo = std::min(std::size_t(lo_index), hi);
  return std::vector<Control>(automation.begin() + std::ptrdiff_t(lo), automation.begin() + std::ptrdiff_t(hi));
}

AppResult<TimingResult> apply_timing_and_gain(const AudioAsset& asset, const PitchAnalysis& analysis,
                                              const TuningSettings& settings, std::span<float> output,
                                              const CancelFlag& cancelled) {
  const std::size_t channels = asset.metadata.channels;
  const std::uint32_t rate = asset.metadata.sample_rate_hz;
  TimingResult result;
  if (settings.quantization) {
    PELMORA_TRY(result.moves, quantization::apply(asset.samples, output, channels, rate,
                                                  *settings.quantization, cancelled));
  }
  result.automatic = result.moves.size();
  PELMORA_TRY(const std::vector<SungNote> notes, effective_notes(analysis, settings));
  PELMORA_TRY_VOID(note_timing::apply_with_lengths(output, channels, rate, notes, settings.note_timing,
                                                   result.moves, cancelled, settings.note_lengths));
  PELMORA_TRY_VOID(note_gain::apply(output, channels, rate, notes, settings.note_gain, settings.note_lengths,
                                    result.moves, cancelled));
  return result;
}

AppResult<AudioRender> run_cached_using(const AudioAsset& asset, const PitchAnalysis& analysis,
                                        const TuneRequest& request, const CancelFlag& cancelled,
                                        const AudioRender* previous,
                                        std::shared_ptr<const PreparedAnalysis> prepared,
                                        const RenderStages& stages, Executor& executor) {
  PELMORA_TRY_VOID(check_cancel(cancelled));
  if (request.analysis_id != analysis.analysis_id || analysis.asset_id != asset.metadata.asset_id) {
    return AppError::make(ErrorCode::InvalidInput, OPERATION, messages::WRONG_ANALYSIS);
  }
  const TuningSettings& settings = request.settings;
  std::shared_ptr<const PreparedAnalysis> hint = std::move(prepared);
  if (!hint && previous && previous->caches) hint = previous->caches->prepared;
  const std::shared_ptr<const PreparedAnalysis> ready = prepare_analysis(analysis, std::move(hint));

  const ControlCache* previous_controls = previous && previous->caches ? &previous->caches->controls : nullptr;
  PELMORA_TRY(ControlCache controls, controls_cached(analysis, settings, asset.metadata.duration_seconds,
                                                     *ready, previous_controls));
  const std::size_t corrected_notes = controls.corrected.size();

  std::vector<float> output = asset.samples;
  const RenderCaches* usable = usable_caches(previous, asset, analysis, *ready);

  PELMORA_TRY(SectionsResult sections, render_sections(asset, analysis, controls.automation,
                                                       formants_of(settings), usable, stages, output, cancelled,
                                                       executor));
  PELMORA_TRY(TimingResult timing, stages.timing(asset, analysis, settings, output, cancelled));
  PELMORA_TRY_VOID(check_cancel(cancelled));
  if (!std::all_of(output.begin(), output.end(), [](float s) { return std::isfinite(s); })) {
    return AppError::internal(OPERATION);
  }
  const float gain = wav_write::peak_guard_gain(output);

  PELMORA_TRY(std::vector<std::uint8_t> wav,
              wav_write::write_render_wav(output, asset.metadata.channels, asset.metadata.sample_rate_hz, gain,
                                          OPERATION, cancelled));
  PELMORA_TRY(std::vector<std::string> warnings,
              warnings_for(analysis, settings, *ready, corrected_notes, timing, gain));
  output = {};

  // Only an earlier render of this very recording, analysis and preparation holds frames of
  // the same audio where its bytes agree with this one's.
  std::optional<EarlierRender> earlier;
  if (usable) earlier = EarlierRender{previous->wav, usable->measured_channel, previous->result.pitch_frames};
  std::size_t measured_channel = 0;
  PELMORA_TRY(std::vector<PitchFrame> frames,
              rendered_frames(wav, asset.metadata.channels, asset.metadata.sample_rate_hz,
                              earlier ? &*earlier : nullptr, measured_channel, cancelled, executor));

  auto caches = std::make_shared<RenderCaches>();
  caches->controls = std::move(controls);
  caches->prepared = ready;
  caches->analysis_id = analysis.analysis_id;
  caches->sections = std::move(sections.sections);
  caches->measured_channel = measured_channel;

  AudioRender render;
  render.result.processing = sections.stats;
  render.result.note_gain_envelope_version = note_gain::ENVELOPE_VERSION;
  render.result.pitch_frames = std::move(frames);
  render.result.timing_moves = std::move(timing.moves);
  render.result.corrected_notes = corrected_notes;
  render.result.peak_gain_db = 20.0 * std::log10(double(gain));
  render.result.warnings = std::move(warnings);
  render.result.render_id = next_id("render");
  render.result.asset_id = asset.metadata.asset_id;
  render.result.duration_seconds = asset.metadata.duration_seconds;
  render.wav = std::move(wav);
  render.caches = std::move(caches);
  return render;
}

}  // namespace pelmora::tuning
