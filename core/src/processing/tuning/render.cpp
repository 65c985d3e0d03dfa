/*
 * Renders a recording at its corrected pitch, redoing as little as it can with the help of an
 * earlier render. run_cached_using leads: it settles the prepared analysis and the control curve,
 * has render_sections take over sections whose controls match and process the rest, then either
 * patches changed level blocks into the earlier WAV or writes a whole new one. Peak levels kept
 * per block give the gain and the finiteness check without reading unchanged audio again. Timing
 * and note gain work over the joined output, so they follow the sections and rule out patching
 * when they may change it. The new caches share sample buffers with the earlier render and serve
 * the next one.
 */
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
  // An amount of zero is no edit, so without a positive one there is nothing to warn about and the
  // effective notes, whose building can fail, are not built.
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
    // An unsettled note without an override gets one message and a note with a chosen target gets
    // another; any other kind of override adds no warning.
    if (decision == settings.note_overrides.end()) {
      warnings.push_back(messages::opening_unsettled(note.start_seconds));
    } else if (std::holds_alternative<NoteOverride::Target>(decision->value)) {
      warnings.push_back(messages::opening_used_target(note.start_seconds));
    }
  }
  return {};
}

// Collects the warnings in a fixed order. It needs the final gain and the timing result, so it can
// run only after the WAV has been written or patched.
AppResult<std::vector<std::string>> warnings_for(const PitchAnalysis& analysis,
                                                 const TuningSettings& settings,
                                                 const PreparedAnalysis& prepared,
                                                 std::size_t corrected_notes, const TimingResult& timing,
                                                 float gain) {
  std::vector<std::string> warnings;
  warnings.push_back(messages::coverage(settings.correction_amount > STRONG_CORRECTION));
  PELMORA_TRY_VOID(opening_warnings(analysis, settings, prepared, warnings));
  // An empty list passes too, so having no gain edits and having only 0 dB edits both count as no
  // gain.
  const bool no_gain = std::all_of(settings.note_gain.begin(), settings.note_gain.end(),
                                   [](const NoteGain& g) { return g.gain_db == 0.0; });
  if (corrected_notes == 0 && timing.moves.empty() && no_gain) warnings.push_back(messages::nothing_changed());
  // Depends on the setting alone, so the message is also given when phrase moves are on but
  // timing.automatic is 0.
  if (settings.quantization && settings.quantization->enabled)
    warnings.push_back(messages::phrase_starts_moved(timing.automatic));
  if (!settings.note_splits.empty() || !settings.note_merges.empty())
    warnings.push_back(messages::splits_and_merges(settings.note_splits.size(), settings.note_merges.size()));
  if (!settings.note_lengths.empty()) warnings.push_back(messages::lengths_changed(settings.note_lengths.size()));
  if (!settings.note_timing.empty()) warnings.push_back(messages::timing_edited(settings.note_timing.size()));
  // Counts entries, including those of 0 dB, which the test for nothing changed disregards.
  if (!settings.note_gain.empty()) warnings.push_back(messages::gain_edited(settings.note_gain.size()));
  if (gain < 1.0f) warnings.push_back(messages::turned_down());
  return warnings;
}

// The earlier render's caches when they were made from this very recording, analysis and
// prepared analysis; anything else would splice foreign audio into this render.
const RenderCaches* usable_caches(const AudioRender* previous, const AudioAsset& asset,
                                  const PitchAnalysis& analysis, const PreparedAnalysis& prepared) {
  // An earlier render may come without caches, and then everything is rendered from the start.
  if (previous == nullptr || !previous->caches) return nullptr;
  const RenderCaches& caches = *previous->caches;
  // The fingerprint is compared as well as the ids because it covers the frames themselves: an
  // analysis that kept its id but not its frames must not pass.
  if (previous->result.asset_id != asset.metadata.asset_id || caches.analysis_id != analysis.analysis_id ||
      !caches.prepared || caches.prepared->fingerprint != prepared.fingerprint) {
    return nullptr;
  }
  return &caches;
}

struct SectionsResult {
  std::vector<CachedSection> sections;
  std::vector<std::size_t> fresh;  // the sections this render processed, in order
  // These point into the earlier render's caches, so that render has to outlive this result.
  std::vector<const CachedSection*> candidates;  // per section, the earlier one of its span, or null
  ProcessingStats stats;
};

