// The per-note passes of the control curve: manual targets translate a note's voiced contour
// as a whole; whole-note pulls and per-note amounts blend a note toward one target; opening
// edits reshape how a note settles. Each sees the curve as the passes before it left it.

#include <algorithm>
#include <cmath>

#include "processing/common/total_order.hpp"
#include "processing/octave.hpp"
#include "processing/tuning/points.hpp"
#include "processing/tuning/work.hpp"

namespace pelmora::tuning {
namespace {

// The optional is tested before it is read, and zero, negative, infinite and NaN values are
// refused, so midi() receives only finite positive frequencies from callers that check here first.
bool usable_frequency(const PitchFrame& frame) {
  return frame.frequency_hz && std::isfinite(*frame.frequency_hz) && *frame.frequency_hz > 0.0;
}

// The frames with low ≤ time < high.
std::span<const PitchFrame> frames_within(std::span<const PitchFrame> frames, double low, double high) {
  const std::size_t first = frames_before(frames, low);
  // The max keeps the length at zero when high lies before low; without it the unsigned
  // subtraction would wrap to a huge count.
  return frames.subspan(first, std::max(frames_before(frames, high), first) - first);
}

std::vector<double> confident_pitches(std::span<const PitchFrame> frames) {
  std::vector<double> pitches;
  for (const PitchFrame& frame : frames) {
    if (frame.confidence >= 0.9 && usable_frequency(frame)) pitches.push_back(midi(*frame.frequency_hz));
  }
  return pitches;
}

std::optional<double> manual_centre(const CurveWork& work, const SungNote& note) {
  if (const std::optional<NoteBody> body = work.body(note)) return body->centre_midi;
  const double trim = 0.2 * (note.end_seconds - note.start_seconds);
  std::vector<double> pitches =
      confident_pitches(frames_within(work.frames, note.start_seconds + trim, note.end_seconds - trim));
  if (pitches.size() < 3) {
    pitches = confident_pitches(frames_within(work.frames, note.start_seconds, note.end_seconds));
  }
  if (pitches.size() < 2) return std::nullopt;
  return octave::median(std::move(pitches));
}

// An edge toward a neighbour that a voiced transition will carry keeps the quick fade.
bool bridged_edge(const CurveWork& work, const SungNote& left, const SungNote& right,
                  const SungNote& neighbour) {
  if (!voiced_bridge(left, right, work.frames, work.n)) return false;
  // A neighbour with its own target counts at once, because the notes are handled in list order
  // and the right neighbour's shift may not be in the curve yet.
  if (work.target_of(neighbour.id)) return true;
  const std::size_t middle = floor_index(((neighbour.start_seconds + neighbour.end_seconds) / 2.0));
  // Without a target, the neighbour must already carry more than 0.001 semitone, a tenth of a
  // cent, at its middle point.
  return middle < work.n && std::abs(work.main[middle].shift) > 0.001;
}

// Computes one shift for the whole note and gives it to every tracked point, so slides and vibrato
// keep their shape. With a target of 60 and a centre of 59.6 the shift is 0.4, and a moment sung
// at 59.9 lands on 60.3, not on 60. Notes below 0.9 confidence or shorter than 40 ms keep what the
// earlier passes wrote.
void apply_manual_target(CurveWork& work, std::size_t p) {
  const SungNote& note = work.notes[p];
  const std::optional<double> target = work.target_of(note.id);
  if (!target) return;
  const double length = note.end_seconds - note.start_seconds;
  if (note.confidence < 0.9 || length < 0.04) return;
  const std::optional<double> centre = manual_centre(work, note);
  if (!centre) return;
  const double shift = clamp_shift(*target - *centre);

  // Both ends are rounded up and the end is left out, so two notes that meet at a boundary do not
  // write the same point.
  const std::size_t s = ceil_index(note.start_seconds);
  const std::size_t e = std::min(ceil_index(note.end_seconds), work.n);
  const bool bridged_in = p > 0 && bridged_edge(work, work.notes[p - 1], note, work.notes[p - 1]);
  const bool bridged_out =
      p + 1 < work.notes.size() && bridged_edge(work, note, work.notes[p + 1], work.notes[p + 1]);
  const double fade_in = bridged_in ? quick_fade(length) : glide_fade(shift, length);
  const double fade_out = bridged_out ? quick_fade(length) : glide_fade(shift, length);

  std::vector<std::pair<std::size_t, double>> tracked_points;  // index, frequency
  for (std::size_t i = s; i < e; ++i) {
    const double t = point_time(i);
    if (tracked(work.frames, t)) tracked_points.emplace_back(i, *work.frames[nearest_frame(work.frames, t)].frequency_hz);
  }
  // The earlier correction is cleared over the whole note before the check for tracked points.
  // Untracked points therefore end neutral, even when the note has no tracked point at all.
  for (std::size_t i = s; i < e; ++i) work.main[i] = Control{};
  if (tracked_points.empty()) return;

  // The fades run from where the voice is confidently tracked: the tracker can lose
  // confidence before the note box ends while the voice carries on.
  const double from = std::max(point_time(tracked_points.front().first), note.start_seconds);
  const double to = std::min(point_time(tracked_points.back().first), note.end_seconds);
  bool changed = false;
  for (const auto& [i, hz] : tracked_points) {
    const double t = point_time(i);
    const double edge = cosine_ramp((t - from) / fade_in) * cosine_ramp((to - t) / fade_out);
    // Wet stays at 1 through the fades; only the shift is scaled by the edge.
    work.main[i] = Control{shift * edge, 1.0, hz};
    if (std::abs(shift * edge) >= 0.001) changed = true;
  }
  if (changed) work.corrected.insert(note.id);
}

// One point of a whole-note pull. When usable is false the control means nothing and must stay out
// of the smoothing.
struct Firm {
  bool usable = false;
  Control control;
};

// Vibrato kept by a whole-note pull at time t of the note, measured by the estimate.
double retained_vibrato(const CurveWork& work, const SungNote& note, double t,
                        const std::optional<vibrato::Estimate>& estimate) {
  const TuningSettings& settings = work.settings;
  // An explicit amount wins over the on/off setting. This value is final unless selective vibrato
  // is active, which replaces it below.
  double retained = settings.vibrato_amount ? *settings.vibrato_amount : settings.preserve_vibrato ? 1.0 : 0.0;
  if (!work.selective_vibrato) return retained;
  const std::optional<VibratoControl>& global = settings.vibrato;
  const NoteVibrato* local = work.first_note_vibrato(note.id);
  const double weight =
      cosine_ramp((t - note.start_seconds) / 0.04) * cosine_ramp((note.end_seconds - t) / 0.04);
  // The note's own reduction fades in and out over 40 ms at the note's edges, while the global one
  // applies at full strength. With a global reduction of 0.2, a local one of 0.5 and a weight of
  // 0.5, the share kept is 0.8 × 0.75 = 0.6.
  retained = (global ? 1.0 - global->reduction : 1.0) * (local != nullptr ? 1.0 - local->reduction * weight : 1.0);
  if (!estimate) return retained;
  if (global && global->limit_cents) {
    // Depth is in semitones and the limit in cents, hence the 100. A limit of 30 cents on a depth
    // of 0.6 caps the kept share at 0.5; a shallower vibrato may stay untouched.
    retained = std::min(retained, *global->limit_cents / (100.0 * estimate->depth));
  }
  if (local != nullptr && local->limit_cents) {
    // Moves toward the capped share by the edge weight, so the limit does not switch on abruptly:
    // from 0.8 with a cap of 0.5 and a weight of 0.5 the result is 0.65.
    retained += (std::min(retained, *local->limit_cents / (100.0 * estimate->depth)) - retained) * weight;
  }
  return retained;
}

// Finds the shift that puts the voice at time t on the target plus the kept part of its vibrato.
// With a target of 60, a sung pitch of 59.7 and a deviation of 0.2 of which half is kept, the
// shift is 60 + 0.1 − 59.7 = 0.4.
Firm firm_control(const CurveWork& work, const SungNote& note, double t, double target) {
  if (work.frames.empty()) return {};
  const std::size_t fi = nearest_frame(work.frames, t);
  const PitchFrame& frame = work.frames[fi];
  // 0.8 rather than 0.9 keeps the target continuous through moderately confident frames of
  // ordinary vibrato; gating at 0.9 makes near-semitone on/off steps.
  if (!usable_frequency(frame) || frame.confidence < 0.8 || std::abs(frame.time_seconds - t) > 0.03) return {};

  // The nearest frame's values are the fallback; they are replaced by interpolated ones when the
  // frames on both sides are good enough.
  double hz = *frame.frequency_hz;
  std::optional<vibrato::Estimate> estimate = work.estimate(fi);
  const std::size_t r = frames_before(work.frames, t);
  if (r > 0 && r < work.frames.size()) {
    const PitchFrame& a = work.frames[r - 1];
    const PitchFrame& b = work.frames[r];
    // Frames more than 40 ms apart are not joined, since the pitch between them is unknown.
    if (a.confidence >= 0.8 && b.confidence >= 0.8 && b.time_seconds - a.time_seconds <= 0.04 &&
        usable_frequency(a) && usable_frequency(b)) {
      // Frames at 1.00 s and 1.02 s with 200 Hz and 204 Hz give w = 0.25 and 201 Hz at 1.005 s.
      // Reading the nearest frame instead would make the shift move in steps.
      const double w = (t - a.time_seconds) / (b.time_seconds - a.time_seconds);
      hz = *a.frequency_hz + (*b.frequency_hz - *a.frequency_hz) * w;
      const std::optional<vibrato::Estimate> ea = work.estimate(r - 1);
      const std::optional<vibrato::Estimate> eb = work.estimate(r);
      // If one side has no vibrato estimate, the nearest frame's own estimate, or its absence,
      // stands.
      if (ea && eb) {
        estimate = vibrato::Estimate{ea->deviation + (eb->deviation - ea->deviation) * w,
                                     ea->depth + (eb->depth - ea->depth) * w};
      }
    }
  }
  const double retained = retained_vibrato(work, note, t, estimate);
  // Without an estimate the full distance to the target is corrected, including any swing that was
  // not detected.
  const double deviation = estimate ? estimate->deviation * retained : 0.0;
  return Firm{true, Control{clamp_shift(target + deviation - midi(hz)), 1.0, hz}};
}

// Blends the note's existing shift toward one target by the strength f. The note's own amount
// takes precedence over the global firmness; an override that is not a target leaves the note
// alone.
void apply_note_pull(CurveWork& work, const SungNote& note) {
  const NoteCorrection* local = work.first_correction(note.id);
  const NoteOverride* manual = work.first_override(note.id);
  const double length = note.end_seconds - note.start_seconds;
  if (note.confidence < 0.9 || length < 0.04) return;
  const auto* manual_target = manual == nullptr ? nullptr : std::get_if<NoteOverride::Target>(&manual->value);
  if (manual != nullptr && manual_target == nullptr) return;   // left unchanged
  if (manual_target != nullptr && local == nullptr) return;    // a target alone stays as placed

  const double f = local != nullptr ? local->amount : work.firmness;
  if (local != nullptr) {
    // An explicit amount replaces the global and manual strength; vibrato reduction stays.
    const std::size_t end = std::min(ceil_index(note.end_seconds), work.n);
    for (std::size_t i = ceil_index(note.start_seconds); i < end; ++i) work.main[i] = work.vibrato[i];
  }
  // This comes after the reset above, so an explicit amount of 0 still removes earlier pitch
  // correction and leaves the vibrato layer, while a global strength of 0 changes nothing.
  if (f == 0.0) return;

  // Pitches without their vibrato, so the target follows the note's middle, not its swings.
  std::vector<double> centres;
  const std::size_t first = frames_before(work.frames, note.start_seconds);
  const std::size_t last = std::max(frames_before(work.frames, note.end_seconds), first);
  for (std::size_t index = first; index < last; ++index) {
    const PitchFrame& frame = work.frames[index];
    if (frame.confidence < 0.9 || !usable_frequency(frame)) continue;
    const std::optional<vibrato::Estimate> estimate = work.estimate(index);
    centres.push_back(midi(*frame.frequency_hz) - (estimate ? estimate->deviation : 0.0));
  }
  // Too few confident pitches to place a target. A note with an explicit amount stays on the
  // vibrato layer by now.
  if (centres.size() < 2) return;
  sort_total(centres);
  const std::optional<NoteBody> body = work.body(note);
  // For an even count this picks the upper of the two middle values: index 2 of four.
  const double centre = body ? body->centre_midi : centres[centres.size() / 2];
  // The scale note is chosen once from the centre, so a voice swinging across the midpoint between
  // two scale notes does not flip between them.
  const double target = manual_target != nullptr ? static_cast<double>(manual_target->midi)
                                                  : nearest_in_key(centre, work.settings.key_override);

  const std::size_t s = ceil_index(note.start_seconds);
  // Here the last point is included, unlike in the manual pass, so it is rounded down to stay
  // within the note.
  const std::size_t e = std::min(floor_index(note.end_seconds), work.n - 1);
  if (s > e) return;
  // A tenth of the note up to 12 ms: 5 ms for a 50 ms note, 12 ms from 120 ms on.
  const double fade = std::min(0.1 * length, 0.012);
  std::vector<Firm> firm(e - s + 1);
  // All points are computed before any is written, because the smoothing below also reads two
  // points ahead.
  for (std::size_t k = 0; k < firm.size(); ++k) firm[k] = firm_control(work, note, point_time(s + k), target);

  bool changed = false;
  for (std::size_t k = 0; k < firm.size(); ++k) {
    Control& point = work.main[s + k];
    if (!firm[k].usable) {
      // With no usable pitch there is nothing to pull toward, so the earlier shift just shrinks by
      // the pull's share: at 0.75 a quarter remains, at 1 the point is neutral.
      point = f == 1.0 ? Control{} : Control{point.shift * (1.0 - f), point.wet, point.hz};
      continue;
    }
    // A 10 ms smoothing inside this note only, never diluted by unusable points or by a
    // neighbouring note's target.
    double sum = 0.0;
    double weights = 0.0;
    // The test keeps the unsigned index from wrapping below zero at the note's first two points.
    const std::size_t low = k >= 2 ? k - 2 : 0;
    const std::size_t high = std::min(k + 2, firm.size() - 1);
    for (std::size_t j = low; j <= high; ++j) {
      if (!firm[j].usable) continue;
      // Weights run 1, 2, 3, 2, 1 around the point. Point k is usable here, so the divisor is at
      // least 3.
      const double w = 3.0 - static_cast<double>(j > k ? j - k : k - j);
      sum += firm[j].control.shift * w;
      weights += w;
    }
    const double t = point_time(s + k);
    const double edge = cosine_ramp((t - note.start_seconds) / fade) * cosine_ramp((note.end_seconds - t) / fade);
    const double desired = (sum / weights) * edge;
    // An earlier shift of 0.2 and a desired one of 0.6 at strength 0.5 give 0.4.
    point = Control{point.shift + (desired - point.shift) * f, 1.0, firm[k].control.hz};
    if (std::abs(point.shift) >= 0.001) changed = true;
  }
  if (changed) work.corrected.insert(note.id);
}

}  // namespace

// Must run before apply_note_pulls, which leaves a note with a target but no amount as placed
// here, and resets a note that has both.
void apply_manual_targets(CurveWork& work) {
  for (std::size_t p = 0; p < work.notes.size(); ++p) {
    if (work.affected(work.notes[p])) apply_manual_target(work, p);
  }
}

void apply_note_pulls(CurveWork& work) {
  for (const SungNote& note : work.notes) {
    if (work.affected(note)) apply_note_pull(work, note);
  }
}

// Builds the opening changes in a layer of their own, smooths that layer and adds it to the curve.
// Settings that fail validation return before anything is written.
AppResult<void> apply_openings(CurveWork& work) {
  const TuningSettings& settings = work.settings;
  PELMORA_TRY_VOID(validate_openings(work.notes, settings.note_attacks));
  if (settings.note_attacks.empty()) return {};  // an empty opening layer adds nothing

  std::vector<Control> opening(work.n);
  // Marks the points no opening has touched; the loop clears the flag where it writes a change,
  // and the smoothing receives both lists.
  std::vector<bool> opening_protected(work.n, true);
  for (const NoteAttack& attack : settings.note_attacks) {
    const auto found = std::find_if(work.notes.begin(), work.notes.end(),
                                    [&](const SungNote& note) { return note.id == attack.note_id; });
    const SungNote& note = *found;  // validation found every opening's note
    if (!work.affected(note) || (attack.amount == 0.0 && attack.shift_cents == 0.0) ||
        work.marked_unchanged(note.id)) {
      continue;
    }
    const std::optional<NoteBody> body = work.body(note);
    const double centre = body ? body->centre_midi : note.measured_midi;
    const std::optional<double> manual = work.target_of(note.id);
    const double target = manual ? *manual : nearest_in_key(centre, settings.key_override);
    // Without a settled body only an explicit target is meaningful, not a guessed scale note:
    // the automatic pull is dropped and the shift in cents still applies.
    std::optional<double> settled = manual;
    if (!manual && body) {
      const NoteCorrection* local = work.first_correction(note.id);
      // Aims where the note's correction would bring its centre: centre 59.6, target 60 and amount
      // 0.5 give 59.8, so the opening meets the rest of the note. A manual target is used in full.
      settled = centre + clamp_shift(target - centre) * (local != nullptr ? local->amount : settings.correction_amount);
    }

    const double end_time = std::min(note.start_seconds + attack.duration_ms / 1000.0, note.end_seconds);
    const std::size_t s = ceil_index(note.start_seconds);
    const std::size_t e = std::min(floor_index(end_time), work.n - 1);
    if (s > e) continue;
    // The release takes 30% of the opening, held between 10 and 80 ms: 30 ms for a 100 ms opening,
    // 80 ms for a 300 ms one.
    const double fade = std::clamp(0.3 * (end_time - note.start_seconds), 0.01, 0.08);
    for (std::size_t i = s; i <= e; ++i) {
      const double t = point_time(i);
      if (!(note.start_seconds < t && t < end_time) || !tracked(work.frames, t)) continue;
      const double hz = *work.frames[nearest_frame(work.frames, t)].frequency_hz;
      const double weight = cosine_ramp((t - note.start_seconds) / 0.04) * cosine_ramp((end_time - t) / fade);
      // The shift already in the curve is subtracted so that it is not applied twice. Settled at
      // 59.8, sung at 59.3, already shifted by 0.2 and with amount 0.5, the pull is 0.15.
      const double pull = settled ? (*settled - midi(hz) - work.main[i].shift) * attack.amount : 0.0;
      const double delta = clamp_shift(pull + attack.shift_cents / 100.0);
      opening[i] = Control{delta * weight, 1.0, hz};
      opening_protected[i] = false;
    }
    // Judged before smoothing, from this note's own points.
    const bool changed = std::any_of(opening.begin() + static_cast<std::ptrdiff_t>(s),
                                     opening.begin() + static_cast<std::ptrdiff_t>(e) + 1,
                                     [](const Control& point) { return std::abs(point.shift) > 0.001; });
    if (changed) work.corrected.insert(note.id);
  }

  // Smoothing the separate layer leaves the manual targets and pulls already in the curve
  // unblurred.
  smooth_controls_range(opening, opening_protected, 60.0, work.work_start, work.work_end);
  for (std::size_t i = 0; i < work.n; ++i) {
    // Points the openings did not reach keep their own wet value and source frequency.
    if (std::abs(opening[i].shift) <= 0.000001) continue;
    // Clamped again because two shifts within the limit can exceed it when added.
    work.main[i] = Control{clamp_shift(work.main[i].shift + opening[i].shift), 1.0, opening[i].hz};
  }
  return {};
}

}  // namespace pelmora::tuning
