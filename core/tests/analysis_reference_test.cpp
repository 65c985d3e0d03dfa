/*
 * Renders five synthetic songs, takes each through the import and the full analysis, and compares
 * the outcome with values read from a text file. Choices such as voicing, note edges and suggested
 * notes must match exactly, while measured values may differ within the bounds below. Songs and
 * reference are paired by name, so a change to a song's name, notes or arguments needs a matching
 * reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "processing/analysis.hpp"
#include "processing/import.hpp"
#include "support/synth.hpp"
#include "support/wav_fixture.hpp"

// The analysis of the song fixtures against a reference recorded from the detector's earlier
// complex-input transform. The real-input transform changes the last bits of each frame, and
// nothing more: every voicing, note and key decision must come out the same.
namespace pelmora::analysis {
namespace {

// Rounding differences between two exact transforms stay near 1e-15 relative; these bounds
// leave room for that and nothing a decision could turn on.
constexpr double PITCH_CENTS = 0.01;
constexpr double CONFIDENCE = 1e-9;
// In semitones: 1e-6 is a ten-thousandth of a cent.
constexpr double MIDI = 1e-6;

struct Fixture {
  std::string name;
  synth::Phrase phrase;
};

// One phrase at three sample rates, so the frame geometry changes while the notes stay the same,
// and two longer generated songs.
std::vector<Fixture> fixtures() {
  synth::Phrase major;
  // Start, end, MIDI note and detune in cents, then optionally the vibrato's depth in cents and
  // its rate: `60, 5.5` swings 0.6 semitone either way at 5.5 Hz.
  major.notes = {{0.2, 0.6, 60, 10},        {0.6, 1.0, 62, -25}, {1.0, 1.4, 64, 5},
                 {1.5, 1.9, 65, 0},         {2.0, 3.4, 67, 0, 60, 5.5}, {3.5, 3.9, 69, -20},
                 {3.9, 4.3, 67, 0},         {4.4, 4.8, 71, 15},  {4.9, 5.8, 72, 0, 35, 5}};
  std::vector<Fixture> out;
  for (const auto& [name, rate, channels] :
       {std::tuple{"phrase-44100-stereo", 44100u, 2}, {"phrase-22050", 22050u, 1}, {"phrase-96000", 96000u, 1}}) {
    synth::Phrase p = major;
    p.sample_rate = rate;
    p.channels = static_cast<std::uint16_t>(channels);
    out.push_back({name, p});
  }
  out.push_back({"song-40-7", synth::song(40.0, 7)});
  out.push_back({"runs-30-1", synth::runs(30.0, 1)});
  return out;
}

PitchAnalysis analysed(const synth::Phrase& phrase) {
  const synth::Audio audio = synth::render(phrase);
  CancelFlag cancel{false};
  auto asset = import::decode(
      wav_fixture::wav(wav_fixture::Layout{3, false, audio.channels, audio.sample_rate, 32}, audio.interleaved),
      "song.wav", cancel);
  // `EXPECT` is used because the fatal `ASSERT` form can't stand in a function that returns a
  // value.
  EXPECT_TRUE(asset.ok());
  auto result = run(*asset, cancel);
  EXPECT_TRUE(result.ok());
  return std::move(result).value();
}

// One fixture's reference: "frame HZ CONFIDENCE" (HZ "-" when unvoiced), "note START END
// MEASURED SUGGESTED CONFIDENCE" (SUGGESTED -1 for none) and "key TONIC SCALE SCORE" lines.
std::map<std::string, PitchAnalysis> reference() {
  std::ifstream in(std::string(PELMORA_TEST_DATA) + "/analysis-reference.txt");
  EXPECT_TRUE(in.good());
  std::map<std::string, PitchAnalysis> out;
  // Set by a "fixture" line, which must come before the lines that belong to it. Map elements stay
  // in place as the map grows, so the pointer remains valid.
  PitchAnalysis* current = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "fixture") {
      std::string name;
      words >> name;
      current = &out[name];
    } else if (kind == "frame") {
      // Read as text first, since "-" is no number and must leave the frequency unset. The line
      // carries no time, so frames are matched by position alone.
      std::string hz;
      PitchFrame f;
      words >> hz >> f.confidence;
      if (hz != "-") f.frequency_hz = std::stod(hz);
      current->frames.push_back(f);
    } else if (kind == "note") {
      SungNote n;
      // Read as `int` because a stream would take a `uint8_t` as a single character, and -1 has to
      // be told apart.
      int suggested = -1;
      words >> n.start_seconds >> n.end_seconds >> n.measured_midi >> suggested >> n.confidence;
      if (suggested >= 0) n.suggested_midi = static_cast<std::uint8_t>(suggested);
      current->notes.push_back(n);
    } else if (kind == "key") {
      int tonic = 0, scale = 0;
      KeyCandidate k;
      words >> tonic >> scale >> k.confidence;
      // The file stores the enums' numeric values, so reordering `PitchClass` or `Scale` would
      // change what its lines mean.
      k.key = MusicalKey{static_cast<PitchClass>(tonic), static_cast<Scale>(scale)};
      current->key_candidates.push_back(k);
    }
  }
  return out;
}

// An octave is 1200 cents, so 440.001 Hz against 440 is about 0.004, within `PITCH_CENTS`. Both
// values must be above 0.
double cents(double a, double b) { return 1200.0 * std::abs(std::log2(a / b)); }

TEST(AnalysisReference, SongFixturesKeepEveryDecisionAndTheirFramesWithinRounding) {
  const auto expected = reference();
  for (const auto& fixture : fixtures()) {
    SCOPED_TRACE(fixture.name);
    ASSERT_TRUE(expected.contains(fixture.name));
    const PitchAnalysis& want = expected.at(fixture.name);
    const PitchAnalysis got = analysed(fixture.phrase);

    ASSERT_EQ(got.frames.size(), want.frames.size());
    std::size_t voiced = 0;
    for (std::size_t i = 0; i < want.frames.size(); ++i) {
      const PitchFrame& g = got.frames[i];
      const PitchFrame& w = want.frames[i];
      // Fatal, because the optional frequencies are dereferenced below and both must then be
      // present.
      ASSERT_EQ(g.frequency_hz.has_value(), w.frequency_hz.has_value()) << "frame " << i;
      EXPECT_NEAR(g.confidence, w.confidence, CONFIDENCE) << "frame " << i;
      if (!w.frequency_hz) continue;
      ++voiced;
      EXPECT_LT(cents(*g.frequency_hz, *w.frequency_hz), PITCH_CENTS) << "frame " << i;
    }
    // Keeps the test from passing on mostly unvoiced frames, where hardly any pitch would be
    // compared.
    EXPECT_GT(voiced, want.frames.size() / 2);

    ASSERT_EQ(got.notes.size(), want.notes.size());
    for (std::size_t k = 0; k < want.notes.size(); ++k) {
      const SungNote& g = got.notes[k];
      const SungNote& w = want.notes[k];
      // Compared exactly: the edges follow from frame times and decisions, which rounding must not
      // move.
      EXPECT_EQ(g.start_seconds, w.start_seconds) << "note " << k;
      EXPECT_EQ(g.end_seconds, w.end_seconds) << "note " << k;
      EXPECT_EQ(g.suggested_midi, w.suggested_midi) << "note " << k;
      EXPECT_NEAR(g.measured_midi, w.measured_midi, MIDI) << "note " << k;
      EXPECT_NEAR(g.confidence, w.confidence, CONFIDENCE) << "note " << k;
    }

    ASSERT_EQ(got.key_candidates.size(), want.key_candidates.size());
    for (std::size_t k = 0; k < want.key_candidates.size(); ++k) {
      // Compared by position, so the ranking must agree as well as the keys.
      EXPECT_EQ(got.key_candidates[k].key, want.key_candidates[k].key) << "key " << k;
      EXPECT_NEAR(got.key_candidates[k].confidence, want.key_candidates[k].confidence, CONFIDENCE) << "key " << k;
    }
  }
}

}  // namespace
}  // namespace pelmora::analysis