// Lays out the sections, takes over each one whose span, formants and control window equal an
// earlier one's, and runs the section stage for the others. The slots are filled in order first;
// only then do tasks start, each writing to its own slot.
AppResult<SectionsResult> render_sections(const AudioAsset& asset, const PitchAnalysis& analysis,
                                          std::span<const Control> automation, Formants formants,
                                          const RenderCaches* usable, const RenderStages& stages,
                                          const CancelFlag& cancelled, Executor& executor) {
  std::vector<std::pair<std::size_t, std::size_t>> layout;
  // The cut depends on the recording alone, so the earlier layout is what quiet_sections would
  // find again, without the scan over all samples.
  if (usable) {
    for (const CachedSection& s : usable->sections) layout.emplace_back(s.start, s.end);
  } else {
    layout = quiet_sections(asset);
  }
  SectionsResult result;
  result.sections.resize(layout.size());
  result.candidates.assign(layout.size(), nullptr);
  std::vector<const CachedSection*>& candidates = result.candidates;
  for (std::size_t k = 0; k < layout.size(); ++k) {
    const auto [start, end] = layout[k];
    std::vector<Control> window = section_window(automation, asset.metadata.sample_rate_hz, start, end);
    // A candidate needs the same span and formants but not the same controls: even with a changed
    // curve, some of its inner regions may still be shared by the stage.
    if (usable) {
      for (const CachedSection& s : usable->sections) {
        if (s.start == start && s.end == end && s.formants == formants) {
          candidates[k] = &s;
          break;
        }
      }
    }
    // The window reaches past both ends of the section by the guard time, so an edit just outside
    // the section also prevents taking it over whole.
    if (candidates[k] && candidates[k]->controls == window) {
      result.sections[k] = *candidates[k];  // shares the buffers and regions, copies no audio
      ++result.stats.reused_sections;
    } else {
      // The window is moved only here, after the comparison that reads it. The audio members start
      // empty for the stage to fill.
      result.sections[k] = CachedSection{start, end, std::move(window), formants, nullptr, {}, {}, {}};
      result.fresh.push_back(k);
    }
  }
  // Sections are independent; each adds up its own processed seconds, summed in order after.
  const std::vector<std::size_t>& fresh = result.fresh;
  std::vector<double> processed(fresh.size(), 0.0);
  // A failed or cancelled section fails the whole render through the returned error, so partly
  // processed sections go no further.
  PELMORA_TRY_VOID(run_all(executor, fresh.size(), [&](std::size_t i) -> AppResult<void> {
    const std::size_t k = fresh[i];
    PELMORA_TRY_VOID(check_cancel(cancelled));
    PELMORA_TRY(result.sections[k], stages.section(asset, analysis, automation, std::move(result.sections[k]),
                                                   candidates[k], cancelled, processed[i], executor));
    return {};
  }));
  // Adding in index order keeps the floating-point total the same whichever task finished first.
  for (double seconds : processed) result.stats.processed_seconds += seconds;
  result.stats.sections = result.sections.size();
  return result;
}

// Frames from to to of a section as written out, into exactly those frames of out.
void write_section_part(const CachedSection& section, const AudioAsset& asset, std::size_t from, std::size_t to,
                        std::span<float> out) {
  // The three branches follow how a section can hold its audio: one dry buffer, stretch cells to
  // be joined, or voice regions to be copied. A stage must leave samples null when regions hold
  // the audio, or the first branch wins.
  const std::size_t channels = asset.metadata.channels;
  if (section.samples) {
    // from counts frames of the recording while the buffer begins at the section's start. With a
    // section from 1000, from 5096 and two channels, the copy begins at sample (5096 - 1000) * 2 =
    // 8192.
    const auto first = section.samples->begin() + std::ptrdiff_t((from - section.start) * channels);
    std::copy(first, first + std::ptrdiff_t((to - from) * channels), out.begin());
  } else if (!section.stretch_regions.empty()) {
    stretch_cache::join_part(section.stretch_regions, section.start, section.end, asset.metadata.sample_rate_hz,
                             channels, from, to, out);
  } else {
    voice_shift::copy_regions_part(section.voice_regions, channels, from, to, out);
  }
}

