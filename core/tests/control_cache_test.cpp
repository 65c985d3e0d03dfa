/*
 * Checks that a pitch control curve computed with the help of a previous cache equals one computed
 * from nothing, and that no more of it is recomputed than an edit calls for. The tests share one
 * synthetic song; cached() hands the previous cache to controls_cached, full() hands over none. To
 * tell reuse from recomputation, marked() stamps the old curve with a value that survives just
 * where points were carried over. The edits fall into three groups: those of single notes, which
 * patch a window, those that leave the curve alone, and global ones, which redo it all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "processing/tuning/cache.hpp"
#include "support/sung_analysis.hpp"

namespace pelmora::tuning {
namespace {

const std::string BETWEEN(BETWEEN_NOTES);

// The initializers depend on member order: analysis and duration are made from phrase, and
// prepared from analysis. The notes of phrase and analysis must also line up by index, because
// held() searches the phrase and its result is used to look up ids in the analysis.
struct Song {
  synth::Phrase phrase = synth::song(40.0, 7);
  PitchAnalysis analysis = synth::ideal_analysis(phrase);
  double duration = synth::phrase_duration(phrase);
  std::shared_ptr<const PreparedAnalysis> prepared = prepare_analysis(analysis, nullptr);

  const std::string& id(std::size_t k) const { return analysis.notes.at(k).id; }
  std::size_t middle() const { return analysis.notes.size() / 2; }
  std::size_t last() const { return analysis.notes.size() - 1; }
  // A held note with vibrato in the second half of the song.
  std::size_t held() const {
    // The search starts at the middle to stay away from the edits of base_selective on early
    // notes; with no vibrato note found, the result is note 0.
    for (std::size_t k = middle(); k < phrase.notes.size(); ++k) {
      if (phrase.notes[k].vibrato_cents > 0.0) return k;
    }
    return 0;
  }
};

// Built once on first use and shared as const, so a test that needs a different analysis changes a
// copy.
const Song& song() {
  static const Song s;
  return s;
}

NoteOverride target(const std::string& id, std::uint8_t midi) {
  return NoteOverride{NoteOverride::Target{id, midi}};
}
NoteOverride unchanged(const std::string& id) { return NoteOverride{NoteOverride::Unchanged{id}}; }

// Rounds the measured pitch to the nearest semitone and then moves it by whole semitones: a note
// measured at 61.3 with step -1 gives 61 - 1 = 60. The sum must fit the unsigned byte.
std::uint8_t near_target(std::size_t k, int step) {
  return static_cast<std::uint8_t>(std::lround(song().analysis.notes.at(k).measured_midi) + step);
}

// Selective vibrato, a firm correction amount and some per-note edits already in place, so
// every pass of the curve runs around the edited notes.
TuningSettings base_selective() {
  const Song& s = song();
  TuningSettings settings;
  settings.correction_amount = 0.85;
  settings.correction_speed_ms = 70.0;
  settings.vibrato = VibratoControl{0.4, 60.0};
  settings.key_override = MusicalKey{PitchClass::C, Scale::Major};
  // The positions matter to the tests: entry 0, the target on note 3, is the one a case moves, and
  // entry 1, the unchanged mark on note 6, is the one another case erases.
  settings.note_overrides = {target(s.id(3), near_target(3, 1)), unchanged(s.id(6))};
  settings.note_correction = {{s.id(9), 0.5}};
  settings.note_attacks = {{s.id(12), 0.7, 30.0, 120.0}};
  return settings;
}

TuningSettings base_selective_held() {
  TuningSettings settings = base_selective();
  settings.note_vibrato = {{song().id(song().held()), 0.5, 20.0}};
  return settings;
}

// The older on/off form: every body point pulled onto its target, no vibrato layer.
TuningSettings base_flattening() {
  TuningSettings settings;
  settings.correction_amount = 0.6;
  settings.correction_speed_ms = 20.0;
  settings.preserve_vibrato = false;
  return settings;
}

// Vibrato amount below 1: the vibrato layer comes from body correction.
TuningSettings base_amount() {
  TuningSettings settings = base_flattening();
  settings.vibrato_amount = 0.3;
  settings.correction_amount = 1.0;
  return settings;
}

TuningSettings base_amount_held() {
  TuningSettings settings = base_amount();
  // The removal case clears this list, which leaves exactly the settings of base_amount and so
  // must give that curve.
  settings.note_vibrato = {{song().id(song().held()), 0.5, std::nullopt}};
  return settings;
}

using Edit = std::function<void(TuningSettings&)>;

// The base is a function, so that each call yields a fresh copy of the settings. The edit is a
// std::function because many of the lambdas capture the song and note index of the running test by
// reference.
struct PatchCase {
  const char* name;
  TuningSettings (*base)();
  Edit edit;
};

AppResult<ControlCache> cached(const TuningSettings& settings, const ControlCache* previous) {
  const Song& s = song();
  return controls_cached(s.analysis, settings, s.duration, *s.prepared, previous);
}

ControlCache full(const TuningSettings& settings) {
  AppResult<ControlCache> result = cached(settings, nullptr);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
  // ASSERT macros need a void function, so a failure is recorded with EXPECT and an empty cache is
  // returned for the caller to go on with.
  return result.ok() ? std::move(result).value() : ControlCache{};
}

TEST(ControlCache, APatchedCurveEqualsAFullRecomputation) {
  const Song& s = song();
  // With 41 notes the middle is note 20, so the cases that touch its neighbours, down to note 19,
  // stay clear of the base edits on notes 3, 6, 9 and 12.
  ASSERT_GT(s.analysis.notes.size(), 40u);
  const std::size_t m = s.middle();
  const PatchCase cases[] = {
      {"a target on a middle note", base_selective,
       [&](TuningSettings& t) { t.note_overrides.push_back(target(s.id(m), near_target(m, -1))); }},
      {"a target on the first note, window clipped at 0", base_selective,
       [&](TuningSettings& t) { t.note_overrides.push_back(target(s.id(0), near_target(0, 1))); }},
      {"a target on the last note, window clipped at the end", base_selective,
       [&](TuningSettings& t) { t.note_overrides.push_back(target(s.id(s.last()), near_target(s.last(), 0))); }},
      {"an existing target moved", base_selective,
       [&](TuningSettings& t) { t.note_overrides[0] = target(s.id(3), near_target(3, -1)); }},
      {"a note amount changed", base_selective, [&](TuningSettings& t) { t.note_correction[0].amount = 0.0; }},
      {"a note amount added", base_selective,
       [&](TuningSettings& t) { t.note_correction.push_back({s.id(m + 2), 1.0}); }},
      {"per-note vibrato added", base_selective,
       [&](TuningSettings& t) { t.note_vibrato.push_back({s.id(s.held()), 1.0, 20.0}); }},
      {"per-note vibrato changed", base_selective_held,
       [&](TuningSettings& t) { t.note_vibrato[0].reduction = 0.9; }},
      {"an opening edit changed", base_selective,
       [&](TuningSettings& t) { t.note_attacks[0].shift_cents = -150.0; }},
      {"an opening edit added", base_selective,
       [&](TuningSettings& t) { t.note_attacks.push_back({s.id(m + 1), 1.0, 0.0, 400.0}); }},
      {"the last edit of a note removed", base_selective,
       [&](TuningSettings& t) { t.note_overrides.erase(t.note_overrides.begin() + 1); }},
      {"a note marked unchanged", base_selective,
       [&](TuningSettings& t) { t.note_overrides.push_back(unchanged(s.id(m - 1))); }},
      {"edits on two distant notes at once", base_selective,
       [&](TuningSettings& t) {
         // Note 5 and the fourth note from the end lie far apart, so the patch has to get two
         // separate stretches of the curve right.
         t.note_overrides.push_back(target(s.id(5), near_target(5, 1)));
         t.note_correction.push_back({s.id(s.last() - 3), 0.25});
       }},
      {"a target in the flattening form", base_flattening,
       [&](TuningSettings& t) { t.note_overrides.push_back(target(s.id(m), near_target(m, 1))); }},
      {"a note amount in the flattening form", base_flattening,
       [&](TuningSettings& t) { t.note_correction.push_back({s.id(m), 0.9}); }},
      {"an opening under a vibrato amount", base_amount,
       [&](TuningSettings& t) { t.note_attacks.push_back({s.id(m), 0.5, 100.0, 300.0}); }},
      {"per-note vibrato under a vibrato amount switches to selective", base_amount,
       [&](TuningSettings& t) { t.note_vibrato.push_back({s.id(m), 0.5, std::nullopt}); }},
      {"the last per-note vibrato removed under a vibrato amount", base_amount_held,
       [&](TuningSettings& t) { t.note_vibrato.clear(); }},
  };
  for (const PatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TuningSettings before = c.base();
    TuningSettings after = before;
    c.edit(after);
    const ControlCache previous = full(before);
    const AppResult<ControlCache> patched = cached(after, &previous);
    ASSERT_TRUE(patched.ok()) << patched.error().message;
    const ControlCache whole = full(after);
    ASSERT_EQ(patched->automation.size(), whole.automation.size());
    // Points are compared with == and no tolerance, since a patch must reproduce the full result
    // exactly. The loop stops at the first differing point and names its index.
    for (std::size_t i = 0; i < whole.automation.size(); ++i) {
      ASSERT_EQ(patched->automation[i], whole.automation[i]) << "point " << i;
    }
    // A patched cache can itself be the previous one of a later call, so its status entries and
    // keys have to match those of a full computation as well.
    EXPECT_EQ(patched->corrected, whole.corrected);
    EXPECT_EQ(patched->global, whole.global);
    EXPECT_EQ(patched->local, whole.local);
    EXPECT_NE(whole.automation, previous.automation);  // the edit did change the curve
  }
}

// A previous cache whose curve carries a mark no computation makes: whatever still carries
// it afterwards was not recomputed.
ControlCache marked(ControlCache cache) {
  // The keys and the fingerprint stay as they were, so the cache still matches its settings and
  // can be reused; just the curve and the status set are falsified.
  for (Control& point : cache.automation) point.hz = 12345.0;
  cache.corrected.insert("marked");
  return cache;
}

// One recomputed point is enough to make this false, so it proves complete reuse, while its
// negation proves no more than that something was redone.
bool all_marked(const ControlCache& cache) {
  return std::all_of(cache.automation.begin(), cache.automation.end(),
                     [](const Control& point) { return point.hz == 12345.0; }) &&
         cache.corrected.contains("marked");
}

// The result has to be the previous cache itself, marks included. It is a success even with a NaN
// timing or a gain of 40, so this computation does not judge those lists.
TEST(ControlCache, TimingLevelsAndReorderingCostNothing) {
  const Song& s = song();
  const std::size_t m = s.middle();
  const PatchCase cases[] = {
      {"note timing, even an invalid one", base_selective,
       [&](TuningSettings& t) { t.note_timing = {{s.id(m), std::numeric_limits<double>::quiet_NaN()}}; }},
      {"note lengths", base_selective, [&](TuningSettings& t) { t.note_lengths = {{s.id(m), 0.1}}; }},
      {"note gains out of range", base_selective, [&](TuningSettings& t) { t.note_gain = {{s.id(m), 40.0}}; }},
      {"quantization", base_selective,
       [&](TuningSettings& t) { t.quantization = QuantizationSettings{true, 120.0, 0.0, 4, 0.5}; }},
      {"overrides reordered", base_selective,
       [&](TuningSettings& t) { std::reverse(t.note_overrides.begin(), t.note_overrides.end()); }},
      {"all four pitch lists reordered", base_selective,
       [&](TuningSettings& t) {
         t.note_correction.push_back({s.id(m), 0.3});
         t.note_attacks.push_back({s.id(m), 0.3, 10.0, 80.0});
         t.note_vibrato = {{s.id(2), 0.5, std::nullopt}, {s.id(m), 0.2, 15.0}};
         // Two entries, target on note 3 and unchanged on note 6, swap places.
         std::rotate(t.note_overrides.begin(), t.note_overrides.begin() + 1, t.note_overrides.end());
         std::reverse(t.note_correction.begin(), t.note_correction.end());
         std::reverse(t.note_attacks.begin(), t.note_attacks.end());
         std::reverse(t.note_vibrato.begin(), t.note_vibrato.end());
       }},
  };
  for (const PatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    TuningSettings before = c.base();
    // The base has a single correction, a single opening and no note vibrato, too few to reorder.
    // The entries that the edit will add are put in here as well, so the two settings differ in
    // order alone.
    if (std::string(c.name) == "all four pitch lists reordered") {
      before.note_correction.push_back({s.id(m), 0.3});
      before.note_attacks.push_back({s.id(m), 0.3, 10.0, 80.0});
      before.note_vibrato = {{s.id(2), 0.5, std::nullopt}, {s.id(m), 0.2, 15.0}};
    }
    // Starts from the plain base again: a copy of the extended settings would get the entries for
    // note m a second time from the edit.
    TuningSettings after = c.base();
    c.edit(after);
    const ControlCache previous = marked(full(before));
    const AppResult<ControlCache> result = cached(after, &previous);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(*result, previous);
    EXPECT_TRUE(all_marked(*result));
  }
}

// The steps are small on purpose of the comparison: a speed of 70 against 71 or a vibrato amount
// of 0.3 against 0.31 already counts as a different global key, with no tolerance.
TEST(ControlCache, GlobalAndStructuralChangesRecomputeEverything) {
  const PatchCase cases[] = {
      {"correction amount", base_selective, [](TuningSettings& t) { t.correction_amount = 0.9; }},
      {"correction speed", base_selective, [](TuningSettings& t) { t.correction_speed_ms = 71.0; }},
      {"key", base_selective, [](TuningSettings& t) { t.key_override.reset(); }},
      {"vibrato control", base_selective, [](TuningSettings& t) { t.vibrato->limit_cents.reset(); }},
      {"vibrato amount", base_amount, [](TuningSettings& t) { t.vibrato_amount = 0.31; }},
      {"preserve vibrato", base_flattening, [](TuningSettings& t) { t.preserve_vibrato = true; }},
      {"preserve formants", base_flattening, [](TuningSettings& t) { t.preserve_formants = true; }},
  };
  for (const PatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    TuningSettings after = c.base();
    c.edit(after);
    const ControlCache previous = marked(full(c.base()));
    const AppResult<ControlCache> result = cached(after, &previous);
    ASSERT_TRUE(result.ok()) << result.error().message;
    // A fresh computation carries no mark, so equality also shows that no stamped point was left
    // over.
    EXPECT_EQ(*result, full(after));
    EXPECT_NE(result->global, previous.global);
  }
}

TEST(ControlCache, AnotherAnalysisOrLengthRecomputesEverything) {
  const Song& s = song();
  const ControlCache previous = marked(full(base_selective()));

  PitchAnalysis other = s.analysis;
  // One changed frame value is enough; the analysis is prepared again because the fingerprint in
  // the result has to be that of the new frames.
  other.frames[10].confidence = 0.91;
  const auto other_prepared = prepare_analysis(other, nullptr);
  const AppResult<ControlCache> refolded = controls_cached(other, base_selective(), s.duration, *other_prepared, &previous);
  ASSERT_TRUE(refolded.ok());
  EXPECT_EQ(refolded->fingerprint, other_prepared->fingerprint);
  EXPECT_FALSE(all_marked(*refolded));

  const AppResult<ControlCache> longer = controls_cached(s.analysis, base_selective(), s.duration + 0.5, *s.prepared, &previous);
  ASSERT_TRUE(longer.ok());
  EXPECT_EQ(longer->automation.size(), curve_length(s.duration + 0.5));
  EXPECT_FALSE(all_marked(*longer));

  PitchAnalysis renamed = s.analysis;
  renamed.notes[4].measured_midi += 0.01;  // the notes are part of the key, frames unchanged
  // The prepared analysis, and with it the fingerprint, is the old one here, so the change of 0.01
  // semitone can be noticed through the note list alone.
  const AppResult<ControlCache> remeasured = controls_cached(renamed, base_selective(), s.duration, *s.prepared, &previous);
  ASSERT_TRUE(remeasured.ok());
  EXPECT_FALSE(all_marked(*remeasured));
}

TEST(ControlCache, APatchReplacesOnlyTheWindowAroundTheEditedNote) {
  const Song& s = song();
  const std::size_t m = s.middle();
  const SungNote& note = s.analysis.notes[m];
  const ControlCache previous = marked(full(base_selective()));
  TuningSettings after = base_selective();
  after.note_overrides.push_back(target(note.id, near_target(m, 1)));
  const AppResult<ControlCache> result = cached(after, &previous);
  ASSERT_TRUE(result.ok()) << result.error().message;

  // Turns a time into the index of the nearest curve point; the time must lie within the song.
  const auto marked_at = [&](double seconds) {
    return result->automation[static_cast<std::size_t>(std::lround(seconds / CONTROL_SECONDS))].hz == 12345.0;
  };
  // The window reaches about one second to either side of the note, and the probes sit 20 ms
  // inside and outside that edge. For a note starting at 20.0 s, the point at 18.98 s keeps its
  // mark and the one at 19.02 s is recomputed.
  EXPECT_TRUE(marked_at(note.start_seconds - 1.02));
  EXPECT_FALSE(marked_at(note.start_seconds - 0.98));
  EXPECT_FALSE(marked_at(note.end_seconds + 0.98));
  EXPECT_TRUE(marked_at(note.end_seconds + 1.02));
  // Notes inside the window take their status from the patch; the rest keep theirs.
  EXPECT_TRUE(result->corrected.contains("marked"));
  EXPECT_TRUE(result->corrected.contains(note.id));
}

TEST(ControlCache, VibratoBetweenNotesStaysUntilAFullRecomputation) {
  // A held vibrato note the analysis did not report: its reduction lies between notes.
  const Song& s = song();
  PitchAnalysis analysis = s.analysis;
  const auto held = std::find_if(s.phrase.notes.begin(), s.phrase.notes.end(),
                                 [](const synth::Note& n) { return n.vibrato_cents > 0.0; });
  ASSERT_NE(held, s.phrase.notes.end());
  const auto index = static_cast<std::size_t>(held - s.phrase.notes.begin());
  // The note leaves the list while its frames stay, so the vibrato is still there to be reduced
  // but belongs to no note. The prepared analysis of the song can be used on for the same reason.
  analysis.notes.erase(analysis.notes.begin() + static_cast<std::ptrdiff_t>(index));

  TuningSettings settings;
  settings.correction_amount = 0.5;
  settings.correction_speed_ms = 40.0;
  settings.vibrato = VibratoControl{1.0, std::nullopt};
  const AppResult<ControlCache> first = controls_cached(analysis, settings, s.duration, *s.prepared, nullptr);
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_TRUE(first->corrected.contains(BETWEEN));

  // Far from the unreported note, a patch leaves the entry in place.
  const std::string& far_id = analysis.notes[index > 20 ? 2 : analysis.notes.size() - 3].id;
  // The edited note is chosen on the other side of the song: a gap at index 25 picks note 2, a gap
  // at index 6 the third note from the end.
  settings.note_correction = {{far_id, 0.7}};
  const AppResult<ControlCache> patched = controls_cached(analysis, settings, s.duration, *s.prepared, &*first);
  ASSERT_TRUE(patched.ok()) << patched.error().message;
  EXPECT_TRUE(patched->corrected.contains(BETWEEN));

  // Without the vibrato control a full recomputation drops it.
  settings.vibrato.reset();
  const AppResult<ControlCache> recomputed = controls_cached(analysis, settings, s.duration, *s.prepared, &*patched);
  ASSERT_TRUE(recomputed.ok());
  EXPECT_FALSE(recomputed->corrected.contains(BETWEEN));
}

TEST(ControlCache, EditsOfMissingNotesFailThroughTheFullComputation) {
  const ControlCache previous = full(base_selective());
  TuningSettings after = base_selective();
  // The ids of this song begin with analysis-1, so this one cannot be found. The valid previous
  // cache must not hide that: the call fails and gives back no curve.
  after.note_overrides.push_back(target("analysis-0-note-1", 60));
  const AppResult<ControlCache> result = cached(after, &previous);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), invalid("A note edit belongs to an older analysis."));

  TuningSettings bad_amount = base_selective();
  // Amounts are fractions, so 1.5 stands for 150% and exceeds the limit. The note itself exists,
  // which shows that values are checked too and not just ids.
  bad_amount.note_correction[0].amount = 1.5;
  const AppResult<ControlCache> refused = cached(bad_amount, &previous);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), invalid("Note tuning needs a unique note and an amount from 0–100%."));
}

TEST(ControlCache, KeysAreCanonical) {
  const Song& s = song();
  TuningSettings settings = base_selective();
  const ControlCache cache = full(settings);
  // An edit's key is the name of its list followed by JSON with members in alphabetical order:
  // midi, mode, noteId. Equal edits thus give equal text, whatever order their fields were set in.
  const std::vector<std::string> expected = {"noteOverrides:{\"midi\":" + std::to_string(near_target(3, 1)) +
                                             ",\"mode\":\"target\",\"noteId\":\"" + s.id(3) + "\"}"};
  EXPECT_EQ(cache.local.at(s.id(3)), expected);
  EXPECT_EQ(cache.local.at(s.id(9)), std::vector<std::string>{"noteCorrection:{\"amount\":0.5,\"noteId\":\"" + s.id(9) + "\"}"});
  // Were the per-note lists part of the global key, an edit of one note would count as a global
  // change and force a full recomputation.
  EXPECT_EQ(cache.global.find("noteOverrides"), std::string::npos);
  EXPECT_EQ(cache.global.find("noteTiming"), std::string::npos);
  EXPECT_NE(cache.global.find("\"correctionAmount\":0.85"), std::string::npos);
  EXPECT_NE(cache.global.find("{\"id\":\"analysis-1-note-0\",\"startSeconds\":"), std::string::npos);
  EXPECT_EQ(cache.global.back(), ']');
}

}  // namespace
}  // namespace pelmora::tuning
