// Restoring a session's vocals: every check a prepare makes of the decoded audio and of the
// stored records, at its boundary, and what a failed prepare leaves behind.

#include "sessions/open.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "json/record.hpp"
#include "records/session_codec.hpp"
#include "sessions/container.hpp"
#include "support/session_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pelmora::sessions {
namespace {

using session_fixture::Bytes;

// Half a second is an exact binary fraction, so the decoded duration can later be compared with
// EXPECT_EQ and no tolerance.
constexpr double SECONDS = 0.5;
// Notes, pitch frames and render values share this one refusal, so the message alone does not tell
// which check fired; SCOPED_TRACE names the case.
constexpr std::string_view NOTES = "Invalid note data in session.";
constexpr std::string_view IO =
    "Could not read or save the session. Check the location, permissions and free space.";

// The parts of a session file that a case may alter before the container is built. The recording
// is 16-bit and the corrected audio 24-bit, a difference that lets the stored metadata expose the
// two sections being swapped.
struct Lead {
  Manifest manifest;
  Bytes recording = session_fixture::wav(SECONDS);
  Bytes corrected = session_fixture::wav(SECONDS, 8000, 1, 24);
};

// Gives a lead with both an analysis and a render, so that a case can break one value and leave
// the rest valid.
Lead analysed_lead() {
  Lead lead;
  lead.manifest = session_fixture::manifest(SECONDS);
  lead.manifest.analysis = session_fixture::analysis("analysis-old", "asset-1", SECONDS);
  lead.manifest.render = session_fixture::render("render-old", "asset-1", SECONDS);
  return lead;
}

// One row: change is applied to a newly built Lead, and message is compared whole with the
// refusal, so rewording an error in the core means editing the rows here.
struct Case {
  const char* proves;
  std::function<void(Lead&)> change;
  std::string_view message;  // empty: restores
};

TEST(SessionOpen, RestoreChecksEachValueAtItsBoundary) {
  // Swaps in an analysis of count notes and a single frame, so that the limit on notes is reached
  // without touching the limit on frames.
  auto notes = [](std::size_t count) {
    return [count](Lead& lead) {
      lead.manifest.analysis = session_fixture::analysis("analysis-old", "asset-1", SECONDS, count, 1);
    };
  };
  // The mirror image: one note and count frames. The same MAX_SESSION_NOTES bounds both lists,
  // each counted by itself.
  auto frames = [](std::size_t count) {
    return [count](Lead& lead) {
      lead.manifest.analysis = session_fixture::analysis("analysis-old", "asset-1", SECONDS, 1, count);
    };
  };
  // Limits are tested from both sides: with a recording of 0.5 s, a note may end at 0.6 s but not
  // at 0.6001 s, and a stored duration may be 0.0009 s off but not 0.0011 s. The highest frequency
  // allowed is half the 8000 Hz sample rate, 4000 Hz. The value 1e308 is still finite, so a check
  // for infinity or NaN alone would let it through; those rows need a real range check.
  const Case cases[] = {
      {"the saved lead", [](Lead&) {}, ""},
      {"a stored duration 0.0009 s off", [](Lead& l) { l.manifest.audio.duration_seconds = SECONDS + 0.0009; }, ""},
      {"a stored duration 0.0011 s off", [](Lead& l) { l.manifest.audio.duration_seconds = SECONDS - 0.0011; }, "The saved audio does not match the session."},
      {"a note ending 0.1 s after the recording", [](Lead& l) { l.manifest.analysis->notes.back().end_seconds = SECONDS + 0.1; }, ""},
      {"a note ending later", [](Lead& l) { l.manifest.analysis->notes.back().end_seconds = SECONDS + 0.1001; }, NOTES},
      {"a note whose start is its end", [](Lead& l) { l.manifest.analysis->notes[1].end_seconds = l.manifest.analysis->notes[1].start_seconds; }, NOTES},
      {"a note starting before zero", [](Lead& l) { l.manifest.analysis->notes[0].start_seconds = -0.01; }, NOTES},
      {"100,000 notes", notes(MAX_SESSION_NOTES), ""},
      {"100,001 notes", notes(MAX_SESSION_NOTES + 1), NOTES},
      {"100,000 frames", frames(MAX_SESSION_NOTES), ""},
      {"100,001 frames", frames(MAX_SESSION_NOTES + 1), NOTES},
      {"frames out of time order", [](Lead& l) { std::swap(l.manifest.analysis->frames[1], l.manifest.analysis->frames[2]); }, NOTES},
      {"a frequency of zero", [](Lead& l) { l.manifest.analysis->frames[0].frequency_hz = 0.0; }, NOTES},
      {"a confidence above one", [](Lead& l) { l.manifest.analysis->frames[0].confidence = 1.5; }, NOTES},
      {"a frame 0.1 s after the recording", [](Lead& l) { l.manifest.analysis->frames.back().time_seconds = SECONDS + 0.1; }, ""},
      {"a frame later", [](Lead& l) { l.manifest.analysis->frames.back().time_seconds = 1e308; }, NOTES},
      {"a frequency at the Nyquist frequency", [](Lead& l) { l.manifest.analysis->frames[0].frequency_hz = 4000.0; }, ""},
      {"a frequency above it", [](Lead& l) { l.manifest.analysis->frames[0].frequency_hz = 4000.5; }, NOTES},
      {"a measured pitch of MIDI 0", [](Lead& l) { l.manifest.analysis->notes[0].measured_midi = 0.0; }, ""},
      {"a measured pitch of MIDI 127", [](Lead& l) { l.manifest.analysis->notes[0].measured_midi = 127.0; }, ""},
      {"a measured pitch below MIDI 0", [](Lead& l) { l.manifest.analysis->notes[0].measured_midi = -0.5; }, NOTES},
      {"a measured pitch of 1e308", [](Lead& l) { l.manifest.analysis->notes[0].measured_midi = 1e308; }, NOTES},
      {"a render frame at 1e308 s", [](Lead& l) { l.manifest.render->pitch_frames[0].time_seconds = 1e308; }, NOTES},
      {"a render frame at a negative time", [](Lead& l) { l.manifest.render->pitch_frames[0].time_seconds = -0.02; }, NOTES},
      {"a render frequency of 1e308", [](Lead& l) { l.manifest.render->pitch_frames[0].frequency_hz = 1e308; }, NOTES},
      {"a render confidence of 1e308", [](Lead& l) { l.manifest.render->pitch_frames[0].confidence = 1e308; }, NOTES},
      {"render frames out of time order", [](Lead& l) { l.manifest.render->pitch_frames = {{0.1, 220.0, 0.9}, {0.08, 220.0, 0.9}}; }, NOTES},
      {"a render turned down by 60 dB", [](Lead& l) { l.manifest.render->peak_gain_db = -60.0; }, ""},
      {"a render turned up", [](Lead& l) { l.manifest.render->peak_gain_db = 0.5; }, NOTES},
      {"a render peak gain of 1e308", [](Lead& l) { l.manifest.render->peak_gain_db = 1e308; }, NOTES},
      {"a render peak gain of -1e308", [](Lead& l) { l.manifest.render->peak_gain_db = -1e308; }, NOTES},
      {"a render duration 0.0009 s off", [](Lead& l) { l.manifest.render->duration_seconds = SECONDS - 0.0009; }, ""},
      {"a render duration of 1e308", [](Lead& l) { l.manifest.render->duration_seconds = 1e308; }, NOTES},
      {"the recording and render sections swapped", [](Lead& l) { std::swap(l.recording, l.corrected); }, "The saved audio does not match the session."},
      {"a recording of another bit depth than stored", [](Lead& l) { l.manifest.audio.bit_depth = 24; }, "The saved audio does not match the session."},
      {"a render without analysis", [](Lead& l) { l.manifest.analysis.reset(); }, "The corrected audio has no matching analysis."},
      {"corrected audio without a render", [](Lead& l) { l.manifest.render.reset(); }, "Unexpected corrected audio in session."},
      {"a 16-bit corrected WAV", [](Lead& l) { l.corrected = session_fixture::wav(SECONDS); }, ""},
      {"a corrected WAV at another rate", [](Lead& l) { l.corrected = session_fixture::wav(SECONDS, 11025, 1, 24); }, "The corrected audio does not match the vocal."},
      {"a corrected WAV with two channels", [](Lead& l) { l.corrected = session_fixture::wav(SECONDS, 8000, 2, 24); }, "The corrected audio does not match the vocal."},
      {"a corrected WAV 0.01 s short", [](Lead& l) { l.corrected = session_fixture::wav(SECONDS - 0.01, 8000, 1, 24); }, "The corrected audio does not match the vocal."},
      {"a recording that is not a WAV", [](Lead& l) { l.recording = session_fixture::text_bytes("not a wav"); }, "This is not a supported RIFF/WAVE file. Use uncompressed PCM or 32-bit float WAV."},
  };
  test_support::TempDir dir("session-restore");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    // Each case starts from a new lead, since change alters it in place and would otherwise carry
    // over into the next row.
    Lead lead = analysed_lead();
    c.change(lead);
    // Four sections in fixed order: manifest, recording, corrected audio and an empty backing. The
    // corrected section is filled while the manifest has a render; comparing the message as well
    // keeps it filled in the row that resets the render, as that row needs audio with no render to
    // describe it.
    const Bytes file = session_fixture::container(
        "QIMSES01", std::nullopt,
        {session_fixture::text_bytes(json::write_text(lead.manifest)), lead.recording,
         lead.manifest.render || c.message == "Unexpected corrected audio in session." ? lead.corrected : Bytes{},
         {}});
    // A new state for each case, so that the empty pending slot checked after a refusal cannot be
    // the effect of an earlier row.
    const AudioState state = AudioState::fresh();
    auto prepared = prepare_session_job(dir.write("case.pmsession", file), state);
    if (!c.message.empty()) {
      ASSERT_FALSE(prepared.ok());
      EXPECT_EQ(prepared.error().message, c.message);
      // A refused prepare must leave nothing for activation to pick up. The first dereference
      // opens the lock's result, the second reads the guarded slot; the lock is a temporary and is
      // released at the end of the statement.
      EXPECT_EQ(**state.pending_session->lock("t"), nullptr);
      continue;
    }
    ASSERT_TRUE(prepared.ok()) << prepared.error().message;
    // The prepare answers with JSON text as bytes, so the checks run on what a caller would parse
    // and also cover the encoding of the manifest.
    auto answer = json::read_text<PrepareSessionResult>(std::string(prepared->begin(), prepared->end()));
    ASSERT_TRUE(answer.ok());
    const Manifest& m = answer->manifest;
    EXPECT_EQ(m.audio.duration_seconds, SECONDS);  // the decoded duration replaces the stored one
    // The comparisons use lead after its change, so a row that moves a value within its limit,
    // such as a note ending at 0.6 s, also proves that the value comes back unclamped.
    if (m.analysis) {
      EXPECT_EQ(m.analysis->notes, lead.manifest.analysis->notes);  // note ids and all stay
      EXPECT_EQ(m.analysis->frames, lead.manifest.analysis->frames);
      // Compared with the answer's own audio id and not with a literal, so the link between
      // analysis and recording is checked whatever id the prepare gives out.
      EXPECT_EQ(m.analysis->asset_id, m.audio.asset_id);
    }
    if (m.render) {
      EXPECT_EQ(m.render->asset_id, m.audio.asset_id);
      EXPECT_EQ(m.render->timing_moves, lead.manifest.render->timing_moves);
    }
  }
}

