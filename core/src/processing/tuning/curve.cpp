/*
 * Builds the pitch shift for each point of a time grid, together with the ids of the notes it
 * changed. controls_region validates the settings, sets up a CurveWork and runs the passes over it
 * in a fixed order. correct_body writes note shifts into the main layer and, for a plain vibrato
 * amount, into the vibrato layer; build_vibrato_layer fills the latter when vibrato is selective.
 * The layers are smoothed separately and then summed, after which pulls, openings and transitions
 * work on the sum. Both layers start fully protected, and a pass clears the flag of each point it
 * writes.
 */
#include "processing/tuning/curve.hpp"

#include <algorithm>
#include <cmath>

#include "processing/tuning/points.hpp"
#include "processing/tuning/work.hpp"

namespace pelmora::tuning {
namespace {

bool has_frequency(const PitchFrame& frame) { return frame.frequency_hz.has_value(); }

// MIDI 69 is 440 Hz and each 12 semitones double it, so 57 gives 220 Hz.
double midi_to_hz(double midi_number) { return 440.0 * std::exp2((midi_number - 69.0) / 12.0); }

// A vibratoAmount below 1 needs the note even when the pitch correction is inaudible.
bool full_vibrato_amount(const TuningSettings& settings) {
  return !settings.vibrato_amount || *settings.vibrato_amount == 1.0;
}

// Moves the settled body of one note towards its override target or the nearest note in the key. A
// note that is skipped returns success with its points untouched; the only error raised here is an
// override too far from the sung centre.
AppResult<void> correct_body(CurveWork& work, const SungNote& note, bool centre_shift_form) {
  const TuningSettings& settings = work.settings;
  // Notes under 140 ms or below 0.9 confidence are left alone even when an override names them,
  // since this test runs before the override is used.
  if (note.end_seconds - note.start_seconds < 0.14 || note.confidence < 0.9) return {};
  const NoteOverride* choice = work.first_override(note.id);
  const std::optional<NoteBody> body = work.body(note);
  if (!body) return {};
  if (choice != nullptr && std::holds_alternative<NoteOverride::Unchanged>(choice->value)) return {};

  const double centre = body->centre_midi;
  // std::get relies on the Unchanged case having returned above.
  const double target = choice != nullptr ? std::get<NoteOverride::Target>(choice->value).midi
                                          : nearest_in_key(centre, settings.key_override);
  const double centre_shift = target - centre;
  // An override may move the centre by at most two semitones. From a centre of 60.4, target 62
  // passes with 1.6, while 63 gives 2.6 and the error ends the whole curve computation.
  if (choice != nullptr && std::abs(centre_shift) > 2.0) return body_target_error();
  if (choice == nullptr) {
    // No large automatic move on an ambiguous note, and none nobody could hear.
    if (std::abs(centre_shift) > 1.0) return {};
    // Audibility is judged after scaling: a move of 0.3 semitones at an amount of 0.5 counts as
    // 0.15.
    if (std::abs(centre_shift * settings.correction_amount) < MIN_AUDIBLE_SHIFT &&
        full_vibrato_amount(settings)) {
      return {};
    }
  }
  if (!work.selective_vibrato && settings.correction_amount == 0.0 && full_vibrato_amount(settings)) {
    return {};
  }

  const bool amount_vibrato = !work.selective_vibrato && settings.vibrato_amount && *settings.vibrato_amount < 1.0;
  // n is at least 1 because curve_length adds one, so n - 1 cannot wrap.
  const std::size_t last = std::min(floor_index(body->end_seconds), work.n - 1);
  bool changed = false;
  for (std::size_t i = ceil_index(body->start_seconds); i <= last; ++i) {
    if (work.frames.empty()) break;
    const double t = point_time(i);
    const PitchFrame& frame = work.frames[nearest_frame(work.frames, t)];

    if (amount_vibrato && tracked(work.frames, t)) {
      const double hz = *frame.frequency_hz;
      // Pulls the sung pitch towards the centre by the share of vibrato to remove. With centre 60,
      // sung pitch 60.5 and amount 0.4, the shift is -0.5 * 0.6 = -0.3 semitones.
      const double shift = clamp_shift((centre - midi(hz)) * (1.0 - *settings.vibrato_amount));
      work.vibrato[i] = Control{shift, 1.0, hz};
      work.vibrato_protected[i] = false;
      // Shifts under a thousandth of a semitone are stored but do not mark the note as corrected.
      if (std::abs(shift) >= 0.001) changed = true;
    }

    double hz = 0.0;
    double base = 0.0;
    // With centre 60.3, target 60 and full correction, a point sung at 60.5 gets -0.3 and lands on
    // 60.2 in the first form, but gets -0.5 and lands on 60.0 in the second. The second form needs
    // a confident frequency at the point itself, so it skips points without one; the first falls
    // back to the centre's frequency.
    if (centre_shift_form) {
      hz = has_frequency(frame) ? *frame.frequency_hz : midi_to_hz(centre);
      base = centre_shift;  // one shift for the whole body keeps vibrato and drift as sung
    } else {
      if (!has_frequency(frame) || frame.confidence < 0.9) continue;
      hz = *frame.frequency_hz;
      base = clamp_shift(target - midi(hz));
    }
    const double shift = base * settings.correction_amount;
    // Skipping here leaves the point protected with its zero shift.
    if (std::abs(shift) < 0.001) continue;
    work.main[i] = Control{shift, 1.0, hz};
    work.main_protected[i] = false;
    changed = true;
  }
  if (changed) work.corrected.insert(note.id);
  return {};
}

// Per point of the work range: the index + 1 of the first effective note holding it (0 for
// none), and whether an unchanged note's span widened by 40 ms holds it.
struct PointNotes {
  std::vector<std::size_t> owner;
  std::vector<bool> near_unchanged;
};

// Both result arrays are relative to work_start, so readers must subtract it from a curve index.
PointNotes point_notes(const CurveWork& work) {
  const std::size_t count = work.work_end - work.work_start;
  PointNotes points{std::vector<std::size_t>(count, 0), std::vector<bool>(count, false)};
  // Visiting the candidate points of each note and testing the times themselves keeps the
  // exact inequalities whatever the rounding of seconds to points.
  const auto each_point = [&](double low, double high, auto&& visit) {
    const std::size_t first = std::max(floor_index(low), work.work_start);
    const std::size_t last = std::min(ceil_index(high) + 1, work.work_end);
    for (std::size_t i = first; i < last; ++i) visit(i, point_time(i));
  };
  // Backwards, so the first note holding a point is the one that stays.
  for (std::size_t k = work.notes.size(); k-- > 0;) {
    const SungNote& note = work.notes[k];
    each_point(note.start_seconds, note.end_seconds, [&](std::size_t i, double t) {
      // The end is exclusive, so where one note ends at 1.5 and the next starts there, the point
      // at 1.5 belongs to the later note.
      if (note.start_seconds <= t && t < note.end_seconds) points.owner[i - work.work_start] = k + 1;
    });
    if (!work.marked_unchanged(note.id)) continue;
    const double low = note.start_seconds - 0.04;
    const double high = note.end_seconds + 0.04;
    each_point(low, high, [&](std::size_t i, double t) {
      if (low <= t && t <= high) points.near_unchanged[i - work.work_start] = true;
    });
  }
  return points;
}

// Caps the share of vibrato kept so that the remaining depth, in semitones, stays within the limit
// in cents. A depth of 0.5 with a 20 cent limit gives 20 / 50 = 0.4, while a depth of 0.1 gives 2
// and leaves retained as it was.
double limited(double retained, double limit_cents, double depth) {
  return std::min(retained, limit_cents / (100.0 * depth));
}

// Selective vibrato reduction across the work range, note boundaries included: a wide vibrato
// that analysis split into short notes is still found without a settled body in each fragment.
void build_vibrato_layer(CurveWork& work) {
  if (work.frames.empty()) return;
  const PointNotes points = point_notes(work);
  const std::optional<VibratoControl>& global = work.settings.vibrato;
  for (std::size_t i = work.work_start; i < work.work_end; ++i) {
    const double t = point_time(i);
    const std::size_t fi = nearest_frame(work.frames, t);
    const std::optional<vibrato::Estimate> estimate = work.estimate(fi);
    // Points without a vibrato estimate, or whose frame is marked expressive, keep their vibrato.
    // The size test must precede the lookup of the expressive flag.
    if (!estimate || fi >= work.prepared.expressive.size() || work.prepared.expressive[fi]) continue;
    if (points.near_unchanged[i - work.work_start]) continue;

    const std::size_t owner = points.owner[i - work.work_start];
    const SungNote* note = owner == 0 ? nullptr : &work.notes[owner - 1];
    const NoteVibrato* local = note == nullptr ? nullptr : work.first_note_vibrato(note->id);
    // Fades the note's own vibrato edit in and out over 40 ms at its edges, so it does not start
    // or stop with a step against the neighbouring points.
    const double local_weight =
        note == nullptr ? 0.0
                        : cosine_ramp((t - note->start_seconds) / 0.04) * cosine_ramp((note->end_seconds - t) / 0.04);

    // Global and local reductions multiply. A global 0.5 and a local 0.4 at full weight keep 0.5 *
    // 0.6 = 0.3 of the vibrato, so a deviation of 0.4 semitones gets a shift of -0.28.
    double retained = (global ? 1.0 - global->reduction : 1.0) *
                      (local != nullptr ? 1.0 - local->reduction * local_weight : 1.0);
    if (global && global->limit_cents) retained = limited(retained, *global->limit_cents, estimate->depth);
    if (local != nullptr && local->limit_cents) {
      // The local limit is blended in by the same edge weight: from 0.6 kept, a limit asking for
      // 0.2 at weight 0.5 gives 0.4.
      retained += (limited(retained, *local->limit_cents, estimate->depth) - retained) * local_weight;
    }
    const double shift = -estimate->deviation * (1.0 - retained);
    const PitchFrame& frame = work.frames[fi];
    work.vibrato[i] = Control{shift, 1.0, frame.frequency_hz.value_or(0.0)};
    work.vibrato_protected[i] = false;
    // Points that no note holds are recorded under one shared label, so a change between notes
    // still shows in the corrected set.
    if (std::abs(shift) >= 0.001) work.corrected.insert(note == nullptr ? std::string(BETWEEN_NOTES) : note->id);
  }
}

// Uses its own fixed smoothing of 40, independent of the correction speed, before adding the layer
// to the main curve.
void add_vibrato_layer(CurveWork& work) {
  smooth_controls_range(work.vibrato, work.vibrato_protected, 40.0, work.work_start, work.work_end);
  for (std::size_t i = 0; i < work.n; ++i) {
    const Control& layer = work.vibrato[i];
    // Points with practically no vibrato shift keep the main layer's frequency; elsewhere the
    // vibrato layer's frequency replaces it. The sum is clamped again because two shifts that each
    // fit the limit can exceed it together.
    if (std::abs(layer.shift) <= 0.000001) continue;
    work.main[i] = Control{clamp_shift(work.main[i].shift + layer.shift), 1.0, layer.hz};
  }
}

}  // namespace

// The first entry for an id wins when several exist. The pointer refers into the settings list and
// is valid only as long as that list.
const NoteOverride* CurveWork::first_override(const std::string& id) const {
  for (const NoteOverride& entry : settings.note_overrides) {
    if (entry.note_id() == id) return &entry;
  }
  return nullptr;
}

// Passes over Unchanged entries to the first Target entry, unlike first_override, which stops at
// the first entry of either kind.
std::optional<double> CurveWork::target_of(const std::string& id) const {
  for (const NoteOverride& entry : settings.note_overrides) {
    const auto* target = std::get_if<NoteOverride::Target>(&entry.value);
    if (target != nullptr && target->note_id == id) return static_cast<double>(target->midi);
  }
  return std::nullopt;
}

// One Unchanged entry anywhere in the list is enough, whatever its position among the entries for
// that id.
bool CurveWork::marked_unchanged(const std::string& id) const {
  return std::any_of(settings.note_overrides.begin(), settings.note_overrides.end(), [&](const NoteOverride& entry) {
    return entry.note_id() == id && std::holds_alternative<NoteOverride::Unchanged>(entry.value);
  });
}

const NoteCorrection* CurveWork::first_correction(const std::string& id) const {
  const auto it = std::find_if(settings.note_correction.begin(), settings.note_correction.end(),
                               [&](const NoteCorrection& entry) { return entry.note_id == id; });
  return it == settings.note_correction.end() ? nullptr : &*it;
}

const NoteVibrato* CurveWork::first_note_vibrato(const std::string& id) const {
  const auto it = std::find_if(settings.note_vibrato.begin(), settings.note_vibrato.end(),
                               [&](const NoteVibrato& entry) { return entry.note_id == id; });
  return it == settings.note_vibrato.end() ? nullptr : &*it;
}

std::optional<vibrato::Estimate> CurveWork::estimate(std::size_t frame) const {
  return frame < prepared.estimates.size() ? prepared.estimates[frame] : std::nullopt;
}

std::optional<NoteBody> CurveWork::body(const SungNote& note) const {
  return note_body(note, frames, prepared.expressive);
}

// The extra point puts one at or beyond the end of the audio and keeps the curve from being empty
// at zero duration.
std::size_t curve_length(double duration_seconds) { return ceil_index(duration_seconds) + 1; }

// The region limits which points and notes are worked on, not the size of the result: the curve
// always spans the full duration. controls_cached depends on this when it copies points by index.
AppResult<ControlCurve> controls_region(const PitchAnalysis& analysis, const TuningSettings& settings,
                                        double duration_seconds, const PreparedAnalysis& prepared,
                                        const std::optional<TimeRegion>& region) {
  PELMORA_TRY(std::vector<SungNote> notes, validate_settings(analysis, settings));

  CurveWork work{analysis.frames, settings, prepared, std::move(notes), region};
  work.n = curve_length(duration_seconds);
  work.main.assign(work.n, Control{});
  work.main_protected.assign(work.n, true);
  work.vibrato.assign(work.n, Control{});
  work.vibrato_protected.assign(work.n, true);
  work.selective_vibrato = settings.vibrato.has_value() || !settings.note_vibrato.empty();
  // Zero up to STRONG_CORRECTION, then rising linearly to 1 at a full correction amount; halfway
  // between the two it is 0.5.
  work.firmness =
      std::clamp((settings.correction_amount - STRONG_CORRECTION) / (1.0 - STRONG_CORRECTION), 0.0, 1.0);
  work.work_start = 0;
  work.work_end = work.n;
  if (region) {
    // Both bounds are clipped to n, so a region past the end gives an empty work range instead of
    // reading outside the arrays.
    work.work_start = std::min(floor_index(region->start_seconds), work.n);
    work.work_end = std::min(ceil_index(region->end_seconds) + 1, work.n);
  }
  // Only the older on/off form with preserveVibrato off pulls every point onto the target.
  const bool centre_shift_form =
      work.selective_vibrato || settings.vibrato_amount.has_value() || settings.preserve_vibrato;

  for (const SungNote& note : work.notes) {
    if (!work.affected(note)) continue;
    PELMORA_TRY_VOID(correct_body(work, note, centre_shift_form));
  }
  if (work.selective_vibrato) build_vibrato_layer(work);
  // Smoothing the main layer must come before add_vibrato_layer, or the vibrato shifts would be
  // smoothed by the correction speed as well. Manual targets follow the smoothing, so this pass
  // does not soften them, and the vibrato is then added on top of them.
  smooth_controls_range(work.main, work.main_protected, settings.correction_speed_ms, work.work_start,
                        work.work_end);
  apply_manual_targets(work);
  add_vibrato_layer(work);
  if (work.firmness > 0.0 || !settings.note_correction.empty()) apply_note_pulls(work);
  PELMORA_TRY_VOID(apply_openings(work));
  // Runs last because it connects the finished shifts; a later pass that changed main would alter
  // the joins it made.
  connect_voiced_transitions(work.main, work.notes, work.frames, settings, region);

  return ControlCurve{std::move(work.main), std::move(work.corrected)};
}

// Computes the whole curve and reduces the corrected set to its size, in which changes between
// notes count as one entry however many points they cover.
AppResult<ControlSummary> controls_prepared(const PitchAnalysis& analysis,
                                            const TuningSettings& settings, double duration_seconds,
                                            const PreparedAnalysis& prepared) {
  PELMORA_TRY(ControlCurve curve, controls_region(analysis, settings, duration_seconds, prepared, std::nullopt));
  return ControlSummary{std::move(curve.automation), curve.corrected.size()};
}

// Prepares the analysis for this call alone. A caller trying several settings on one analysis can
// prepare it once and use controls_prepared.
AppResult<ControlSummary> controls(const PitchAnalysis& analysis, const TuningSettings& settings,
                                   double duration_seconds) {
  const std::shared_ptr<const PreparedAnalysis> prepared = prepare_analysis(analysis, nullptr);
  return controls_prepared(analysis, settings, duration_seconds, *prepared);
}

}  // namespace pelmora::tuning
