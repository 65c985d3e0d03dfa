/*
 * Works out how many semitones a harmony note lies from its lead note. diatonic_offset gives the
 * plain scale interval, which chord_offset and forced_chord_offset take as their starting point
 * and may shift to a nearby chord tone through nearest_tone. When no tone qualifies, the starting
 * interval stands, so a caller gets a number in each case. The validators bound the chords and
 * note ids and belong before the offset functions, which don't check them again.
 */
#include "processing/harmony/intervals.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "processing/harmony/messages.hpp"
#include "processing/tuning/settings.hpp"

namespace pelmora::harmony {

namespace {

constexpr std::array<int, 7> MAJOR = {0, 2, 4, 5, 7, 9, 11};

// The % operator keeps the dividend's sign, so -1 % 12 is -1; adding the base and reducing again
// gives 11.
std::int32_t mod(std::int32_t value, std::int32_t base) { return ((value % base) + base) % base; }

// Plain division would turn -1 / 7 into 0; here it is (-1 - 6) / 7 = -1, the octave below.
std::int32_t floor_div(std::int32_t value, std::int32_t base) {
  return (value - mod(value, base)) / base;
}

std::int32_t sign(std::int32_t value) { return (value > 0) - (value < 0); }

// A chromatic key has no seven degrees to step through, so it is handled like no key.
bool usable(const std::optional<MusicalKey>& key) { return key && key->scale != Scale::Chromatic; }

// The candidate nearest the target, then nearest the previous note, then the lowest; in
// rising order, so a strict comparison keeps the lowest of full ties.
std::optional<std::int32_t> nearest_tone(std::int32_t lead, std::int32_t target, std::int32_t reach,
                                         std::int32_t side, std::optional<std::int32_t> previous,
                                         const std::vector<std::int32_t>& classes) {
  std::optional<std::int32_t> best;
  for (std::int32_t n = target - reach; n <= target + reach; ++n) {
    if (std::find(classes.begin(), classes.end(), mod(n, 12)) == classes.end()) continue;
    // Keeps the harmony on its own side of the lead and at least three semitones off: with lead 60
    // and side 1, nothing below 63 passes. A side of 0 would reject every candidate.
    if ((n - lead) * side < 3) continue;
    if (!best) {
      best = n;
      continue;
    }
    const auto distance = [&](std::int32_t x) { return std::abs(x - target); };
    // With lead 55, target 62 and classes 0 and 4, both 60 and 64 are two away. A previous note of
    // 65 picks 64; without one both score 0 and 60 stays.
    const auto from_previous = [&](std::int32_t x) { return previous ? std::abs(x - *previous) : 0; };
    if (distance(n) < distance(*best) ||
        (distance(n) == distance(*best) && from_previous(n) < from_previous(*best))) {
      best = n;
    }
  }
  return best;
}

}  // namespace

AppError invalid(std::string_view message) { return AppError::make(ErrorCode::InvalidInput, OPERATION, message); }

std::int32_t diatonic_offset(std::int32_t lead, const std::optional<MusicalKey>& key, std::int32_t steps) {
  std::vector<int> table(MAJOR.begin(), MAJOR.end());
  // Without a usable key the lead is taken as the tonic of a major scale, so two steps up is
  // always 4 semitones.
  std::int32_t root = mod(lead, 12);
  if (usable(key)) {
    const tuning::ScaleNotes scale = tuning::scale_of(*key);
    root = scale.root;
    table = scale.offsets;
  }
  const std::int32_t pc = mod(lead - root, 12);
  std::int32_t degree = 0;
  // Relies on rising offsets that start at 0, so the last match is the scale note at or just below
  // the lead. In C major, 61 takes the degree of 60; two steps give 4 semitones, counted from 61
  // itself, hence 65.
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i] <= pc) degree = std::int32_t(i);
  }
  const std::int32_t target = degree + steps;
  // Needs seven offsets in the table. In C major, B (degree 6) plus two steps is target 8: 2 + 12
  // - 11 = 3. C minus two steps is target -2: 9 - 12 - 0 = -3.
  return table[std::size_t(mod(target, 7))] + 12 * floor_div(target, 7) - table[std::size_t(degree)];
}

const ChordSpan* chord_at(std::span<const ChordSpan> chords, double start, double end) {
  const ChordSpan* best = nullptr;
  double best_overlap = 0.0;
  for (const ChordSpan& chord : chords) {
    const double overlap = std::min(end, chord.end) - std::max(start, chord.start);
    // Written as a negated test so that a NaN overlap is dropped as well.
    if (!(overlap > 0.0)) continue;
    if (!best || overlap >= best_overlap) {
      best = &chord;
      best_overlap = overlap;
    }
  }
  return best;
}