// Rounds up so that a short last block counts: 10000 frames make (10000 + 4095) / 4096 = 3 blocks,
// the last holding 1808 frames.
std::size_t level_blocks(const CachedSection& section) {
  return (section.end - section.start + LEVEL_BLOCK_FRAMES - 1) / LEVEL_BLOCK_FRAMES;
}

// The levels of the blocks that frames from (on a block boundary) to to of section cover, from
// those frames' samples.
void measure_levels(CachedSection& section, std::size_t from, std::size_t to, std::span<const float> samples,
                    std::size_t channels) {
  // section.levels must already have its full size, since blocks are assigned by index. samples
  // begins at from, not at the section's start, hence the two different offsets below.
  for (std::size_t f = from; f < to; f += LEVEL_BLOCK_FRAMES) {
    const std::span<const float> block =
        samples.subspan((f - from) * channels, (std::min(to, f + LEVEL_BLOCK_FRAMES) - f) * channels);
    section.levels[(f - section.start) / LEVEL_BLOCK_FRAMES] =
        BlockLevel{wav_write::peak_of(block),
                   std::all_of(block.begin(), block.end(), [](float s) { return std::isfinite(s); })};
  }
}

// Frame spans of a fresh section whose samples may differ from its candidate's, in whole level
// blocks: where a piece (a region or a cell, by its place and its shared buffer) is not the one
// the candidate has there. A cell's crossfades reach over its whole kept span.
std::vector<analysis::Span> changed_spans(const CachedSection& section, const CachedSection* candidate) {
  const std::vector<analysis::Span> whole{{section.start, section.end}};
  // Without a candidate, without its full set of levels, or where either side holds a dry buffer
  // or the two hold different kinds of pieces, there is nothing to compare piece by piece, so the
  // whole section counts as changed.
  if (candidate == nullptr || candidate->levels.size() != level_blocks(section) || section.samples ||
      candidate->samples || section.stretch_regions.empty() != candidate->stretch_regions.empty()) {
    return whole;
  }
  std::vector<analysis::Span> spans;
  if (!section.stretch_regions.empty()) {
    const auto& now = section.stretch_regions;
    const auto& then = candidate->stretch_regions;
    // Cells are compared by position in the list, which means nothing once their number differs.
    if (now.size() != then.size()) return whole;
    for (std::size_t k = 0; k < now.size(); ++k) {
      // Buffers are compared by identity, not by content. The span covers both the old and the new
      // cell, because audio of the old one must also be replaced where the new one does not reach.
      if (now[k].start != then[k].start || now[k].end != then[k].end || now[k].samples != then[k].samples)
        spans.push_back({std::min(now[k].start, then[k].start), std::max(now[k].end, then[k].end)});
    }
  } else {
    // Regions tile the section in both, so where every new region is an old one nothing changed.
    for (const voice_shift::CachedRegion& region : section.voice_regions) {
      // Searches the whole old list instead of the same index, so regions after a split or a join
      // are still recognised when their own span and buffer are unchanged.
      const bool kept = std::any_of(candidate->voice_regions.begin(), candidate->voice_regions.end(),
                                    [&](const voice_shift::CachedRegion& old) {
                                      return old.start == region.start && old.end == region.end &&
                                             old.samples == region.samples;
                                    });
      if (!kept) spans.push_back({region.start, region.end});
    }
  }
  // Sorting by beginning lets the loop below join overlaps by looking at the last block span
  // alone.
  std::sort(spans.begin(), spans.end());
  std::vector<analysis::Span> blocks;
  for (const analysis::Span& span : spans) {
    // Widens the span to block boundaries counted from the section's start, not from the
    // recording's. With a section from 1000 and a span of 6000 to 9500, lo is 1000 + 1 * 4096 =
    // 5096 and hi is 1000 + 3 * 4096 = 13288, or the section's end if that comes first.
    const std::size_t lo = section.start + (span.begin - section.start) / LEVEL_BLOCK_FRAMES * LEVEL_BLOCK_FRAMES;
    const std::size_t hi = std::min(
        section.end,
        section.start + (span.end - section.start + LEVEL_BLOCK_FRAMES - 1) / LEVEL_BLOCK_FRAMES * LEVEL_BLOCK_FRAMES);
    // Joining matters for more than tidiness: two spans sharing a block would have two tasks
    // writing the same level at once.
    if (!blocks.empty() && blocks.back().end >= lo) {
      blocks.back().end = std::max(blocks.back().end, hi);
    } else {
      blocks.push_back({lo, hi});
    }
  }
  return blocks;
}

