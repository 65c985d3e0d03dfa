/*
 * Turns an analysed lead into the notes of a harmony voice. lead_notes settles each lead note on a
 * whole semitone, and note_offsets adds the interval the harmony sings above or below it. From
 * that list holds finds where the voice stays on an earlier note, and offset_curve makes a
 * smoothed semitone curve per control frame. The notes must stay in start order throughout,
 * because each step looks at neighbours by index.
 */
#include "processing/harmony/plan.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "processing/harmony/intervals.hpp"
#include "processing/harmony/messages.hpp"
#include "processing/tuning/points.hpp"
#include "processing/tuning/settings.hpp"

namespace pelmora::harmony {

namespace {

constexpr std::int32_t MAX_NOTE_SEMITONES = 24;

double length(const NoteOffset& n) { return n.end - n.start; }

// The MIDI note the harmony sings, not the lead's.
std::int32_t sung(const NoteOffset& n) { return n.lead + tuning::to_int32(n.semitones); }

// n is a quick note starting at most FLICK_GAP after `after`, or before it.
bool quick(const NoteOffset& n, double after) { return length(n) < PASSING_SECONDS && n.start - after <= FLICK_GAP; }

// The first override for an id wins. The pointer is into settings, and null means the note has
// none.
const NoteOverride* override_of(const TuningSettings& settings, const std::string& id) {
  for (const NoteOverride& o : settings.note_overrides) {
    const std::string& named = std::visit([](const auto& v) -> const std::string& { return v.note_id; }, o.value);
    if (named == id) return &o;
  }
  return nullptr;
}

}  // namespace

AppResult<std::vector<LeadNote>> lead_notes(const PitchAnalysis& analysis, const TuningSettings& settings,
                                            const PreparedAnalysis& prepared) {
  PELMORA_TRY(std::vector<SungNote> notes, tuning::effective_notes(analysis, settings));
  // A total order over doubles, so even a NaN start can't break the sort's ordering rule; equal
  // starts keep their order.
  std::stable_sort(notes.begin(), notes.end(), [](const SungNote& a, const SungNote& b) {
    return std::strong_order(a.start_seconds, b.start_seconds) < 0;
  });
  std::vector<LeadNote> result;
  result.reserve(notes.size());
  for (SungNote& note : notes) {
    // Prefers the pitch measured in the note's body and falls back on the whole note's value when
    // no body is found.
    const auto body = tuning::note_body(note, analysis.frames, prepared.expressive);
    const double centre = body ? body->centre_midi : note.measured_midi;
    double corrected = 0.0;
    if (const NoteOverride* o = override_of(settings, note.id)) {
      if (const auto* target = std::get_if<NoteOverride::Target>(&o->value)) {
        corrected = target->midi;
      } else {
        // An override of another kind takes the note out of key correction: it goes to the nearest
        // semitone, in the key or not.
        corrected = std::round(centre);
      }
    } else {
      corrected = tuning::nearest_in_key(centre, settings.key_override);
    }
    const std::int32_t lead = tuning::to_int32(std::round(corrected));
    // Moves the note away, so reads of its id and pitch have to come before this.
    result.push_back(LeadNote{std::move(note), lead});
  }
  return result;
}

AppResult<std::vector<NoteOffset>> note_offsets(const PitchAnalysis& analysis, const TuningSettings& settings,
                                                const PreparedAnalysis& prepared, const HarmonyRequest& request) {
  for (const NoteSemitones& entry : request.note_semitones) {
    // Widened before abs, because the lowest 32-bit value has no positive counterpart in 32 bits.
    if (entry.semitones == 0 || std::abs(std::int64_t(entry.semitones)) > MAX_NOTE_SEMITONES) {
      return invalid(NOTE_INTERVAL_INVALID);
    }
  }
  PELMORA_TRY_VOID(validate_chords(request.chords, request.chord_notes));
  if (!note_ids_valid(request.hold_notes)) return invalid(HOLD_NOTES_INVALID);

  const std::set<std::string> forced(request.chord_notes.begin(), request.chord_notes.end());
  const std::set<std::string> kept(request.hold_notes.begin(), request.hold_notes.end());
  PELMORA_TRY(std::vector<LeadNote> leads, lead_notes(analysis, settings, prepared));
  std::optional<std::int32_t> previous;
  std::vector<NoteOffset> result;
  result.reserve(leads.size());
  for (const LeadNote& entry : leads) {
    const SungNote& note = entry.note;
    const std::int32_t lead = entry.lead;
    const auto picked = std::find_if(request.note_semitones.begin(), request.note_semitones.end(),
                                     [&](const NoteSemitones& e) { return e.note_id == note.id; });
    const bool is_forced = forced.contains(note.id);
    const ChordSpan* chord = chord_at(request.chords, note.start_seconds, note.end_seconds);
    std::int32_t semitones = 0;
    // First match decides: an interval picked for the note, then the chord setting, then the
    // voice's chord following, then plain scale steps.
    if (picked != request.note_semitones.end()) {
      semitones = picked->semitones;
    } else if (is_forced) {
      semitones = forced_chord_offset(lead, chord, request.key, request.steps, previous);
    } else if (request.follow_chords) {
      semitones = chord_offset(lead, note.end_seconds - note.start_seconds, chord, request.key, request.steps,
                               previous);
    } else {
      semitones = diatonic_offset(lead, request.key, request.steps);
    }
    // Follows the pitch actually sung, picked notes included, so the next chord tie leans towards
    // it.
    previous = lead + semitones;
    // A picked or forced note is marked chosen, which keeps holds from passing over it as a flick.
    result.push_back(NoteOffset{note.start_seconds, note.end_seconds, double(semitones),
                                picked != request.note_semitones.end() || is_forced, kept.contains(note.id), lead});
  }
  return result;
}

// Works in two passes: the first marks notes the voice doesn't move to, the second joins each
// unmarked note with the marked ones after it into one hold. Expects notes in start order.
std::vector<Hold> holds(const std::vector<NoteOffset>& notes) {
  const std::size_t count = notes.size();
  std::vector<bool> held_over(count, false);
  // Starts at 1 because the first note has no earlier note to keep.
  for (std::size_t i = 1; i < count; ++i) held_over[i] = notes[i].keep;

  for (std::size_t i = 0; i < count;) {
    std::size_t last = i;
    // Only a note of at least PASSING_SECONDS can carry flicks. The run after it grows while notes
    // are quick, close together, not chosen, and end within FLICK_SECONDS of the long note's end.
    if (length(notes[i]) >= PASSING_SECONDS) {
      while (last + 1 < count && !notes[last + 1].chosen && quick(notes[last + 1], notes[last].end) &&
             notes[last + 1].end - notes[i].end <= FLICK_SECONDS) {
        ++last;
      }
    }
    // A run that reaches the last note has nothing to lead into and is held as it is. Otherwise,
    // if the long note sings 64 and the next one 65 within FLICK_GAP, the run is dropped; if the
    // next also sings 64, it is held.
    if (last > i && last + 1 < count) {
      const NoteOffset& following = notes[last + 1];
      const bool straight_on = following.start - notes[last].end <= FLICK_GAP &&
                               std::abs(double(sung(following)) - double(sung(notes[i]))) >= 0.5;
      // A run of quick notes is a line the harmony follows; a flick leading straight into a
      // note the harmony sings differently would leave it on a clash and then leaping.
      if (quick(following, notes[last].end) || straight_on) last = i;
    }
    for (std::size_t k = i + 1; k <= last; ++k) held_over[k] = true;
    i = last + 1;
  }

  std::vector<Hold> result;
  for (std::size_t k = 0; k < count;) {
    std::size_t last = k;
    while (last + 1 < count && held_over[last + 1]) ++last;
    const bool has_next = last + 1 < count;
    // A note without held notes after it gets a hold only if it is long enough and a real gap or
    // the end follows.
    const bool room = !has_next || notes[last + 1].start - notes[last].end > FLICK_GAP;
    if (last > k || (length(notes[k]) >= PASSING_SECONDS && room)) {
      const double tail = notes[last].end;
      double end = tail + FALL_SECONDS;
      // The hold stops halfway to the next note at most: with a gap of 0.2 s it runs 0.1 s past
      // the tail, or FALL_SECONDS if that is shorter. Overlapping notes count as a gap of 0.
      if (has_next) end = std::min(tail + std::max(notes[last + 1].start - tail, 0.0) / 2.0, tail + FALL_SECONDS);
      // Drops holds of no length, such as a run that ends inside the note it would extend.
      if (end > notes[k].end) {
        bool any_kept = false;
        // Starts after the held note itself, whose own keep flag concerns the note before it.
        for (std::size_t j = k + 1; j <= last; ++j) any_kept = any_kept || notes[j].keep;
        result.push_back(Hold{k, notes[k].end, end, any_kept});
      }
    }
    k = last + 1;
  }
  return result;
}

std::vector<double> offset_curve(const std::vector<NoteOffset>& notes, std::size_t frames, double frame_seconds) {
  std::vector<double> curve(frames, 0.0);
  // Also protects frames - 1 below from wrapping round at zero.
  if (notes.empty() || frames == 0) return curve;
  std::vector<double> nominal(frames, 0.0);
  std::size_t next = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = double(i) * frame_seconds;
    while (next < notes.size() && notes[next].start <= t) ++next;
    // Before the first note its own offset applies, so the voice doesn't glide into it.
    if (next == 0) {
      nominal[i] = notes[0].semitones;
      continue;
    }
    const NoteOffset& current = notes[next - 1];
    // In a gap the offset switches at the midpoint: with one note ending at 1.0 s and the next
    // starting at 1.2 s, at 1.1 s. After the last note its offset stays.
    const bool to_following = next < notes.size() && t > current.end && t >= (current.end + notes[next].start) / 2.0;
    nominal[i] = to_following ? notes[next].semitones : current.semitones;
  }
  // At the 5 ms control rate the quotient is exactly 2.5, which rounds to 3: 7 frames.
  const std::size_t half = std::min(tuning::detail::to_index(std::round(GLIDE_SECONDS / frame_seconds)), frames);
  // A centred average turns each step into a ramp: with 7 frames a step from 0 to 4 climbs by 4/7
  // a frame. Near the ends the window is cut short and divided by its real size, so the curve
  // doesn't sag towards 0.
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t lo = i > half ? i - half : 0;
    const std::size_t hi = std::min(i + half, frames - 1);
    double sum = 0.0;
    for (std::size_t j = lo; j <= hi; ++j) sum += nominal[j];
    curve[i] = sum / double(hi - lo + 1);
  }
  return curve;
}

// Note times are in seconds and the range in sample frames. Both tests include the ends: at 48000
// Hz a note ending at 1.0 s overlaps a range that starts at 48000.
bool overlaps(const NoteOffset& note, double rate, std::size_t start, std::size_t end) {
  return note.end * rate >= double(start) && note.start * rate <= double(end);
}

}  // namespace pelmora::harmony