std::int32_t chord_offset(std::int32_t lead, double seconds, const ChordSpan* chord,
                          const std::optional<MusicalKey>& key, std::int32_t steps,
                          std::optional<std::int32_t> previous) {
  const std::int32_t scale = diatonic_offset(lead, key, steps);
  if (!chord || !usable(key)) return scale;
  const tuning::ScaleNotes notes = tuning::scale_of(*key);
  const std::int32_t root = mod(chord->root, 12);
  std::optional<std::size_t> degree;
  // Finds the scale degree the chord is built on; a root outside the key leaves it empty and the
  // scale interval stands.
  for (std::size_t i = 0; i < notes.offsets.size() && !degree; ++i) {
    if (mod(notes.root + notes.offsets[i], 12) == root) degree = i;
  }
  // Degrees count from 0, so 0, 3 and 4 are the I, IV and V chords.
  const bool primary = degree && (*degree == 0 || *degree == 3 || *degree == 4);
  const bool lead_in_chord = std::any_of(chord->tones.begin(), chord->tones.end(),
                                         [&](std::uint8_t tone) { return mod(tone, 12) == mod(lead, 12); });
  if (!primary || !(seconds >= PASSING_SECONDS) || !lead_in_chord) return scale;

  // Keeps root, third and fifth only: root 7 with tones 7, 11, 2, 5 lies 0, 4, 7 and 10 above, and
  // the 5 is dropped.
  std::vector<std::int32_t> triad;
  for (std::uint8_t tone : chord->tones) {
    const std::int32_t above = mod(tone - root, 12);
    if (above == 0 || above == 3 || above == 4 || above == 7) triad.push_back(mod(tone, 12));
  }
  const std::int32_t target = lead + scale;
  if (std::find(triad.begin(), triad.end(), mod(target, 12)) != triad.end()) return scale;
  // In C major, lead 64 one step up over a C chord targets 65. Within two semitones 64 is too near
  // the lead, so 67 wins and the offset is 3.
  const auto winner = nearest_tone(lead, target, 2, sign(scale), previous, triad);
  return winner ? *winner - lead : scale;
}

// Skips chord_offset's conditions on degree, length and lead: a note set to the chord follows
// whichever chord sounds.
std::int32_t forced_chord_offset(std::int32_t lead, const ChordSpan* chord, const std::optional<MusicalKey>& key,
                                 std::int32_t steps, std::optional<std::int32_t> previous) {
  const std::int32_t scale = diatonic_offset(lead, key, steps);
  return chord ? chord_tone_offset(lead, scale, *chord, previous) : scale;
}

std::int32_t chord_tone_offset(std::int32_t lead, std::int32_t interval, const ChordSpan& chord,
                               std::optional<std::int32_t> previous) {
  std::vector<std::int32_t> tones;
  for (std::uint8_t tone : chord.tones) tones.push_back(mod(tone, 12));
  const std::int32_t target = lead + interval;
  // An interval of 0 has no side to search on, so a unison is returned as it is.
  if (interval == 0 || std::find(tones.begin(), tones.end(), mod(target, 12)) != tones.end()) return interval;
  // With lead 60, interval -1 and tones 0, 4, 7, the search spans 56 to 62 but allows only 57 and
  // below. No tone lies there, so -1 stands.
  const auto winner = nearest_tone(lead, target, 3, sign(interval), previous, tones);
  return winner ? *winner - lead : interval;
}

// Lengths are in bytes, not characters; empty and repeated ids pass.
bool note_ids_valid(std::span<const std::string> ids) {
  return ids.size() <= MAX_NOTE_IDS &&
         std::all_of(ids.begin(), ids.end(), [](const std::string& id) { return id.size() <= MAX_NOTE_ID_BYTES; });
}

AppResult<void> validate_chords(std::span<const ChordSpan> chords, std::span<const std::string> chord_notes) {
  // An empty tone list passes: the searches then find nothing and keep the scale interval. Chords
  // may overlap or come unsorted, as chord_at compares them all.
  const auto bad = [](const ChordSpan& c) {
    return !std::isfinite(c.start) || !std::isfinite(c.end) || !(c.end > c.start) || c.root > 11 ||
           c.tones.size() > MAX_CHORD_TONES ||
           std::any_of(c.tones.begin(), c.tones.end(), [](std::uint8_t tone) { return tone > 11; });
  };
  if (chords.size() > MAX_CHORDS || std::any_of(chords.begin(), chords.end(), bad)) return invalid(CHORDS_INVALID);
  if (!note_ids_valid(chord_notes)) return invalid(CHORD_NOTES_INVALID);
  return {};
}

}  // namespace pelmora::harmony