// Samples of frames start to end of the output.
struct Piece {
  // An index into SectionsResult::sections, not a pointer; start and end below are frames of the
  // recording.
  std::size_t section = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  std::vector<float> samples;
};

// The spans of the fresh sections that may differ from the earlier render, written out and
// their levels measured, the levels of the rest taken over.
std::vector<Piece> changed_pieces(SectionsResult& sections, const AudioAsset& asset, Executor& executor) {
  std::vector<Piece> pieces;
  for (std::size_t k : sections.fresh) {
    CachedSection& section = sections.sections[k];
    const std::vector<analysis::Span> spans = changed_spans(section, sections.candidates[k]);
    // When the whole section changed there may be no candidate, so the levels start blank and are
    // all measured. Otherwise changed_spans has shown that a candidate exists with the right
    // number of levels; they are copied, and the blocks under the spans are then overwritten.
    section.levels = spans.size() == 1 && spans[0].begin == section.start && spans[0].end == section.end
                         ? std::vector<BlockLevel>(level_blocks(section))
                         : sections.candidates[k]->levels;
    for (const analysis::Span& span : spans) pieces.push_back({k, span.begin, span.end, {}});
  }
  const std::size_t channels = asset.metadata.channels;
  // Pieces cover whole blocks apart from one another, so each measures only its own levels.
  executor.run(pieces.size(), [&](std::size_t i) {
    Piece& piece = pieces[i];
    CachedSection& section = sections.sections[piece.section];
    // Sized before writing, in interleaved samples; the section's levels got their size above, so
    // nothing shared is reallocated while tasks run.
    piece.samples.resize((piece.end - piece.start) * channels);
    write_section_part(section, asset, piece.start, piece.end, piece.samples);
    measure_levels(section, piece.start, piece.end, piece.samples, channels);
  });
  return pieces;
}

// The whole output; the levels of its sections measured from it, where they are not yet, when
// they are asked for.
std::vector<float> whole_output(SectionsResult& sections, const AudioAsset& asset, bool levels,
                                Executor& executor) {
  const std::size_t channels = asset.metadata.channels;
  // The copy gives the output the recording's length. Sections then write spans that do not
  // overlap, which is why they may run at the same time.
  std::vector<float> output = asset.samples;
  const auto span_of = [&](const CachedSection& section) {
    return std::span<float>(output).subspan(section.start * channels, (section.end - section.start) * channels);
  };
  executor.run(sections.sections.size(), [&](std::size_t k) {
    const CachedSection& section = sections.sections[k];
    write_section_part(section, asset, section.start, section.end, span_of(section));
  });
  if (!levels) return output;
  // A section taken over from a render whose timing moved audio was never measured.
  for (std::size_t k = 0; k < sections.sections.size(); ++k) {
    CachedSection& section = sections.sections[k];
    // fresh was filled in rising order, as the binary search requires.
    const bool fresh = std::binary_search(sections.fresh.begin(), sections.fresh.end(), k);
    // A section taken over with a full set of levels keeps them, since its samples are the same.
    // Fresh ones are measured here from the output.
    if (!fresh && section.levels.size() == level_blocks(section)) continue;
    section.levels.assign(level_blocks(section), BlockLevel{});
    const std::span<const float> samples = span_of(section);
    executor.run(section.levels.size(), [&](std::size_t b) {
      // Each task takes one block, with the last one cut at the section's end, and so writes one
      // level of its own.
      const std::size_t from = section.start + b * LEVEL_BLOCK_FRAMES;
      const std::size_t to = std::min(section.end, from + LEVEL_BLOCK_FRAMES);
      measure_levels(section, from, to, samples.subspan((from - section.start) * channels), channels);
    });
  }
  return output;
}

