/*
 * Tests the pitch analysis stage by stage and then as a whole. Audio is measured into frames, runs
 * of frames are cut into notes, two passes join the pieces that vibrato leaves, and the notes'
 * weights rank the keys. The stage tests mostly build frames and notes by hand, which lets them
 * sit right at a threshold without depending on the stage before. The last tests send synthetic
 * audio through the real import and `run`, and compare the result with the notes it was rendered
 * from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "processing/analysis.hpp"
#include "processing/import.hpp"
#include "records/ids.hpp"
#include "task_pool.hpp"
#include "support/synth.hpp"
#include "support/wav_fixture.hpp"

namespace pelmora::analysis {
namespace {

// The warnings are compared word for word and in order: these first two come with each result,
// `STEREO` follows for two channels, and `NO_NOTES` ends the list when nothing was found.
constexpr const char* MONOPHONIC =
    "Experimental monophonic analysis (60\u20131200 Hz). Confidence measures periodicity, not correctness or "
    "musical intention.";
constexpr const char* ESTIMATES =
    "Suggested notes are nearest-semitone estimates. Key scores are scale-fit heuristics, not probabilities; "
    "no key is selected automatically.";
constexpr const char* STEREO =
    "Stereo analysis uses the channel with the most energy; original playback retains both channels.";
constexpr const char* NO_NOTES = "No stable voiced notes found. Try a clean isolated vocal with less noise.";

// Skips the import and fills in what the measurement tests need. The duration follows from the
// sample count, so the two can't disagree: 44,100 samples at 44,100 Hz last 1 s.
AudioAsset mono_asset(std::vector<double> mono, std::uint32_t rate) {
  AudioAsset asset;
  asset.metadata.asset_id = "asset-test";
  asset.metadata.sample_rate_hz = rate;
  asset.metadata.channels = 1;
  asset.metadata.duration_seconds = static_cast<double>(mono.size()) / rate;
  asset.mono = std::move(mono);
  return asset;
}

// Through the real import, as a 32-bit float WAV.
AudioAsset imported(const synth::Audio& audio) {
  CancelFlag cancel{false};
  auto asset = import::decode(
      wav_fixture::wav(wav_fixture::Layout{3, false, audio.channels, audio.sample_rate, 32}, audio.interleaved),
      "phrase.wav", cancel);
  EXPECT_TRUE(asset.ok());
  return std::move(asset).value();
}

PitchFrame voiced(double time, double midi, double confidence = 0.95) {
  return PitchFrame{time, synth::midi_to_hz(midi), confidence};
}

// The same shape that measured silence has: no frequency and a confidence of 0.
PitchFrame unvoiced(double time) { return PitchFrame{time, std::nullopt, 0.0}; }

// Frames every 20 ms from t0 along a list of MIDI values.
std::vector<PitchFrame> frames_of(const std::vector<double>& midis, double t0 = 0.0) {
  std::vector<PitchFrame> frames;
  for (std::size_t i = 0; i < midis.size(); ++i) frames.push_back(voiced(t0 + 0.02 * static_cast<double>(i), midis[i]));
  return frames;
}

// The measured pitch equals the suggested one exactly, and the id stays empty because the passes
// under test number their output themselves.
SungNote note(double start, double end, int midi, double confidence = 0.95) {
  return SungNote{"", start, end, static_cast<double>(midi), static_cast<std::uint8_t>(midi), confidence};
}

// The hop is 20 ms rounded to a whole sample, halves up: 11,025 · 0.02 = 220.5 gives 221. The
// windows listed are powers of two lasting about 43 to 64 ms.
TEST(FrameGeometry, WindowAndHopFollowTheRate) {
  struct Case { std::uint32_t rate; std::size_t window; std::size_t hop; };
  const Case cases[] = {{8000, 512, 160}, {11025, 512, 221}, {44100, 2048, 882}, {48000, 2048, 960}, {96000, 4096, 1920}};
  for (const auto& c : cases) {
    const auto g = frame_geometry(c.rate);
    EXPECT_EQ(g.window, c.window) << c.rate;
    EXPECT_EQ(g.hop, c.hop) << c.rate;
  }
}

TEST(MeasureFrames, OneFrameEveryHopFromTimeZero) {
  // The frame count is the samples divided by the hop, rounded up. 44,100 / 882 is exactly 50, so
  // the last frame lies at 49 · 0.02 = 0.98 s; one more sample begins a 51st frame at 1.0 s.
  struct Case { const char* name; std::uint32_t rate; std::size_t samples; std::size_t frames; double last_time; };
  const Case cases[] = {
      {"one second at 44.1 kHz", 44100, 44100, 50, 0.98},
      {"one sample more", 44100, 44101, 51, 1.0},
      {"a single hop", 44100, 882, 1, 0.0},
      {"a single sample", 44100, 1, 1, 0.0},
      {"11,025 Hz: the hop rounds 220.5 up", 11025, 11025, 50, 49.0 * 221.0 / 11025.0},
  };
  for (const auto& c : cases) {
    CancelFlag cancel{false};
    auto frames = measure_frames(mono_asset(synth::sine(220, c.rate, c.samples), c.rate), cancel);
    ASSERT_TRUE(frames.ok()) << c.name;
    ASSERT_EQ(frames->size(), c.frames) << c.name;
    EXPECT_DOUBLE_EQ(frames->back().time_seconds, c.last_time) << c.name;
  }
}

TEST(MeasureFrames, VoicedWhereTheToneIsAndEmptyInSilence) {
  std::vector<double> mono(44100, 0.0);
  const auto tone = synth::sine(330, 44100, 22050);
  std::copy(tone.begin(), tone.end(), mono.begin());
  CancelFlag cancel{false};
  auto frames = measure_frames(mono_asset(mono, 44100), cancel);
  ASSERT_TRUE(frames.ok());
  // Frame 10 lies at 0.2 s, well within the half second of tone. Frame 45 lies at sample 39,690,
  // and its window reaches back 1,024 samples, far short of the tone's end at 22,050.
  const PitchFrame& inside = (*frames)[10];
  ASSERT_TRUE(inside.frequency_hz.has_value());
  EXPECT_NEAR(*inside.frequency_hz, 330, 1);
  EXPECT_GE(inside.confidence, 0.85);
  const PitchFrame& after = (*frames)[45];
  EXPECT_FALSE(after.frequency_hz.has_value());
  EXPECT_EQ(after.confidence, 0.0);
}

// Covers measuring again after an edit. `measure_frames_outside` gets the old frames and the
// changed sample spans, copies the frames that still hold and detects the rest. Given no old
// frames it detects everything, which supplies the reference for the comparisons.
class FrameReuse : public ::testing::Test {
 protected:
  void SetUp() override {
    synth::Phrase phrase;
    phrase.notes = {{0.1, 0.5, 57}, {0.5, 0.9, 60, 0, 40}};
    phrase.duration_seconds = 1.0;
    pcm = wav_fixture::encode(wav_fixture::Layout{1, false, 1, 44100, 24}, synth::render(phrase).interleaved);
    measured = again(pcm, {}, {});
    // Old frames carrying a confidence no detection gives: a frame that keeps it was copied.
    marked = measured;
    for (auto& f : marked) f.confidence = -1.0;
  }

  // Frames of 24-bit mono PCM.
  std::vector<PitchFrame> again(const std::vector<std::uint8_t>& bytes, std::span<const PitchFrame> frames,
                                std::span<const Span> changed) {
    CancelFlag cancel{false};
    auto got = measure_frames_outside(import::Pcm24Channel{bytes, 1, 0}, 44100, cancel, frames, changed);
    EXPECT_TRUE(got.ok());
    return *got;
  }

  std::vector<std::uint8_t> pcm;
  std::vector<PitchFrame> measured;
  std::vector<PitchFrame> marked;
};

TEST_F(FrameReuse, NothingChangedReusesEveryFrame) {
  EXPECT_EQ(again(pcm, marked, {}), marked);
  // Without old frames the same audio gives the same frames, bit for bit.
  EXPECT_EQ(again(pcm, {}, {}), measured);
}

TEST_F(FrameReuse, AChangedSampleDetectsOnlyTheFramesWhoseWindowCoversIt) {
  const auto [w, hop] = frame_geometry(44100);
  struct Case { const char* name; std::size_t changed; };
  // Inside the recording, and at its first sample, which only the zero-padded first frames read.
  for (const Case c : {Case{"middle", 20000}, Case{"first sample", 0}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> edited = pcm;
    // Sample i takes bytes 3i to 3i + 2, lowest first, so this flips a bit in the middle byte and
    // moves the sample by 16,384 of a full scale of 8,388,608.
    edited[3 * c.changed + 1] ^= 0x40;
    const Span changed[] = {{c.changed, c.changed + 1}};
    const auto second = again(edited, marked, changed);
    const auto fresh = again(edited, {}, {});
    ASSERT_EQ(second.size(), marked.size());
    std::size_t detected = 0;
    for (std::size_t i = 0; i < marked.size(); ++i) {
      const std::size_t centre = i * hop;
      // A window runs from centre − w/2 up to, but not including, centre + w/2. Sample 20,000 is
      // therefore read by centres 18,977 to 21,024, which are frames 22 and 23 at 19,404 and
      // 20,286. Sample 0 is read by frames 0 and 1.
      const bool covers = centre + w / 2 > c.changed && centre <= c.changed + w / 2;
      EXPECT_EQ(second[i].confidence != -1.0, covers) << i;
      if (covers) {
        // Copying the neighbours must not affect a detected frame, so it has to equal one from a
        // run without old frames.
        EXPECT_EQ(second[i], fresh[i]) << i;
      }
      detected += covers;
    }
    EXPECT_GE(detected, 2u);  // 2048-sample windows, 882-sample hops
  }
}

// Old frames are matched by index and then by time. A frame whose time is off is measured again on
// its own, and the one after it can still be reused.
TEST_F(FrameReuse, AnUnchangedWindowNeedsAMatchingTimeAndAnEntry) {
  auto shifted = marked;
  shifted[5].time_seconds += 1.01e-9;  // past the 1e-9 tolerance: measured again
  shifted[6].time_seconds += 0.99e-9;  // inside it: reused
  const auto second = again(pcm, shifted, {});
  EXPECT_NE(second[5].confidence, -1.0);
  EXPECT_EQ(second[6].confidence, -1.0);

  // Old frames fewer than the new ones stop matching where they end.
  const auto third = again(pcm, std::span(marked).first(10), {});
  // Ten old frames cover indices 0 to 9, so frame 10 is the first without a partner.
  EXPECT_EQ(third[9].confidence, -1.0);
  EXPECT_NE(third[10].confidence, -1.0);
  EXPECT_EQ(third[15], measured[15]);
}

TEST(SegmentNotes, CutsRunsAgainstTheirFirstFrame) {
  // A run needs four frames, and each must lie close to the run's first frame rather than to the
  // one before: 0.79 semitone stays, 0.81 breaks. A note ends 20 ms after its last frame, so four
  // frames from 0 end at 0.06 + 0.02 = 0.08 s, unless the duration cuts it sooner.
  struct Case {
    const char* name;
    std::vector<double> midis;  // NaN: an unvoiced frame
    double duration;
    std::vector<std::pair<double, double>> spans;  // expected note start and end
  };
  const double gap = std::nan("");
  const Case cases[] = {
      {"three frames make no note", {60, 60, 60}, 10, {}},
      {"four frames make an 80 ms note", {60, 60, 60, 60}, 10, {{0.0, 0.08}}},
      {"a note is cut at the duration", {60, 60, 60, 60}, 0.07, {{0.0, 0.07}}},
      {"1.58 apart, both within 0.79 of the first, stay one note", {60, 60.79, 59.21, 60, 60.5}, 10, {{0.0, 0.1}}},
      {"0.81 from the first frame ends the note", {60, 60, 60, 60, 60.81, 60.81, 60.81, 60.81}, 10,
       {{0.0, 0.08}, {0.08, 0.16}}},
      {"an unvoiced frame ends a run", {60, 60, 60, 60, gap, 62, 62, 62, 62}, 10, {{0.0, 0.08}, {0.1, 0.18}}},
      {"the breaking frame begins the next attempt", {60, 60, 64, 64, 64, 64}, 10, {{0.04, 0.12}}},
  };
  for (const auto& c : cases) {
    std::vector<PitchFrame> frames;
    for (std::size_t i = 0; i < c.midis.size(); ++i) {
      const double t = 0.02 * static_cast<double>(i);
      frames.push_back(std::isnan(c.midis[i]) ? unvoiced(t) : voiced(t, c.midis[i]));
    }
    const auto notes = segment_notes(frames, c.duration, "analysis-7");
    ASSERT_EQ(notes.size(), c.spans.size()) << c.name;
    for (std::size_t k = 0; k < notes.size(); ++k) {
      EXPECT_DOUBLE_EQ(notes[k].start_seconds, c.spans[k].first) << c.name;
      EXPECT_DOUBLE_EQ(notes[k].end_seconds, c.spans[k].second) << c.name;
      // Ids count from 0 within the given prefix, and runs too short to become notes use up no
      // number.
      EXPECT_EQ(notes[k].id, "analysis-7-note-" + std::to_string(k)) << c.name;
    }
  }
}

TEST(SegmentNotes, MeasuresTheUpperMedianAndRoundsHalvesUp) {
  std::vector<PitchFrame> frames = frames_of({60.0, 60.5, 60.2, 60.6});
  frames[0].confidence = 0.9;
  frames[3].confidence = 1.0;
  const auto notes = segment_notes(frames, 10, "a");
  ASSERT_EQ(notes.size(), 1u);
  // Sorted 60.0, 60.2, 60.5, 60.6: the even count takes the higher middle value.
  EXPECT_NEAR(notes[0].measured_midi, 60.5, 1e-9);
  // 60.5 lies halfway between two semitones and goes to the upper one.
  EXPECT_EQ(notes[0].suggested_midi, 61);
  // The confidence is a plain mean over the frames, 3.8 / 4 = 0.95, unlike the pitch, which is a
  // median.
  EXPECT_NEAR(notes[0].confidence, (0.9 + 0.95 + 0.95 + 1.0) / 4, 1e-12);
}

TEST(MeasureNote, CountsVoicedFramesFromJustBeforeTheStartToJustBeforeTheEnd) {
  // Both limits sit a hair early, so a frame 1e-10 s before 0.1 counts and one 1e-10 s before 0.2
  // doesn't. With adjoining notes, a frame on the border thus belongs to the later note alone. The
  // unvoiced frame has no pitch and is left out of the median.
  const std::vector<PitchFrame> frames = {voiced(0.1 - 1e-10, 60), unvoiced(0.12), voiced(0.14, 62),
                                          voiced(0.2 - 1e-10, 70)};
  const auto n = measure_note(frames, 0.1, 0.2);
  EXPECT_EQ(n.start_seconds, 0.1);
  EXPECT_EQ(n.end_seconds, 0.2);
  EXPECT_TRUE(n.id.empty());
  EXPECT_NEAR(n.measured_midi, 62, 1e-9);  // upper median of {60, 62}; 70 lies past the end
  EXPECT_EQ(n.suggested_midi, 62);
}

// Pieces of notes (MIDI, duration) laid end to end from 0, separated by gap seconds, with
// frames under them.
struct Pieces {
  std::vector<SungNote> notes;
  std::vector<PitchFrame> frames;
};
Pieces pieces(const std::vector<std::pair<int, double>>& parts, double gap = 0.0) {
  Pieces p;
  double t = 0.0;
  for (const auto& [midi, length] : parts) {
    p.notes.push_back(note(t, t + length, midi));
    // The 1e-9 margin absorbs the rounding of repeated additions, so a 0.2 s piece from 0 gets ten
    // frames and not an eleventh at its end. The gap after a piece stays without frames.
    for (double f = t; f < t + length - 1e-9; f += 0.02) p.frames.push_back(voiced(f, midi));
    t += length + gap;
  }
  return p;
}

TEST(RejoinVibrato, JoinsThereAndBackRunsOfShortPiecesOnly) {
  // Swings of 0.1 s between two 60s are joined, but a 61 held for 0.3 s counts as a note of its
  // own, and a line that only rises never returns. In the fifth row 61 sounds for 0.3 s in all
  // against 0.2 s of 60, and the five pieces still become one note. The last two rows set gaps on
  // either side of the 0.045 s limit.
  struct Case { const char* name; Pieces input; std::size_t expected_notes; };
  const Case cases[] = {
      {"alternating short pieces around 60", pieces({{60, 0.2}, {61, 0.1}, {60, 0.2}, {61, 0.1}, {60, 0.2}}), 1},
      {"swings on both sides of the centre", pieces({{60, 0.3}, {59, 0.1}, {60, 0.3}, {61, 0.1}, {60, 0.3}}), 1},
      {"a rising step is not there and back", pieces({{59, 0.1}, {60, 0.3}, {61, 0.3}}), 3},
      {"pieces held longer than a swing", pieces({{60, 0.3}, {61, 0.3}, {60, 0.3}}), 3},
      {"the off-centre target held longer", pieces({{61, 0.1}, {60, 0.1}, {61, 0.1}, {60, 0.1}, {61, 0.1}}), 1},
      {"a gap longer than 0.045 s separates them", pieces({{60, 0.2}, {61, 0.1}, {60, 0.2}}, 0.05), 3},
      {"a gap of 0.04 s still touches", pieces({{60, 0.2}, {61, 0.1}, {60, 0.2}}, 0.04), 1},
  };
  for (const auto& c : cases) {
    const auto out = rejoin_vibrato(c.input.notes, c.input.frames, "an");
    ASSERT_EQ(out.size(), c.expected_notes) << c.name;
    // The numbering starts again from 0 even where nothing was joined.
    for (std::size_t k = 0; k < out.size(); ++k) EXPECT_EQ(out[k].id, "an-note-" + std::to_string(k)) << c.name;
  }
}

// A pass's output: a steady 55, one joined 60 covering at least [start, end], a steady 64,
// numbered afresh.
void expect_joined_between_neighbours(const std::vector<SungNote>& out, double start, double end) {
  // Fatal, because the lines below index three notes.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].suggested_midi, 55);
  EXPECT_EQ(out[1].suggested_midi, 60);
  // Limits rather than exact times, since the joined note may reach past the pieces it replaces.
  EXPECT_LE(out[1].start_seconds, start);
  EXPECT_GE(out[1].end_seconds, end);
  EXPECT_EQ(out[2].suggested_midi, 64);
  EXPECT_EQ(out[2].id, "an-note-2");
}

TEST(RejoinVibrato, KeepsTheNotesAroundAJoinedRunInOrder) {
  // The five middle pieces last 0.8 s together, from 0.4 to 1.2 s. The 55 and 64 around them lie
  // several semitones away and must come through as separate notes.
  auto p = pieces({{55, 0.4}, {60, 0.2}, {61, 0.1}, {60, 0.2}, {61, 0.1}, {60, 0.2}, {64, 0.4}});
  const auto out = rejoin_vibrato(p.notes, p.frames, "an");
  expect_joined_between_neighbours(out, 0.4, 1.2);
}

// A contour every 20 ms: centre + depth · sin(2π rate t) for the given seconds.
Contour vibrato_contour(double seconds, double centre, double depth, double rate) {
  Contour c;
  // At 5.5 Hz one full swing takes about 0.18 s, or nine frames. The margin on `seconds` keeps
  // rounding from adding a frame at the end.
  for (double t = 0; t < seconds - 1e-9; t += 0.02) c.push_back(centre + depth * std::sin(2 * std::numbers::pi * rate * t));
  return c;
}

TEST(FindVibrato, FindsRegularSwingsAndNotScoopsOrSteps) {
  Contour scoop = vibrato_contour(0.2, 60, 0.6, 5.5);  // one swing and a half, then held
  for (int i = 0; i < 20; ++i) scoop.push_back(60.0);
  Contour steps;
  // Each step passes through 61 for one frame and then holds 60 or 62 for five. It repeats as
  // regularly as a vibrato but rests at its ends, and that must keep it from being taken for one.
  for (double m : {60.0, 62.0, 60.0, 62.0, 60.0, 62.0})
    for (int i = 0; i < 6; ++i) steps.push_back(i == 0 ? m - (m == 60.0 ? -1.0 : 1.0) : m);  // quick move, plateau
  struct Case { const char* name; Contour contour; bool found; };
  const Case cases[] = {
      {"±0.6 semitone at 5.5 Hz for a second", vibrato_contour(1.0, 60, 0.6, 5.5), true},
      {"too short a run (14 frames)", vibrato_contour(0.28, 60, 0.6, 5.5), false},
      {"a scoop of one or two swings", scoop, false},
      {"too shallow (±0.15)", vibrato_contour(1.0, 60, 0.15, 5.5), false},
      {"repeated steps with plateaus", steps, false},
  };
  for (const auto& c : cases) {
    std::vector<Span> spans;
    // The spans found are added to the given vector as frame indices within the searched range.
    find_vibrato(c.contour, spans, 0, c.contour.size());
    EXPECT_EQ(!spans.empty(), c.found) << c.name;
    if (c.found) {
      ASSERT_EQ(spans.size(), 1u) << c.name;
      // Up to five frames, about half a swing, may be missing at either end of the vibrato.
      EXPECT_LE(spans[0].begin, 5u) << c.name;
      EXPECT_GE(spans[0].end, c.contour.size() - 5) << c.name;
    }
  }
}

TEST(RejoinFrameVibrato, ReplacesThePiecesUnderAVibratoWithOneNote) {
  // A held 60 with wide vibrato, between two steady notes; the note list holds only
  // short pieces around it.
  std::vector<PitchFrame> frames = frames_of(std::vector<double>(10, 55.0));
  frames.push_back(unvoiced(0.2));
  const auto swing = vibrato_contour(1.0, 60, 0.7, 5.5);
  // Fifty frames from 0.22 to 1.20 s, with an unvoiced frame on each side to part them from the
  // steady notes. `Contour` holds optional values, and each one is set here.
  for (std::size_t i = 0; i < swing.size(); ++i) frames.push_back(voiced(0.22 + 0.02 * static_cast<double>(i), *swing[i]));
  frames.push_back(unvoiced(1.22));
  for (int i = 0; i < 10; ++i) frames.push_back(voiced(1.24 + 0.02 * i, 64));
  // The two middle notes cover only 0.3–0.4 and 0.7–0.8 s. The expected note reaches at least 1.1
  // s, so its extent has to come from the frames and not from the note list.
  const std::vector<SungNote> notes = {note(0.0, 0.2, 55), note(0.3, 0.4, 60), note(0.7, 0.8, 61),
                                       note(1.24, 1.44, 64)};
  const auto out = rejoin_frame_vibrato(notes, frames, 1.44, "an");
  expect_joined_between_neighbours(out, 0.3, 1.1);
}

TEST(RankKeys, ScoresTheScalesAndKeepsFourInGenerationOrderOnTies) {
  const auto c_major = [] {
    std::vector<SungNote> n;
    double t = 0;
    for (int m : {60, 62, 64, 65, 67, 69, 71, 72}) {
      // Confidences vary from 0.91 to 0.96, so the notes don't all weigh the same. A scale that
      // contains every note must still score exactly 1.
      n.push_back(note(t, t + 0.5, m, 0.9 + 0.01 * (m % 7)));
      t += 0.5;
    }
    return n;
  }();
  auto keys = rank_keys(c_major);
  ASSERT_EQ(keys.size(), 4u);
  // Relative keys score the same: C major, then A minor.
  EXPECT_EQ(keys[0].key, (MusicalKey{PitchClass::C, Scale::Major}));
  EXPECT_DOUBLE_EQ(keys[0].confidence, 1.0);
  EXPECT_EQ(keys[1].key, (MusicalKey{PitchClass::A, Scale::Minor}));
  EXPECT_DOUBLE_EQ(keys[1].confidence, 1.0);
  // Only C major and A minor contain all seven pitch classes sung, so the third key has to fall
  // below 1.
  EXPECT_LT(keys[2].confidence, 1.0);
  EXPECT_GE(keys[2].confidence, keys[3].confidence);

  struct Case { const char* name; std::vector<SungNote> notes; };
  // A ranking needs three pitch classes with enough weight. 60 and 72 are the same class an octave
  // apart, and a 0.05 s note is too light to make up the third. The last row has three classes but
  // sounds for only 0.45 s in all.
  const Case none[] = {
      {"no notes", {}},
      {"one pitch class in two octaves", {note(0, 2, 60), note(2, 4, 72)}},
      {"two pitch classes", {note(0, 2, 60), note(2, 4, 67)}},
      {"a third class too light to count", {note(0, 2, 60), note(2, 4, 67), note(4, 4.05, 64)}},
      {"total weight under 0.5", {note(0, 0.15, 60), note(0.2, 0.35, 64), note(0.4, 0.55, 67)}},
  };
  for (const auto& c : none) EXPECT_TRUE(rank_keys(c.notes).empty()) << c.name;
}

synth::Phrase c_major_phrase(std::uint16_t channels) {
  synth::Phrase p;
  p.channels = channels;
  // C D E (legato, the D sung flat), F, a held G with a ±0.6-semitone vibrato at 5.5 Hz,
  // A G (legato), B, and a held C with a gentle vibrato.
  p.notes = {{0.2, 0.6, 60, 10},          {0.6, 1.0, 62, -25},          {1.0, 1.4, 64, 5},
             {1.5, 1.9, 65, 0},           {2.0, 3.4, 67, 0, 60, 5.5},   {3.5, 3.9, 69, -20},
             {3.9, 4.3, 67, 0},           {4.4, 4.8, 71, 15},           {4.9, 5.8, 72, 0, 35, 5}};
  return p;
}

TEST(AnalysisRun, FindsTheSungNotesRejoinsTheVibratoAndRanksTheKey) {
  struct Case { const char* name; std::uint32_t rate; std::uint16_t channels; };
  const Case cases[] = {{"44.1 kHz stereo", 44100, 2}, {"22.05 kHz mono", 22050, 1}, {"96 kHz mono", 96000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto phrase = c_major_phrase(c.channels);
    phrase.sample_rate = c.rate;
    const AudioAsset asset = imported(synth::render(phrase));
    CancelFlag cancel{false};
    auto result = run(asset, cancel);
    ASSERT_TRUE(result.ok());
    const PitchAnalysis& a = *result;
    EXPECT_EQ(a.asset_id, asset.metadata.asset_id);
    const std::size_t hop = frame_geometry(c.rate).hop;
    // Rounds up, because a hop that has only begun still gets a frame.
    EXPECT_EQ(a.frames.size(), (asset.mono.size() + hop - 1) / hop);
    // The segmenter alone cuts the vibrato into pieces; the rejoining passes put it back.
    EXPECT_GT(segment_notes(a.frames, asset.metadata.duration_seconds, "x").size(), phrase.notes.size() + 4);
    ASSERT_EQ(a.notes.size(), phrase.notes.size());
    for (std::size_t k = 0; k < a.notes.size(); ++k) {
      const auto& sung = phrase.notes[k];
      ASSERT_TRUE(a.notes[k].suggested_midi.has_value()) << k;
      EXPECT_EQ(*a.notes[k].suggested_midi, static_cast<int>(sung.midi)) << k;
      // The measured pitch follows the detuning while the suggestion goes to the nearest semitone:
      // the D sung 25 cents flat should measure about 61.75 and still suggest 62.
      EXPECT_NEAR(a.notes[k].measured_midi, sung.midi + sung.detune_cents / 100, 0.15) << k;
      // 0.05 s is two and a half hops, which leaves room for a border that falls between frames.
      EXPECT_NEAR(a.notes[k].start_seconds, sung.start_seconds, 0.05) << k;
      EXPECT_NEAR(a.notes[k].end_seconds, sung.end_seconds, 0.05) << k;
      EXPECT_EQ(a.notes[k].id, a.analysis_id + "-note-" + std::to_string(k));
    }
    ASSERT_FALSE(a.key_candidates.empty());
    EXPECT_EQ(a.key_candidates[0].key, (MusicalKey{PitchClass::C, Scale::Major}));
    std::vector<std::string> warnings = {MONOPHONIC, ESTIMATES};
    if (c.channels == 2) warnings.push_back(STEREO);
    EXPECT_EQ(a.warnings, warnings);
  }
}

// The benchmarks' busy song: about five legato notes a second, each found as a note of its own.
TEST(AnalysisRun, FindsTheNotesOfFastRuns) {
  const synth::Phrase phrase = synth::runs(30.0, 1);
  // Makes sure the song really is dense, since the shares tested below would mean little with a
  // few notes.
  ASSERT_GT(phrase.notes.size(), 140u);
  CancelFlag cancel{false};
  auto result = run(imported(synth::render(phrase)), cancel);
  ASSERT_TRUE(result.ok());
  const auto& notes = result->notes;
  const auto found = std::count_if(phrase.notes.begin(), phrase.notes.end(), [&](const synth::Note& sung) {
    // A sung note counts as found when a detected note of the same MIDI number covers its middle.
    // A slightly shifted edge does no harm, but a missed or misnamed note does.
    const double middle = (sung.start_seconds + sung.end_seconds) / 2;
    return std::any_of(notes.begin(), notes.end(), [&](const SungNote& n) {
      return n.start_seconds <= middle && middle < n.end_seconds && n.suggested_midi == static_cast<int>(sung.midi);
    });
  });
  EXPECT_GE(static_cast<double>(found), 0.95 * static_cast<double>(phrase.notes.size()));
  // The count above ignores extra notes, so this limits them to one for each fifty sung and
  // catches notes cut into pieces.
  EXPECT_LE(notes.size(), phrase.notes.size() + phrase.notes.size() / 50);
}

TEST(AnalysisRun, SilenceHasUnvoicedFramesNoNotesNoKeysAndSaysSo) {
  for (std::uint16_t channels : {1, 2}) {
    // Interleaved samples, so two channels need twice as many for the same second and the same 50
    // frames.
    synth::Audio audio{44100, channels, std::vector<double>(44100u * channels, 0.0)};
    CancelFlag cancel{false};
    auto a = run(imported(audio), cancel);
    // Silence is an ordinary result and not an error; the missing notes are reported through the
    // warnings.
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a->frames.size(), 50u);
    for (const auto& f : a->frames) {
      EXPECT_FALSE(f.frequency_hz.has_value());
      EXPECT_EQ(f.confidence, 0.0);
    }
    EXPECT_TRUE(a->notes.empty());
    EXPECT_TRUE(a->key_candidates.empty());
    std::vector<std::string> expected = {MONOPHONIC, ESTIMATES};
    if (channels == 2) expected.push_back(STEREO);
    expected.push_back(NO_NOTES);
    EXPECT_EQ(a->warnings, expected) << channels;
  }
}

// The frames are measured in blocks on the executor: how many threads ran them changes no bit.
TEST(AnalysisRun, OneThreadAndEightFindTheSameFramesNotesAndKeys) {
  const AudioAsset asset = imported(synth::render(synth::song(40.0, 7)));
  TaskPool one(1);
  TaskPool eight(8);
  CancelFlag cancel{false};
  auto serial = run(asset, cancel, one);
  auto parallel = run(asset, cancel, eight);
  ASSERT_TRUE(serial.ok());
  ASSERT_TRUE(parallel.ok());
  // Guards against agreement on an almost empty result.
  ASSERT_GT(serial->notes.size(), 20u);
  EXPECT_EQ(parallel->frames, serial->frames);
  EXPECT_EQ(parallel->key_candidates, serial->key_candidates);
  ASSERT_EQ(parallel->notes.size(), serial->notes.size());
  for (std::size_t k = 0; k < serial->notes.size(); ++k) {
    SungNote same = parallel->notes[k];
    // Each run takes an analysis id of its own and its note ids begin with it, so the id is evened
    // out before the other fields are compared exactly.
    same.id = serial->notes[k].id;
    EXPECT_EQ(same, serial->notes[k]) << k;
  }
}

TEST(AnalysisRun, CancelledDuringMeasurementTakesNoIdentifier) {
  const AudioAsset asset = imported(synth::render(c_major_phrase(1)));
  // Set before the run starts, so the analysis ends as cancelled without a result.
  CancelFlag cancel{true};
  // Takes a number from the counter that analysis ids also use. If the probe gets 41 and the
  // cancelled run takes none, the next run gets 42. The asset is made beforehand because nothing
  // else may take an id between the probe and that run.
  const std::string before = next_id("probe");
  auto a = run(asset, cancel);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), AppError::cancelled());
  cancel = false;
  auto ok = run(asset, cancel);
  ASSERT_TRUE(ok.ok());
  // Reads the digits after the last hyphen, so "probe-41" gives 41.
  const auto number = [](const std::string& id) { return std::stoull(id.substr(id.rfind('-') + 1)); };
  EXPECT_EQ(number(ok->analysis_id), number(before) + 1);
}

}  // namespace
}  // namespace pelmora::analysis
