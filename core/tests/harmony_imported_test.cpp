/*
 * Tests how an already sung harmony voice is fitted to the chords under a lead: the move worked
 * out for each voice note, the WAV rendered with those moves, and the byte body that carries a
 * request with its audio. The move tests use hand-written notes. The render tests synthesise a
 * voice, pass it with the shared lead to render_imported, and decode the bytes again to compare
 * them with what went in. The body tests build bytes by hand and check the exact refusal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "processing/harmony/imported.hpp"
#include "processing/harmony/imported_body.hpp"
#include "processing/import.hpp"
#include "processing/tuning/render.hpp"
#include "processing/tuning/settings.hpp"
#include "records/render_codec.hpp"
#include "support/synth.hpp"
#include "support/voice_fixture.hpp"

namespace pelmora::harmony {
namespace {

using voice_fixture::Voice;

LeadNote lead_note(const char* id, double start, double end) {
  return LeadNote{SungNote{id, start, end, 61.0, std::nullopt, 1.0}, 61};
}

SungNote voice_note(double start, double end, double midi) {
  return SungNote{"v", start, end, midi, std::nullopt, 1.0};
}

// C#4 twice under F#m, only the first set to the chord.
const std::vector<LeadNote> LEAD = {lead_note("a", 0.5, 1.5), lead_note("b", 2.0, 3.0)};
// The span covers both lead notes, so only FORCED tells them apart. Pitch classes count from C =
// 0: 6, 9 and 1 are F#, A and C#.
const std::vector<ChordSpan> F_SHARP_MINOR = {{0.0, 4.0, 6, {6, 9, 1}}};
// Ids of lead notes, not of voice notes: a voice note moves only through the lead note it belongs
// to.
const std::set<std::string> FORCED = {"a"};

TEST(harmony_imported, MovesFollowTheChordOnlyUnderNotesSetToIt) {
  struct Case {
    const char* proves;
    SungNote note;
    std::vector<ChordSpan> chords;
    double move;
  };
  // 64.1 counts as 64, and F#4 at 66 gives +2. For B at 59 both 61 and 57 are two away, but 61 is
  // the lead's own note, so it falls to 57. Belonging needs an overlap of at least half the
  // shorter note: 1.2 to 2.0 shares 0.3 s of its 0.8 s with a and fails, while 1.1 to 1.9 shares
  // 0.4 s and passes.
  const std::vector<Case> cases = {
      {"E under a rises to F#", voice_note(0.6, 1.4, 64.1), F_SHARP_MINOR, 2},
      {"E under b, not set to the chord, stays", voice_note(2.05, 2.95, 63.8), F_SHARP_MINOR, 0},
      {"a note under no lead note stays", voice_note(0.0, 0.2, 66.0), F_SHARP_MINOR, 0},
      {"B under a falls to A, below the lead and a third from it", voice_note(0.5, 1.5, 59.0), F_SHARP_MINOR, -2},
      {"F# under a is a chord tone already", voice_note(0.5, 1.5, 54.0), F_SHARP_MINOR, 0},
      {"without chords nothing moves", voice_note(0.6, 1.4, 64.1), {}, 0},
      {"overlap below half the shorter note: no lead note", voice_note(1.2, 2.0, 64.0), F_SHARP_MINOR, 0},
      {"overlap of exactly half the shorter note belongs", voice_note(1.1, 1.9, 64.0), F_SHARP_MINOR, 2},
  };
  for (const Case& c : cases) {
    const std::vector<SungNote> voice = {c.note};
    const std::vector<NoteOffset> moves = imported_moves(LEAD, FORCED, c.chords, voice);
    ASSERT_EQ(moves.size(), 1u) << c.proves;
    // A note that stays still gets an entry, with a move of 0, so the moves match the voice note
    // for note.
    EXPECT_EQ(moves[0], (NoteOffset{c.note.start_seconds, c.note.end_seconds, c.move, false, false, 0})) << c.proves;
  }
}

TEST(harmony_imported, MovesComeInStartOrderWhateverTheVoiceOrder) {
  const std::vector<SungNote> voice = {voice_note(2.05, 2.95, 63.8), voice_note(0.0, 0.2, 66.0),
                                       voice_note(0.6, 1.4, 64.1)};
  const std::vector<NoteOffset> moves = imported_moves(LEAD, FORCED, F_SHARP_MINOR, voice);
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[0].start, 0.0);
  EXPECT_EQ(moves[1].start, 0.6);
  EXPECT_EQ(moves[1].semitones, 2.0);
  EXPECT_EQ(moves[2].start, 2.05);
}

// The lead sings C#4 twice; the imported voice sings E4 over each.
synth::Phrase phrase(std::vector<synth::Note> notes, std::uint32_t rate, std::uint16_t channels) {
  synth::Phrase p;
  p.notes = std::move(notes);
  p.sample_rate = rate;
  p.channels = channels;
  p.duration_seconds = 3.4;
  p.breath_level = 0.0;  // silent gaps: each phrase is a quiet-bounded section of its own
  return p;
}

// Built on the first call and then shared, so the ids that request() reads belong to the same lead
// that is rendered against.
const Voice& lead() {
  static const Voice v = voice_fixture::voice(phrase({{0.5, 1.5, 61}, {2.0, 3.0, 61}}, 22050, 1));
  return v;
}

Voice imported_voice(std::uint32_t rate, std::uint16_t channels) {
  return voice_fixture::voice(phrase({{0.6, 1.4, 64}, {2.05, 2.95, 64}}, rate, channels));
}

ImportedHarmonyRequest request(bool with_chord) {
  ImportedHarmonyRequest r;
  r.analysis_id = lead().analysis.analysis_id;
  r.voice_key = "voice";
  if (with_chord) {
    r.chords = F_SHARP_MINOR;
    // The id is read from the analysis because the analysis assigns it; at() throws if no note was
    // found.
    r.chord_notes = {lead().analysis.notes.at(0).id};
  }
  return r;
}

// Uses EXPECT and a plain return since ASSERT macros work only in functions returning void. A
// failure gives an empty asset, which the callers' check of the sample count then stops.
AudioAsset decoded(AppResult<std::vector<std::uint8_t>> wav) {
  EXPECT_TRUE(wav.ok()) << wav.error().message;
  if (!wav.ok()) return {};
  CancelFlag never{false};
  auto asset = import::decode(std::move(wav).value(), "harmony.wav", never);
  EXPECT_TRUE(asset.ok());
  return asset.ok() ? std::move(asset).value() : AudioAsset{};
}

// Bytes 34 and 35 hold the bit depth in a WAV header whose fmt chunk comes first, low byte first:
// 24 reads as 0x18, 0x00.
std::uint16_t bits_per_sample(const std::vector<std::uint8_t>& wav) {
  return std::uint16_t(wav.at(34) | (wav.at(35) << 8));
}

TEST(harmony_imported, AVoiceWithoutMovesKeepsItsSamplesRateAndChannelsIn24Bit) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
  };
  CancelFlag never{false};
  const auto prepared = tuning::prepare_analysis(lead().analysis, nullptr);
  // The second case differs from the lead in both rate and channel count, which shows that the
  // output follows the voice and not the lead.
  for (const Case c : {Case{22050, 1}, Case{16000, 2}}) {
    const Voice v = imported_voice(c.rate, c.channels);
    auto wav = render_imported(lead().analysis, *prepared, request(false), v.asset, v.analysis, never);
    ASSERT_TRUE(wav.ok()) << wav.error().message;
    // The depth has to be read here, since the next line moves the bytes out of wav.
    EXPECT_EQ(bits_per_sample(wav.value()), 24);
    const AudioAsset out = decoded(std::move(wav));
    EXPECT_EQ(out.metadata.sample_rate_hz, c.rate);
    EXPECT_EQ(out.metadata.channels, c.channels);
    ASSERT_EQ(out.samples.size(), v.asset.samples.size());
    for (std::size_t i = 0; i < out.samples.size(); ++i) {
      // The tolerance is one step of a signed 24-bit sample, 2 to the power -23, so only rounding
      // to the file format is forgiven.
      ASSERT_NEAR(out.samples[i], v.asset.samples[i], 1.0 / (1 << 23)) << "sample " << i;
    }
  }
}

double sung_midi(const AudioAsset& audio, double from, double to) {
  const std::uint32_t rate = audio.metadata.sample_rate_hz;
  const std::vector<double> mono = voice_fixture::channel(audio.samples, audio.metadata.channels, 0,
                                                          std::size_t(from * rate), std::size_t(to * rate));
  return tuning::midi(voice_fixture::detected_hz(mono, rate));
}

TEST(harmony_imported, OnlyThePhraseHoldingAMovedNoteIsRepitched) {
  CancelFlag never{false};
  const auto prepared = tuning::prepare_analysis(lead().analysis, nullptr);
  const Voice v = imported_voice(22050, 2);
  const AudioAsset out =
      decoded(render_imported(lead().analysis, *prepared, request(true), v.asset, v.analysis, never));
  ASSERT_EQ(out.samples.size(), v.asset.samples.size());
  // E4 at 64 rises by 2 to F#4 at 66. The window from 0.8 to 1.2 s stays clear of the note's edges
  // at 0.6 and 1.4 s.
  EXPECT_NEAR(sung_midi(out, 0.8, 1.2), 66.0, 0.10);
  // The second note's phrase, which holds no moved note, keeps its decoded samples.
  const auto sections = tuning::quiet_sections(v.asset);
  const std::size_t second_note = std::size_t(2.5 * 22050);
  const auto second = std::find_if(sections.begin(), sections.end(),
                                   [&](const auto& s) { return s.first <= second_note && second_note < s.second; });
  ASSERT_NE(second, sections.end());
  // If both phrases shared a section, its start would lie before the first note's end at frame
  // 30870, and the comparison below would cover repitched audio.
  ASSERT_GT(second->first, std::size_t(1.4 * 22050)) << "the phrases must lie in sections of their own";
  // Sections count frames while samples interleave two channels, hence the factor 2.
  for (std::size_t i = second->first * 2; i < second->second * 2; ++i) {
    ASSERT_NEAR(out.samples[i], v.asset.samples[i], 1.0 / (1 << 23)) << "sample " << i;
  }
}

TEST(harmony_imported, RefusesAnotherAnalysis) {
  CancelFlag never{false};
  const auto prepared = tuning::prepare_analysis(lead().analysis, nullptr);
  const Voice v = imported_voice(22050, 1);
  ImportedHarmonyRequest r = request(false);
  // The rest of the request stays as in the other tests, so the refusal comes from the id.
  r.analysis_id = "analysis-elsewhere";
  auto wav = render_imported(lead().analysis, *prepared, r, v.asset, v.analysis, never);
  ASSERT_FALSE(wav.ok());
  EXPECT_EQ(wav.error().operation, "render_harmony");
  EXPECT_EQ(wav.error().message, "The analysis does not belong to the loaded recording.");
}

// Writes the low 32 bits, lowest byte first: 100,000 (0x186A0) becomes A0 86 01 00.
void put_u32(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

// Lays out the body as JSON length, JSON, audio length, audio. The audio length is a parameter of
// its own so that a case can claim more than it supplies.
std::vector<std::uint8_t> framed(const std::string& json, const std::vector<std::uint8_t>& audio,
                                 std::uint64_t claimed_audio, std::size_t trailing = 0) {
  std::vector<std::uint8_t> body;
  put_u32(body, json.size());
  body.insert(body.end(), json.begin(), json.end());
  put_u32(body, claimed_audio);
  body.insert(body.end(), audio.begin(), audio.end());
  body.insert(body.end(), trailing, 0xEE);
  return body;
}

std::string request_json(std::size_t key_bytes) {
  ImportedHarmonyRequest r;
  r.analysis_id = "analysis-1";
  r.voice_key = std::string(key_bytes, 'k');
  return json::write_text(r);
}

TEST(harmony_imported, FramedBodyIsSplitOrRefused) {
  const std::vector<std::uint8_t> audio = {'R', 'I', 'F', 'F', 1, 2, 3};
  const std::string ok = request_json(1);
  std::vector<std::uint8_t> json_past_end;
  put_u32(json_past_end, 100'000);
  json_past_end.insert(json_past_end.end(), ok.begin(), ok.end());
  // With no audio the body ends in the four length bytes, so dropping one cuts the length itself.
  std::vector<std::uint8_t> no_room_for_w = framed(ok, {}, 0);
  no_room_for_w.resize(no_room_for_w.size() - 1);
  struct Case {
    const char* proves;
    std::vector<std::uint8_t> body;
    const char* message;  // nullptr: accepted
  };
  // Lengths that do not fit the bytes are answered as incomplete, while JSON that makes no
  // acceptable request is answered as not valid.
  const std::vector<Case> cases = {
      {"three bytes", {1, 2, 3}, "The harmony request is incomplete."},
      {"J past the end", json_past_end, "The harmony request is incomplete."},
      {"W cut short", no_room_for_w, "The harmony request is incomplete."},
      {"audio one byte short", framed(ok, audio, audio.size() + 1), "The harmony request is incomplete."},
      {"trailing bytes are ignored", framed(ok, audio, audio.size(), 5), nullptr},
      {"a voiceKey of 400 bytes", framed(request_json(400), audio, audio.size()), nullptr},
      {"a voiceKey of 401 bytes", framed(request_json(401), audio, audio.size()), "The harmony request is not valid."},
      {"an empty voiceKey", framed(request_json(0), audio, audio.size()), "The harmony request is not valid."},
      {"JSON that is no request", framed("{\"analysisId\":1}", audio, audio.size()),
       "The harmony request is not valid."},
  };
  for (const Case& c : cases) {
    auto read = read_imported_body(c.body);
    if (!c.message) {
      ASSERT_TRUE(read.ok()) << c.proves << ": " << read.error().message;
      EXPECT_EQ(read.value().audio, audio) << c.proves;
      EXPECT_EQ(read.value().request.analysis_id, "analysis-1") << c.proves;
      continue;
    }
    ASSERT_FALSE(read.ok()) << c.proves;
    EXPECT_EQ(read.error().code, ErrorCode::InvalidInput) << c.proves;
    EXPECT_EQ(read.error().operation, "render_imported_harmony") << c.proves;
    EXPECT_EQ(read.error().message, c.message) << c.proves;
  }
}

// The size limit must be tested before the claim is compared with the bytes present, or the answer
// would be that the request is incomplete.
TEST(harmony_imported, AudioPartBeyondTheDecoderLimitGetsTheDecodersAnswer) {
  // The claim alone is refused: the body holds none of the 128 MiB it announces.
  const auto read = read_imported_body(framed(request_json(1), {}, import::MAX_BYTES + 1));
  ASSERT_FALSE(read.ok());
  CancelFlag never{false};
  const auto decoder = import::decode(std::vector<std::uint8_t>(import::MAX_BYTES + 1), "harmony.wav", never);
  ASSERT_FALSE(decoder.ok());
  EXPECT_EQ(read.error(), decoder.error());
}

}  // namespace
}  // namespace pelmora::harmony