// A whole session with a harmony file and a further singer, cut short at each length of its
// header and manifest and at lengths spread over its audio, and with each byte of its header
// and manifest (and bytes spread over its audio) flipped: a cut file is always refused as
// damaged (inside the header, as unreadable); a flipped one opens or is refused with the
// session's or the importer's own message, never as an internal failure.
TEST(SessionOpen, CutAndFlippedFilesAreRefusedWithTheirOwnMessages) {
  Lead lead = analysed_lead();
  // Each harmony id adds one section and each singer two, a recording and a render, which with the
  // lead's four makes 4 + 1 + 2 = 7.
  lead.manifest.harmony_files = {"h1"};
  lead.manifest.vocals = {VocalManifest{"singer-1", session_fixture::metadata("asset-2", SECONDS), std::nullopt,
                                        std::nullopt}};
  const Bytes manifest = session_fixture::text_bytes(json::write_text(lead.manifest));
  // The count of 7 must agree with the sections listed and with the manifest. The last one is
  // empty because the singer has no render; backing and harmony are plain text, which the prepare
  // has to accept although it is not audio.
  const Bytes whole = session_fixture::container(
      "QIMSES03", 7, {manifest, lead.recording, lead.corrected, session_fixture::text_bytes("backing"),
                      session_fixture::text_bytes("harmony"), session_fixture::wav(SECONDS), {}});
  // A fixed 16 bytes and then 8 for each of the 7 sections: 72. The expected message changes at
  // this offset, so it has to follow the container's layout.
  const std::size_t header = 16 + 7 * 8;
  const std::size_t audio_from = header + manifest.size();
  test_support::TempDir dir("session-cut-flip");
  const AudioState state = AudioState::fresh();
  // The uncut file has to open first; otherwise the refusals below could come from the fixture and
  // not from the damage.
  ASSERT_TRUE(prepare_session_job(dir.write("whole.pmsession", whole), state).ok());

  std::vector<std::size_t> places;
  for (std::size_t at = 0; at < audio_from; ++at) places.push_back(at);
  // The audio is sampled at each 97th byte, as a place costs up to two file writes and two
  // prepares. Since at stays below the file's size, the longest cut still lacks at least one byte.
  for (std::size_t at = audio_from; at < whole.size(); at += 97) places.push_back(at);
  for (const std::size_t at : places) {
    SCOPED_TRACE(at);
    // Keeps the first at bytes, so 0 gives an empty file. A cut at 71 leaves the header one byte
    // short; at 72 the header is complete but the manifest is gone, and the message changes.
    const auto cut = prepare_session_job(dir.write("cut.pmsession", Bytes(whole.begin(), whole.begin() + at)), state);
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().message, at < header ? IO : "The session is incomplete or damaged.");

    Bytes flipped = whole;
    // Inverts all eight bits, so the byte is certain to differ, while the new copy keeps the other
    // bytes as they were.
    flipped[at] ^= 0xFF;
    const auto read = prepare_session_job(dir.write("flipped.pmsession", flipped), state);
    // Opening is a valid outcome: a changed audio sample, for one, can still leave a readable
    // session.
    if (read.ok()) continue;
    EXPECT_NE(read.error().code, ErrorCode::Internal) << read.error().message;
    EXPECT_TRUE(read.error().operation == "session" || read.error().operation == "import_audio")
        << read.error().operation;
  }
}

}  // namespace
}  // namespace pelmora::sessions