// A section with no levels passes as finite, and adds nothing to sections_peak below, so both may
// be asked only once all sections have been measured.
bool all_finite(std::span<const CachedSection> sections) {
  return std::all_of(sections.begin(), sections.end(), [](const CachedSection& s) {
    return std::all_of(s.levels.begin(), s.levels.end(), [](const BlockLevel& l) { return l.finite; });
  });
}

// Covers reused sections as well as fresh ones, because one gain applies to the whole file.
float sections_peak(std::span<const CachedSection> sections) {
  float peak = 0.0f;
  for (const CachedSection& s : sections)
    for (const BlockLevel& level : s.levels) peak = std::max(peak, level.peak);
  return peak;
}

}  // namespace

AppResult<CachedSection> voice_shifter_section(const AudioAsset& asset, const PitchAnalysis& analysis,
                                               std::span<const Control> automation, CachedSection section,
                                               const CachedSection* candidate, const CancelFlag& cancelled,
                                               double& processed_seconds, Executor& executor) {
  // Without a candidate the list of earlier regions is empty and all of the section is rendered
  // anew.
  const std::span<const voice_shift::CachedRegion> previous =
      candidate ? std::span<const voice_shift::CachedRegion>(candidate->voice_regions)
                : std::span<const voice_shift::CachedRegion>();
  PELMORA_TRY(voice_shift::CachedRender rendered,
              voice_shift::render_cached(asset, analysis, automation, section.start, section.end, previous,
                                         cancelled, executor));
  processed_seconds += rendered.processed_seconds;
  // Leaves samples and stretch_regions as they came in, which is empty from render_sections, so
  // that write_section_part takes the voice region branch.
  section.voice_regions = std::move(rendered.regions);
  return section;
}

std::vector<std::pair<std::size_t, std::size_t>> quiet_sections(const AudioAsset& asset) {
  const std::size_t channels = asset.metadata.channels;
  const std::uint32_t rate = asset.metadata.sample_rate_hz;
  // No channels means no frames, which avoids a division by zero and ends in a single empty
  // section.
  const std::size_t frames = channels == 0 ? 0 : asset.samples.size() / channels;
  float peak = 0.0f;
  for (float s : asset.samples) peak = std::max(peak, std::abs(s));
  // A peak of 0.5 gives a threshold of 0.0005. Under a peak of 0.001 the floor is the larger value
  // and takes over, so a wholly silent recording still counts as quiet.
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
      // A pause is judged when sound returns. One at the very start is passed over by s > 0, and
      // one running to the end never gets here, so neither is cut.
      if (i - s >= min_pause && s > 0) {
        // At 44.1 kHz a pause from frame 100000 to 120000 lasts 20000 frames, over the 17640
        // needed, and is cut at 110000.
        const std::size_t mid = (s + i) / 2;
        // A cut too near the last one is dropped, and the section runs on to a later pause.
        if (mid - bounds.back() >= min_section) bounds.push_back(mid);
      }
      quiet_from.reset();
    }
  }
  // Closes the last section at the end of the recording, so the sections tile it without gaps even
  // when no pause was found.
  bounds.push_back(frames);
  std::vector<std::pair<std::size_t, std::size_t>> sections;
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) sections.emplace_back(bounds[k], bounds[k + 1]);
  return sections;
}

std::vector<Control> section_window(std::span<const Control> automation, std::uint32_t sample_rate,
                                    std::size_t start, std::size_t end) {
  const double rate = double(sample_rate);
  // At a rate of 1000 and control points 0.005 s apart, a section from frame 1002 to 2001 gives
  // floor(120.4) = 120 here and ceil(480.2) + 1 = 482 below, so points 120 to 481 are copied.
  const double lo_index = std::floor(std::max(double(start) / rate - SECTION_GUARD_SECONDS, 0.0) / CONTROL_SECONDS);
  const double hi_index = std::ceil((double(end) / rate + SECTION_GUARD_SECONDS) / CONTROL_SECONDS) + 1.0;
  // The end is clipped to the curve and the beginning to that end, so a curve shorter than the
  // section gives a short or empty window instead of a range past its end.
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
  // Counted while the list holds the phrase moves alone, since the note moves join the same list
  // next.
  result.automatic = result.moves.size();
  PELMORA_TRY(const std::vector<SungNote> notes, effective_notes(analysis, settings));
  PELMORA_TRY_VOID(note_timing::apply_with_lengths(output, channels, rate, notes, settings.note_timing,
                                                   result.moves, cancelled, settings.note_lengths));
  // Runs last because it takes the lengths and the finished list of moves along with the notes.
  PELMORA_TRY_VOID(note_gain::apply(output, channels, rate, notes, settings.note_gain, settings.note_lengths,
                                    result.moves, cancelled));
  return result;
}

bool timing_leaves_output(const TuningSettings& settings) {
  const auto& phrases = settings.quantization;
  // Phrase moves that are disabled or of zero strength leave the output alone, as do gains of 0
  // dB. Any entry for note timing or length counts as a change, whatever its value.
  return (!phrases || !phrases->enabled || phrases->strength == 0.0) && settings.note_timing.empty() &&
         settings.note_lengths.empty() &&
         std::all_of(settings.note_gain.begin(), settings.note_gain.end(),
                     [](const NoteGain& g) { return g.gain_db == 0.0; });
}

AppResult<AudioRender> run_cached_using(const AudioAsset& asset, const PitchAnalysis& analysis,
                                        const TuneRequest& request, const CancelFlag& cancelled,
                                        const AudioRender* previous,
                                        std::shared_ptr<const PreparedAnalysis> prepared,
                                        const RenderStages& stages, Executor& executor) {
  PELMORA_TRY_VOID(check_cancel(cancelled));
  // Checks both links, request to analysis and analysis to recording, before any work is done.
  if (request.analysis_id != analysis.analysis_id || analysis.asset_id != asset.metadata.asset_id) {
    return AppError::make(ErrorCode::InvalidInput, OPERATION, messages::WRONG_ANALYSIS);
  }
  const TuningSettings& settings = request.settings;
  std::shared_ptr<const PreparedAnalysis> hint = std::move(prepared);
  // The caller's prepared analysis comes first and the earlier render's is the fallback. An
  // outdated one costs a rebuild at most, because prepare_analysis compares fingerprints.
  if (!hint && previous && previous->caches) hint = previous->caches->prepared;
  const std::shared_ptr<const PreparedAnalysis> ready = prepare_analysis(analysis, std::move(hint));

  const ControlCache* previous_controls = previous && previous->caches ? &previous->caches->controls : nullptr;
  PELMORA_TRY(ControlCache controls, controls_cached(analysis, settings, asset.metadata.duration_seconds,
                                                     *ready, previous_controls));
  // Taken now because controls is moved into the new caches before the result is filled in.
  const std::size_t corrected_notes = controls.corrected.size();

  const RenderCaches* usable = usable_caches(previous, asset, analysis, *ready);

  PELMORA_TRY(SectionsResult sections, render_sections(asset, analysis, controls.automation,
                                                       formants_of(settings), usable, stages, cancelled,
                                                       executor));
  // Where timing leaves the output alone, the file is the sections' samples at the gain their
  // peaks call for; if the earlier render's file was that too, at the same gain, only the blocks
  // that new regions or cells reach differ from it.
  const bool untimed = stages.timing_leaves_output != nullptr && stages.timing_leaves_output(settings);
  TimingResult timing;
  if (untimed) {
    // Runs even though no audio is to change, so that notes it refuses still fail the render and
    // the warnings have a timing result to read.
    PELMORA_TRY(timing, stages.timing(asset, analysis, settings, {}, cancelled));
    PELMORA_TRY_VOID(check_cancel(cancelled));
  }
  float gain = 1.0f;
  bool patched = false;
  std::vector<std::uint8_t> wav;
  std::vector<analysis::Span> patched_frames;
  // sections_gain is set only when the earlier file holds plain section samples at one gain, which
  // is what makes its unchanged bytes worth keeping. It also means the reused sections have their
  // levels measured.
  if (untimed && usable && usable->sections_gain) {
    const std::vector<Piece> pieces = changed_pieces(sections, asset, executor);
    if (!all_finite(sections.sections)) return AppError::internal(OPERATION);
    gain = wav_write::gain_for_peak(sections_peak(sections.sections));
    // Equality must be exact: the bytes left in place were written at the earlier gain, and
    // another gain would make the level jump at the edges of the patches.
    if (gain == *usable->sections_gain) {
      std::vector<wav_write::SamplePatch> patches;
      for (const Piece& piece : pieces) {
        // Patches are placed by sample, not by frame: with two channels, a piece from frame 4096
        // starts at sample 8192.
        patches.push_back({piece.start * asset.metadata.channels, piece.samples});
        patched_frames.push_back({piece.start, piece.end});
      }
      PELMORA_TRY(wav, wav_write::patch_render_wav(previous->wav, patches, gain, cancelled));
      patched = true;
    }
  }
  // Reached when timing may change the audio, when there is no suitable earlier file, or when the
  // gain came out different. Block levels are asked for only in the untimed case, where they
  // describe the file.
  if (!patched) {
    std::vector<float> output = whole_output(sections, asset, untimed, executor);
    if (untimed) {
      if (!all_finite(sections.sections)) return AppError::internal(OPERATION);
      gain = wav_write::gain_for_peak(sections_peak(sections.sections));
    } else {
      PELMORA_TRY(timing, stages.timing(asset, analysis, settings, output, cancelled));
      PELMORA_TRY_VOID(check_cancel(cancelled));
      // Timing may have moved or scaled audio, so the section levels no longer speak for the
      // output; its samples are checked and its peak taken directly.
      if (!std::all_of(output.begin(), output.end(), [](float s) { return std::isfinite(s); })) {
        return AppError::internal(OPERATION);
      }
      gain = wav_write::peak_guard_gain(output);
    }
    PELMORA_TRY(wav, wav_write::write_render_wav(output, asset.metadata.channels, asset.metadata.sample_rate_hz,
                                                 gain, OPERATION, cancelled));
  }
  PELMORA_TRY(std::vector<std::string> warnings,
              warnings_for(analysis, settings, *ready, corrected_notes, timing, gain));

  // Only an earlier render of this very recording, analysis and preparation holds frames of
  // the same audio where its bytes agree with this one's.
  std::optional<EarlierRender> earlier;
  if (usable) earlier = EarlierRender{previous->wav, usable->measured_channel, previous->result.pitch_frames, {}};
  // Only a patched file is known to equal the earlier one outside the patched spans; after a full
  // write the field stays as it was first set.
  if (earlier && patched) earlier->differ_within = patched_frames;
  std::size_t measured_channel = 0;
  // Measures the finished WAV bytes, so the frames include the effect of timing and gain and
  // cannot be made before the file.
  PELMORA_TRY(std::vector<PitchFrame> frames,
              rendered_frames(wav, asset.metadata.channels, asset.metadata.sample_rate_hz,
                              earlier ? &*earlier : nullptr, measured_channel, cancelled, executor));

  auto caches = std::make_shared<RenderCaches>();
  caches->controls = std::move(controls);
  caches->prepared = ready;
  caches->analysis_id = analysis.analysis_id;
  caches->sections = std::move(sections.sections);
  caches->measured_channel = measured_channel;
  // Left unset after a timed render, which stops the next render from patching that file; its
  // sections can still be reused.
  if (untimed) caches->sections_gain = gain;

  AudioRender render;
  // Still intact although the section list was moved out above, because stats is a separate
  // member.
  render.result.processing = sections.stats;
  render.result.note_gain_envelope_version = note_gain::ENVELOPE_VERSION;
  render.result.pitch_frames = std::move(frames);
  render.result.timing_moves = std::move(timing.moves);
  render.result.corrected_notes = corrected_notes;
  // A gain of 1 reads as 0 dB and a gain of 0.5 as about -6.02 dB.
  render.result.peak_gain_db = 20.0 * std::log10(double(gain));
  render.result.warnings = std::move(warnings);
  // Drawn after the last step that can return an error, so a failed or cancelled render takes no
  // id. A render that reused every section still gets a new one.
  render.result.render_id = next_id("render");
  render.result.asset_id = asset.metadata.asset_id;
  render.result.duration_seconds = asset.metadata.duration_seconds;
  render.wav = std::move(wav);
  render.caches = std::move(caches);
  return render;
}

}  // namespace pelmora::tuning
